// The preview's scale and destination rectangle for the grid sizes a user can load.
#include "dialog/preview_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

TEST(PreviewLayout, KnownSizes) {
  struct Row {
    const char* label;
    int32_t w, h;
    PreviewRect expected;  // scale, x0, y0, width, height
  };
  const Row rows[] = {
      {"smallest legal 3x3", 3, 3, {1, 62, 62, 3, 3}},
      {"non-square 100x50", 100, 50, {1, 14, 39, 100, 50}},
      {"largest unscaled 127x127", 127, 127, {1, 0, 0, 127, 127}},
      {"128x128 halves, not drawn full size", 128, 128, {2, 32, 32, 64, 64}},
      {"wide strip 128x3", 128, 3, {2, 32, 63, 64, 1}},
      {"300x20", 300, 20, {3, 14, 61, 100, 6}},
      {"640x480", 640, 480, {6, 11, 24, 106, 80}},
      {"1024x768", 1024, 768, {9, 7, 21, 113, 85}},
      {"tall 3x300 takes the larger factor", 3, 300, {3, 63, 14, 1, 100}},
      {"empty grid", 0, 0, {1, 64, 64, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const PreviewRect r = PreviewLayout(row.w, row.h);
    EXPECT_EQ(r.scale, row.expected.scale);
    EXPECT_EQ(r.x0, row.expected.x0);
    EXPECT_EQ(r.y0, row.expected.y0);
    EXPECT_EQ(r.width, row.expected.width);
    EXPECT_EQ(r.height, row.expected.height);
  }
}

TEST(PreviewLayout, ConstantsOfTheSquare) {
  EXPECT_EQ(kPreviewSide, 128);
  EXPECT_EQ(kPreviewFill, 130);
}

// Over a sweep of sizes: the picture fits inside the picture area, is never enlarged, is shrunk by
// the smallest whole factor that makes both sides at most 127, and is centred with the odd pixel
// right/down.
TEST(PreviewLayout, FitsAndCentresEverySize) {
  for (int32_t w = 0; w <= 1300; w += 7) {
    for (int32_t h = 0; h <= 1300; h += 11) {
      const PreviewRect r = PreviewLayout(w, h);
      ASSERT_GE(r.scale, 1) << w << "x" << h;
      ASSERT_LE(r.width, 127) << w << "x" << h;
      ASSERT_LE(r.height, 127) << w << "x" << h;
      ASSERT_LE(r.width, w) << w << "x" << h;
      ASSERT_LE(r.height, h) << w << "x" << h;
      if (r.scale > 1) {
        // One factor less would leave a side of 128 or more.
        ASSERT_GE(std::max(w, h) / (r.scale - 1), 128) << w << "x" << h;
      }
      const int32_t left = r.x0, right = kPreviewSide - r.x0 - r.width;
      const int32_t top = r.y0, bottom = kPreviewSide - r.y0 - r.height;
      ASSERT_TRUE(right == left || right == left + 1) << w << "x" << h;
      ASSERT_TRUE(bottom == top || bottom == top + 1) << w << "x" << h;
    }
  }
}

TEST(PreviewLayout, ExtremeAndNegativeSizes) {
  struct Row {
    const char* label;
    int32_t w, h;
    PreviewRect expected;
  };
  const Row rows[] = {
      // 2147483647 / 128 + 1 = 16777216; the sides divide without overflow.
      {"widest grid", INT32_MAX, 3, {16777216, 0, 64, 127, 0}},
      {"tallest grid", 3, INT32_MAX, {16777216, 64, 0, 0, 127}},
      // Never an accepted grid, but a bad caller must not get a zero factor (a division by zero).
      {"negative width", -300, -300, {1, 64, 64, 0, 0}},
      {"negative rows", 300, INT32_MIN, {3, 14, 64, 100, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const PreviewRect r = PreviewLayout(row.w, row.h);
    EXPECT_EQ(r.scale, row.expected.scale);
    EXPECT_EQ(r.x0, row.expected.x0);
    EXPECT_EQ(r.y0, row.expected.y0);
    EXPECT_EQ(r.width, row.expected.width);
    EXPECT_EQ(r.height, row.expected.height);
  }
}

}  // namespace
