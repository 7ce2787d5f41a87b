// Pixel brightness, the two row mappings and the sampleable-grid check.
#include "builders/sampling.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/unit/builders/test_grid.h"

namespace {

// Checks how a pixel's brightness is read from a padded block of rows, how mesh rows map to memory
// rows, and which grids are accepted for sampling. Some tests lay out raw bytes by hand through
// the helper here, so that exact offsets are known; others let TestGrid store a picture and look
// only at the values that come back. The grid made by the helper borrows the caller's vector,
// which must outlive it and must not be resized meanwhile.
PixelGrid GridOver(std::vector<uint8_t>& bytes, int32_t width, int32_t rows, int32_t topDown) {
  PixelGrid grid{};
  grid.width = width;
  grid.rows = rows;
  // Three bytes per pixel plus width % 4 rounds a row up to a multiple of 4: width 5 gives 15 + 1
  // = 16, width 6 gives 18 + 2 = 20.
  grid.padding = width % 4;
  grid.topDown = topDown;
  grid.bits = bytes.data();
  grid.blockBytes = uint32_t(bytes.size());
  return grid;
}

TEST(PixelBrightness, SumsBlueGreenRed) {
  struct Row {
    const char* label;
    Bgr pixel;
    int32_t expected;
  } rows[] = {
      {"black", {0, 0, 0}, 0},        {"white", {255, 255, 255}, 765},
      {"10 20 30", {10, 20, 30}, 60}, {"blue only", {255, 0, 0}, 255},
      {"red only", {0, 0, 255}, 255}, {"764", {254, 255, 255}, 764},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // All nine pixels are alike, so this test depends on the sum alone and not on which pixel is
    // addressed.
    TestGrid t(3, 3, false, [&](int32_t, int32_t) { return row.pixel; });
    for (int32_t r = 0; r < 3; ++r) {
      for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(PixelBrightness(t.grid, r, c), row.expected);
    }
  }
}

// W = 5: padding 1, a memory row of 16 bytes; the pixel at memory row 2, column 4 starts at
// byte 44.
TEST(PixelBrightness, ReadsThreeBytesAtRowTimesStridePlusThreeColumns) {
  std::vector<uint8_t> bytes(5 * 16, 0);
  PixelGrid grid = GridOver(bytes, 5, 5, 0);
  ASSERT_EQ(RowStride(grid), 16);
  // The 200s on both sides of the pixel expose a read that is off by one: starting at byte 43
  // would give 203, starting at byte 45 would give 206, instead of 1 + 2 + 4 = 7.
  bytes[43] = 200;  // last byte of column 3
  bytes[44] = 1;
  bytes[45] = 2;
  bytes[46] = 4;
  bytes[47] = 200;  // the row's padding byte
  bytes[48] = 200;  // first byte of memory row 3
  EXPECT_EQ(PixelBrightness(grid, 2, 4), 7);
  // Column 3 covers bytes 41 to 43, of which only the last is set. Memory row 3 starts at 3 * 16 =
  // 48, past the padding byte, so that byte must not count towards either pixel.
  EXPECT_EQ(PixelBrightness(grid, 2, 3), 200);
  EXPECT_EQ(PixelBrightness(grid, 3, 0), 200);
  EXPECT_EQ(PixelBrightness(grid, 1, 4), 0);

  struct Row {
    const char* label;
    int32_t width, memoryRow, column;
    size_t firstByte;
  } rows[] = {
      {"W=3 row 0 col 2", 3, 0, 2, 6},  {"W=3 row 2 col 0", 3, 2, 0, 24},
      {"W=4 row 1 col 3", 4, 1, 3, 21}, {"W=5 row 2 col 4", 5, 2, 4, 44},
      {"W=6 row 3 col 5", 6, 3, 5, 75}, {"W=7 row 2 col 6", 7, 2, 6, 66},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<uint8_t> block(size_t(4 * (3 * row.width + row.width % 4)), 0);
    PixelGrid g = GridOver(block, row.width, 4, 0);
    // Three different values make a skipped or repeated byte show in the sum, which is 123 only
    // when each is read once.
    block[row.firstByte] = 100;
    block[row.firstByte + 1] = 20;
    block[row.firstByte + 2] = 3;
    EXPECT_EQ(PixelBrightness(g, row.memoryRow, row.column), 123);
  }
}

TEST(RowMapping, BottomUpAndTopDown) {
  struct Row {
    const char* label;
    int32_t rows, topDown, meshRow;
    int32_t bottomUp, topDownRow;
  } rows[] = {
      {"H=3 bottom-up n=0", 3, 0, 0, 0, 2}, {"H=3 bottom-up n=2", 3, 0, 2, 2, 0},
      {"H=3 top-down n=0", 3, 1, 0, 2, 0},  {"H=3 top-down n=2", 3, 1, 2, 0, 2},
      {"H=5 bottom-up n=1", 5, 0, 1, 1, 3}, {"H=5 top-down n=1", 5, 1, 1, 3, 1},
      {"H=4 bottom-up n=3", 4, 0, 3, 3, 0}, {"H=4 top-down n=3", 4, 1, 3, 0, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A single byte will do, because the mapping is expected to work from the row count and the
    // storage flag without reading pixels.
    std::vector<uint8_t> bytes(1);
    PixelGrid grid = GridOver(bytes, 3, row.rows, row.topDown);
    EXPECT_EQ(BottomUpRow(grid, row.meshRow), row.bottomUp);
    EXPECT_EQ(TopDownRow(grid, row.meshRow), row.topDownRow);
  }
}

// Mesh row 0 of BottomUpRow is the picture's bottom row and of TopDownRow its top row, whichever
// way the rows are stored.
TEST(RowMapping, FollowsThePictureNotTheStorage) {
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    TestGrid t(4, 5, topDown, [](int32_t, int32_t fromTop) { return OfBrightness(10 * fromTop); });
    for (int32_t n = 0; n < 5; ++n) {
      // With five rows the bottom one has brightness 40 and the top one 0, so n = 0 must give 40
      // here and 0 on the next line in both storage orders.
      EXPECT_EQ(PixelBrightness(t.grid, BottomUpRow(t.grid, n), 1), 10 * (4 - n));
      EXPECT_EQ(PixelBrightness(t.grid, TopDownRow(t.grid, n), 1), 10 * n);
    }
  }
}

TEST(CanSample, NeedsThreeByThreeAndAWholeBlock) {
  struct Row {
    const char* label;
    int32_t width, rows, padding, topDown;
    int64_t blockDelta;  // block size relative to rows * stride
    bool nullBits;
    bool expected;
  } rows[] = {
      {"3 by 3", 3, 3, 3, 0, 0, false, true},
      {"5 by 4 top-down", 5, 4, 1, 1, 0, false, true},
      {"block larger", 4, 3, 0, 0, 7, false, true},
      {"block one byte short", 4, 3, 0, 0, -1, false, false},
      {"no bits", 3, 3, 3, 0, 0, true, false},
      {"width 2", 2, 3, 2, 0, 0, false, false},
      {"rows 2", 3, 2, 3, 0, 0, false, false},
      {"empty", 0, 0, 0, 0, 0, false, false},
      {"negative rows", 3, -3, 3, 0, 0, false, false},
      {"negative padding", 4, 3, -1, 0, 0, false, false},
      {"top-down flag 2", 3, 3, 3, 2, 0, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    PixelGrid grid{};
    grid.width = row.width;
    grid.rows = row.rows;
    grid.padding = row.padding;
    grid.topDown = row.topDown;
    // The product is taken in 64 bits and only for positive rows, so the entry with -3 rows gets a
    // size of 0 rather than a negative one.
    const int64_t need = row.rows > 0 ? int64_t(row.rows) * RowStride(grid) : 0;
    // A negative delta does not shrink the storage, only the size the grid claims. The extra byte
    // keeps the vector from being empty, so bits is null only in the entry that asks for it.
    std::vector<uint8_t> bytes(size_t(need + (row.blockDelta > 0 ? row.blockDelta : 0)) + 1);
    grid.bits = row.nullBits ? nullptr : bytes.data();
    // For 4 by 3 the rows need 3 * 12 = 36 bytes, so the deltas -1 and 7 claim 35, which must be
    // refused, and 43, which must be accepted.
    grid.blockBytes = uint32_t(need + row.blockDelta);
    EXPECT_EQ(CanSample(grid), row.expected);
  }
}

}  // namespace
