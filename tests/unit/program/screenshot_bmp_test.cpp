// Screenshot files: a 24-bit BMP any viewer opens, bottom row first, rows padded to 4 bytes.
#include "modeller/program/screenshot_bmp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Reads byte by byte, so the result does not depend on the host's byte order. The casts come
// before the shifts because a byte promotes to int, and 0x80 or more shifted by 24 would not fit.
// The caller makes sure that at + 3 is inside the buffer.
uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
uint16_t LE16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// The stride is the row's 3 * width bytes rounded up to a multiple of 4. The pixel data starts at
// 54, after the 14-byte file header and the 40-byte info header.
TEST(EncodeBmp24, HeadersDescribeAnUncompressedBottomUpPicture) {
  struct Row {
    const char* label;
    int width, height;
    uint32_t stride;
  };
  const Row rows[] = {{"width 3: 9 bytes padded to 12", 3, 2, 12},
                      {"width 4: no padding", 4, 1, 12},
                      {"width 1: 3 bytes padded to 4", 1, 3, 4},
                      {"width 5: 15 bytes padded to 16", 5, 2, 16}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::vector<uint32_t> pixels(size_t(row.width) * row.height, 0x123456);
    const std::vector<uint8_t> b =
        viewer::EncodeBmp24(pixels.data(), row.width, row.height, pixels.size());
    // Stops the test before the header reads below could run past a short buffer.
    ASSERT_EQ(b.size(), 54 + row.stride * row.height);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(LE32(b, 2), b.size());  // bfSize
    EXPECT_EQ(LE32(b, 10), 54u);      // bfOffBits
    EXPECT_EQ(LE32(b, 14), 40u);      // biSize
    EXPECT_EQ(LE32(b, 18), uint32_t(row.width));
    EXPECT_EQ(LE32(b, 22), uint32_t(row.height));  // positive: bottom-up
    // The format wants exactly one colour plane here; the next field is the number of bits per
    // pixel.
    EXPECT_EQ(LE16(b, 26), 1);
    EXPECT_EQ(LE16(b, 28), 24);
    EXPECT_EQ(LE32(b, 30), 0u);  // BI_RGB
    EXPECT_EQ(LE32(b, 34), row.stride * row.height);
  }
}

// A pixel is 0xRRGGBB in memory but is stored blue first, so red 0xFF0000 becomes 00 00 FF. Each
// row has 9 colour bytes and 3 of padding, so two rows take 24 bytes.
TEST(EncodeBmp24, PixelsAreBlueGreenRedBottomRowFirstWithZeroPadding) {
  // 3 x 2, top row red, green, blue; bottom row white, black, grey.
  const std::vector<uint32_t> pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
  const std::vector<uint8_t> b = viewer::EncodeBmp24(pixels.data(), 3, 2, pixels.size());
  ASSERT_EQ(b.size(), 54u + 24u);
  const std::vector<uint8_t> data(b.begin() + 54, b.end());
  const std::vector<uint8_t> expected = {
      0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0x80, 0x80, 0, 0, 0,  // bottom row first
      0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0, 0, 0,  // then the top row
  };
  EXPECT_EQ(data, expected);
}

// The pixel count is what tells the encoder how much it may read: 3 x 3 needs 9 pixels and only 6
// are offered. A refusal is an empty result.
TEST(EncodeBmp24, RefusesSizesItCannotFill) {
  const std::vector<uint32_t> pixels(6, 0);
  struct Row {
    const char* label;
    int width, height;
    size_t count;
  };
  const Row rows[] = {
      {"zero width", 0, 2, 6}, {"negative height", 3, -2, 6}, {"too few pixels", 3, 3, 6}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_TRUE(viewer::EncodeBmp24(pixels.data(), row.width, row.height, row.count).empty());
  }
  EXPECT_TRUE(viewer::EncodeBmp24(nullptr, 1, 1, 1).empty());
}

TEST(WriteBmp24, WritesTheEncodedBytesAndLeavesNothingOnFailure) {
  const std::string path = std::string(TELLUMORPH_BINARY_DIR) + "/program_unit_shot.bmp";
  const std::vector<uint32_t> pixels = {0x010203, 0x040506};
  // A file left by an earlier run must not be mistaken for this one's output.
  std::remove(path.c_str());
  ASSERT_TRUE(viewer::WriteBmp24(path, pixels.data(), 2, 1, pixels.size()));
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // The encoded picture has 54 + 8 = 62 bytes, so a buffer of 200 would also reveal extra bytes at
  // the end.
  std::vector<uint8_t> read(200);
  read.resize(std::fread(read.data(), 1, read.size(), file));
  std::fclose(file);
  EXPECT_EQ(read, viewer::EncodeBmp24(pixels.data(), 2, 1, pixels.size()));
  // Without this the check below that a refused write leaves no file would find the one just
  // written.
  std::remove(path.c_str());

  EXPECT_FALSE(viewer::WriteBmp24(path, pixels.data(), 3, 1, pixels.size()));
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
  EXPECT_FALSE(viewer::WriteBmp24(std::string(TELLUMORPH_BINARY_DIR) + "/no-such-dir/x.bmp",
                                  pixels.data(), 2, 1, pixels.size()));
}

}  // namespace
