// --level on grids and 16-bit samples built in code: the range found over every pixel, the stretch
// of it to the full range with clamping outside, and the numbers as inspect prints them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bitmap/bmp_reader.h"
#include "picture/levels.h"
#include "picture/picture_input.h"

namespace {

// A picture of 5 by 3 pixels, rows top first, red, green, blue each; into a grid (and samples whose
// high bytes are the grid's, in the grid's bottom-up order, when `sixteen`).
struct Picture {
  PixelGrid grid = {};
  std::vector<uint16_t> samples16;
  ~Picture() { ReleasePixelGrid(&grid); }
};
constexpr int32_t kWidth = 5, kRows = 3;

void Make(const std::vector<uint32_t>& rgb, bool sixteen, Picture* p) {
  std::vector<uint8_t> bytes(rgb.size());
  for (size_t i = 0; i < rgb.size(); ++i) bytes[i] = uint8_t(sixteen ? rgb[i] >> 8 : rgb[i]);
  ASSERT_TRUE(StorePixels(&p->grid, bytes.data(), kWidth, kRows, 3));
  if (!sixteen) return;
  p->samples16.resize(rgb.size());
  for (int32_t m = 0; m < kRows; ++m) {  // memory row m is picture row kRows - 1 - m
    for (int32_t c = 0; c < kWidth; ++c) {
      const size_t in = (size_t(kRows - 1 - m) * kWidth + size_t(c)) * 3;
      const size_t out = (size_t(m) * kWidth + size_t(c)) * 3;
      p->samples16[out] = uint16_t(rgb[in + 2]);  // blue, green, red
      p->samples16[out + 1] = uint16_t(rgb[in + 1]);
      p->samples16[out + 2] = uint16_t(rgb[in]);
    }
  }
}

// Grey pictures of these values, one per pixel, top row first.
std::vector<uint32_t> Grey(const std::vector<uint32_t>& values) {
  std::vector<uint32_t> rgb;
  for (uint32_t v : values) rgb.insert(rgb.end(), {v, v, v});
  return rgb;
}

uint32_t SumAt(const Picture& p, int32_t m, int32_t c) {
  if (!p.samples16.empty()) {
    const uint16_t* s = &p.samples16[(size_t(m) * kWidth + size_t(c)) * 3];
    return uint32_t(s[0]) + s[1] + s[2];
  }
  const uint8_t* g = p.grid.bits + m * RowStride(p.grid) + 3 * c;
  return uint32_t(g[0]) + g[1] + g[2];
}

TEST(Levels, TheRangeIsTheDarkestAndBrightestPixel) {
  std::vector<uint32_t> narrow16(kWidth * kRows, 30000);
  narrow16[7] = 29000;   // darkest, mid-picture
  narrow16[14] = 31500;  // brightest, the last pixel
  std::vector<uint32_t> colour = Grey(std::vector<uint32_t>(kWidth * kRows, 100));
  colour[0] = 255;  // a red pixel, brightness 85
  colour[1] = 0;
  colour[2] = 0;
  colour[3 * 14] = colour[3 * 14 + 1] = colour[3 * 14 + 2] = 200;  // the brightest
  struct Row {
    const char* label;
    std::vector<uint32_t> rgb;
    bool sixteen;
    double low, high, top;
  } rows[] = {
      {"8-bit colour", colour, false, 85, 200, 255},
      {"16-bit grey", Grey(narrow16), true, 29000, 31500, 65535},
      {"8-bit flat", Grey(std::vector<uint32_t>(kWidth * kRows, 42)), false, 42, 42, 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Picture p;
    Make(row.rgb, row.sixteen, &p);
    const BrightnessRange range = FindBrightnessRange(p.grid, p.samples16);
    EXPECT_DOUBLE_EQ(range.low, row.low);
    EXPECT_DOUBLE_EQ(range.high, row.high);
    EXPECT_DOUBLE_EQ(range.top, row.top);
  }
}

TEST(Levels, TheRangeIsStretchedToBlackAndWhiteAndClampedOutside) {
  // A ramp over the 15 pixels; the expected sum of each after the stretch, by the definition.
  std::vector<uint32_t> ramp16, ramp8;
  for (uint32_t i = 0; i < kWidth * kRows; ++i) {
    ramp16.push_back(1000 + 30 * i);
    ramp8.push_back(100 + 3 * i);
  }
  struct Row {
    const char* label;
    std::vector<uint32_t> rgb;
    bool sixteen;
    double low, high;
  } rows[] = {
      {"16-bit, its own range", Grey(ramp16), true, 1000, 1000 + 30 * 14},
      {"16-bit, a range inside it", Grey(ramp16), true, 1100, 1250.5},
      {"8-bit, its own range", Grey(ramp8), false, 100, 142},
      {"8-bit, a range past it", Grey(ramp8), false, 90, 255},
      {"8-bit colour, the whole range",
       [] {
         std::vector<uint32_t> rgb;
         for (uint32_t i = 0; i < kWidth * kRows; ++i) rgb.insert(rgb.end(), {17 * i, 0, 255 - i});
         return rgb;
       }(),
       false, 0, 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Picture before, p;
    Make(row.rgb, row.sixteen, &before);
    Make(row.rgb, row.sixteen, &p);
    LevelPicture(&p.grid, &p.samples16, row.low, row.high);
    const double topSum = row.sixteen ? 3 * 65535.0 : 3 * 255.0;
    for (int32_t m = 0; m < kRows; ++m) {
      for (int32_t c = 0; c < kWidth; ++c) {
        const double s = SumAt(before, m, c);
        const double stretched = (s - 3 * row.low) / (3 * (row.high - row.low)) * topSum;
        const double want = std::round(std::fmin(std::fmax(stretched, 0.0), topSum));
        EXPECT_EQ(SumAt(p, m, c), uint32_t(want)) << "memory row " << m << ", column " << c;
        const uint8_t* g = p.grid.bits + m * RowStride(p.grid) + 3 * c;
        for (int k = 0; k < 3 && row.sixteen; ++k) {
          EXPECT_EQ(g[k], p.samples16[(size_t(m) * kWidth + size_t(c)) * 3 + k] >> 8);
        }
        EXPECT_LE(std::max({g[0], g[1], g[2]}) - std::min({g[0], g[1], g[2]}), 1) << "grey";
      }
    }
  }
  // The ends of the range reach black and white exactly.
  Picture p;
  Make(Grey(ramp16), true, &p);
  LevelPicture(&p.grid, &p.samples16, 1000, 1000 + 30 * 14);
  const BrightnessRange range = FindBrightnessRange(p.grid, p.samples16);
  EXPECT_EQ(range.low, 0);
  EXPECT_EQ(range.high, 65535);
}

TEST(Levels, NumbersArePrintedAsInspectShowsThem) {
  struct Row {
    double value;
    const char* text;
  } rows[] = {{0, "0"},         {255, "255"},  {85.0 / 3 * 3, "85"}, {256.0 / 3, "85.33"},
              {65535, "65535"}, {12.5, "12.5"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(FormatPictureUnits(row.value), row.text);
  }
}

}  // namespace
