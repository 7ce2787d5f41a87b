// The picture decoder the command and fuzz_picture share, called on bytes: a 16-bit PNG's samples
// at full precision in the grid's own pixel order, beside the 8-bit grid of their high bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap/bmp_file.h"
#include "bitmap/bmp_reader.h"
#include "picture/picture_input.h"
#include "tests/support/cli_runner.h"

namespace {

struct Decoded {
  bool ok = false;
  PixelGrid grid = {};
  std::vector<uint16_t> samples16;
  std::string message;
};

Decoded Decode(const std::vector<uint8_t>& bytes) {
  Decoded d;
  d.samples16 = {1, 2, 3};  // whatever was there is replaced
  const PictureProbe probe = ProbePicture(bytes.data(), bytes.size());
  d.ok = DecodePicture(bytes.data(), bytes.size(), probe, "pictures", "p.png", &d.grid,
                       &d.samples16, &d.message);
  return d;
}

TEST(PictureInput, SixteenBitPngGivesEverySampleInTheGridsOrder) {
  if (!ReadsPngAndJpeg()) GTEST_SKIP() << "this build reads BMP only";
  // A ramp through all 65536 grey levels, 256 by 256; and a 5 by 3 RGB picture whose three
  // channels differ, to pin blue, green, red and the bottom-up rows.
  const Pixels16 ramp = [](int32_t c, int32_t r) {
    const uint16_t v = uint16_t(r * 256 + c);
    return Rgb16{v, v, v};
  };
  const Pixels16 colour = [](int32_t c, int32_t r) {
    return Rgb16{uint16_t(1000 * c + r), uint16_t(40000 + 7 * c), uint16_t(0xFFFF - 300 * r)};
  };
  struct Row {
    const char* label;
    int32_t width, rows;
    const Pixels16& pixel;
    int channels;
  } rows[] = {{"grey ramp", 256, 256, ramp, 1}, {"RGB", 5, 3, colour, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Decoded d = Decode(Png16(row.width, row.rows, row.pixel, row.channels));
    ASSERT_TRUE(d.ok) << d.message;
    ASSERT_EQ(d.grid.width, row.width);
    ASSERT_EQ(d.grid.rows, row.rows);
    EXPECT_EQ(d.grid.topDown, 0);
    ASSERT_EQ(d.samples16.size(), size_t(3 * row.width * row.rows));
    size_t mismatches = 0;
    for (int32_t m = 0; m < row.rows; ++m) {  // memory row m is picture row rows - 1 - m
      for (int32_t c = 0; c < row.width; ++c) {
        Rgb16 p = row.pixel(c, row.rows - 1 - m);
        if (row.channels == 1) p.green = p.blue = p.red;
        const uint16_t* s = &d.samples16[(size_t(m) * size_t(row.width) + size_t(c)) * 3];
        const uint8_t* g = d.grid.bits + m * RowStride(d.grid) + 3 * c;
        const bool same = s[0] == p.blue && s[1] == p.green && s[2] == p.red &&
                          g[0] == p.blue >> 8 && g[1] == p.green >> 8 && g[2] == p.red >> 8;
        if (!same && mismatches++ < 5) ADD_FAILURE() << "column " << c << ", memory row " << m;
      }
    }
    EXPECT_EQ(mismatches, 0u);
    ReleasePixelGrid(&d.grid);
  }
}

TEST(PictureInput, OtherPicturesGiveNoSamplesAndFailuresLeaveNothing) {
  const auto varied = [](int32_t c, int32_t r) {
    return Rgba{uint8_t(c * 40), uint8_t(r * 60), 7, 255};
  };
  std::vector<std::vector<uint8_t>> eightBit = {Bmp24(4, 3, varied)};
  if (ReadsPngAndJpeg()) {
    eightBit.push_back(Png(4, 3, varied, 3));
#if !defined(_WIN32)
    eightBit.push_back(Jpeg(4, 3, varied, false, 90));
#endif
  }
  for (const auto& bytes : eightBit) {
    Decoded d = Decode(bytes);
    ASSERT_TRUE(d.ok) << d.message;
    EXPECT_EQ(d.grid.width, 4);
    EXPECT_TRUE(d.samples16.empty());
    ReleasePixelGrid(&d.grid);
  }
  // A 16-bit PNG cut inside its image data, and one of 2 by 2: refused, nothing kept.
  const int32_t blocks = LivePixelBlockCount();
  std::vector<uint8_t> cut = Png16(
      40, 40,
      [](int32_t c, int32_t) {
        return Rgb16{uint16_t(c), 0, 0};
      },
      3);
  cut.resize(cut.size() - 200);
  for (const auto& bytes : {cut, Png16(
                                     2, 2,
                                     [](int32_t, int32_t) {
                                       return Rgb16{1, 2, 3};
                                     },
                                     1)}) {
    Decoded d = Decode(bytes);
    EXPECT_FALSE(d.ok);
    EXPECT_FALSE(d.message.empty());
    EXPECT_TRUE(IsEmpty(d.grid));
    EXPECT_EQ(d.grid.block, nullptr);
    EXPECT_TRUE(d.samples16.empty());
  }
  EXPECT_EQ(LivePixelBlockCount(), blocks);

  // Called without the command's size check, a PNG whose grid would pass the 2^31 bytes the
  // extension's block may have is refused from its header: its image data (none here) is never
  // decoded and nothing is allocated for it.
  if (ReadsPngAndJpeg()) {
    Decoded d = Decode(PngHeaderOnly(30000, 30000));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.message, std::string("Error allocating memory for bitmap bits for pictures") +
                             kPathSeparator + "p.png.");
    EXPECT_TRUE(IsEmpty(d.grid));
  }
}

}  // namespace
