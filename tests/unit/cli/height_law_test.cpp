// The height laws as a table, and what applying them does to the meshes the builders made: every
// vertex at the height or radius its own pixel gives, from 8-bit or 16-bit samples, and the
// uniform scaling of --size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "builders/displace.h"
#include "builders/height_law.h"
#include "cli/reshape.h"
#include "modeller/polyhedron.h"
#include "tests/unit/builders/test_grid.h"

namespace {

TEST(HeightLaw, EachLawGivesItsHeightsAndRange) {
  struct Row {
    const char* label;
    HeightLaw law;
    double s;
    double height;     // expected HeightAt
    double tolerance;  // 0: exact
  } rows[] = {
      // The extension's plane: s times 1/765 as a float; grey 85 (s = 255) is the float
      // 0.333333343.
      {"plane, black", {kPlane, 0, 0}, 0, 0, 0},
      {"plane, grey 85", {kPlane, 0, 0}, 255, 0.333333343, 1e-9},
      {"plane, white", {kPlane, 0, 0}, 765, 1.0, 1e-7},
      {"plane, a fraction", {kPlane, 0, 0}, 0.5, 0.5 / 765, 1e-10},
      {"plane --height 2, black", {kPlane, 2, 0}, 0, 0, 0},
      {"plane --height 2, half", {kPlane, 2, 0}, 382.5, 1, 0},
      {"plane --height 2, white", {kPlane, 2, 0}, 765, 2, 0},
      {"plane --height 0.001, white", {kPlane, 0.001, 0}, 765, 0.001, 1e-15},
      // The extension's cylinder and sphere: (s + 1) / 766, as a float scale.
      {"cylinder, black", {kCylinder, 0, 0}, 0, 1.0 / 766, 1e-10},
      {"cylinder, white", {kCylinder, 0, 0}, 765, 1.0, 1e-7},
      {"sphere, grey", {kSphere, 0, 0}, 382, 0.5, 1e-7},
      {"cylinder --relief 0.25, black", {kCylinder, 0, 0.25}, 0, 0.75, 0},
      {"cylinder --relief 0.25, half", {kCylinder, 0, 0.25}, 382.5, 0.875, 0},
      {"cylinder --relief 0.25, white", {kCylinder, 0, 0.25}, 765, 1, 0},
      {"sphere --relief 1, black", {kSphere, 0, 1}, 0, 0, 0},
      {"sphere --relief 1, white", {kSphere, 0, 1}, 765, 1, 0},
      {"--height is the plane's only", {kCylinder, 5, 0}, 765, 1.0, 1e-7},
      {"--relief is the round ones' only", {kPlane, 0, 0.5}, 765, 1.0, 1e-7},
      // True scale: the raster's own value, any sign, times the exaggeration; exact at 1.
      {"true scale, a value in metres", {kPlane, 0, 0, 1.0}, 1234.5625, 1234.5625, 0},
      {"true scale, below the sea", {kPlane, 0, 0, 1.0}, -31.25, -31.25, 0},
      {"true scale, exaggerated 2.5", {kPlane, 0, 0, 2.5}, 100, 250, 0},
      {"true scale outweighs --height", {kPlane, 7, 0, 1.0}, 765, 765, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_NEAR(HeightAt(row.law, row.s), row.height, row.tolerance);
  }
  // Whole brightnesses under the extension's plane law round to the extension's own floats.
  for (int32_t s = 0; s <= 765; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(Bits(float(HeightAt({kPlane, 0, 0}, s))),
              Bits(float(double(s) * double(kHeightScale))));
  }

  struct RangeRow {
    const char* label;
    HeightLaw law;
    double range;
    bool extension;
  } ranges[] = {
      {"plane, the extension's", {kPlane, 0, 0}, 1.0, true},
      {"plane --height 3", {kPlane, 3, 0}, 3.0, false},
      {"cylinder, the extension's", {kCylinder, 0, 0}, 765.0 / 766, true},
      {"sphere --relief 0.1", {kSphere, 0, 0.1}, 0.1, false},
      {"true scale, 120 m of relief", {kPlane, 0, 0, 1.0, -20, 100}, 120.0, false},
      {"true scale exaggerated 3", {kPlane, 0, 0, 3.0, 10, 20}, 30.0, false},
  };
  for (const RangeRow& row : ranges) {
    SCOPED_TRACE(row.label);
    EXPECT_NEAR(HeightRange(row.law), row.range, 1e-7);
    EXPECT_EQ(IsExtensionLaw(row.law), row.extension);
  }
}

TEST(HeightLaw, BrightnessOfEightAndSixteenBitPixels) {
  const uint8_t bgr8[] = {10, 20, 30};
  EXPECT_EQ(Brightness8(bgr8, false), 60.0);
  EXPECT_EQ(Brightness8(bgr8, true), 705.0);
  const uint16_t white[] = {65535, 65535, 65535};
  EXPECT_EQ(Brightness16(white, false), 765.0);
  EXPECT_EQ(Brightness16(white, true), 0.0);
  const uint16_t one[] = {0, 1, 0};
  EXPECT_DOUBLE_EQ(Brightness16(one, false), 255.0 / 65535);
  const uint16_t mixed[] = {257, 514, 771};  // 1, 2, 3 in 8 bits: s = 6
  EXPECT_DOUBLE_EQ(Brightness16(mixed, false), 6.0);
  // A 16-bit grey ramp gives 65536 distinct heights under the plane's law (8 bits give 256).
  std::set<float> heights;
  for (uint32_t v = 0; v <= 65535; ++v) {
    const uint16_t grey[] = {uint16_t(v), uint16_t(v), uint16_t(v)};
    heights.insert(float(HeightAt({kPlane, 0, 0}, Brightness16(grey, false))));
  }
  EXPECT_EQ(heights.size(), 65536u);
}

// Pixel (column, row from the top) of a 7 by 5 picture whose brightness is column + 7 * row times
// some step, so every pixel's height differs and a misplaced one shows.
Bgr Ramp(int32_t c, int32_t r) { return OfBrightness(20 * (c + 7 * r) + 3); }
double RampBrightness(int32_t c, int32_t rowFromTop) { return 20.0 * (c + 7 * rowFromTop) + 3; }

std::vector<tsxVertex> Displaced(PrimitiveType type, const PixelGrid& grid,
                                 std::unique_ptr<modeller::Polyhedron>* keep) {
  const int32_t w = grid.width, h = grid.rows;
  switch (type) {
    case kPlane:
      *keep = modeller::MakePlane(w - 1, h - 1);
      break;
    case kCylinder:
      *keep = modeller::MakeCylinder(w, h, 1.0f, 1.0f, 2.0f);
      break;
    case kSphere:
      *keep = modeller::MakeSphere(w, h + 1, 1.0f);
      break;
  }
  float* v = reinterpret_cast<float*>((*keep)->vertices.get());
  if (type == kPlane) DisplacePlane(grid, v);
  if (type == kCylinder) DisplaceCylinder(grid, v);
  if (type == kSphere) DisplaceSphere(grid, v);
  const auto all = (*keep)->Vertices();
  return {all.begin(), all.end()};
}

TEST(ApplyHeightLaw, EveryVertexTakesItsOwnPixelsHeight) {
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    TestGrid picture(7, 5, topDown, Ramp);
    const PixelGrid& grid = picture.grid;
    const int32_t w = 7, h = 5;

    // The extension's own law, applied again, gives the extension's mesh: the plane bit for bit,
    // the round ones to within a rounding (their direction is taken from the displaced vertex).
    for (PrimitiveType type : {kPlane, kCylinder, kSphere}) {
      SCOPED_TRACE(type);
      std::unique_ptr<modeller::Polyhedron> p;
      const std::vector<tsxVertex> built = Displaced(type, grid, &p);
      std::vector<tsxVertex> again = built;
      ASSERT_TRUE(ApplyHeightLaw(again, grid, {}, {type, 0, 0}, false));
      for (size_t i = 0; i < built.size(); ++i) {
        SCOPED_TRACE(i);
        if (type == kPlane) {
          EXPECT_EQ(Bits(again[i].z), Bits(built[i].z));
        } else {
          EXPECT_NEAR(again[i].x, built[i].x, 1e-6);
          EXPECT_NEAR(again[i].y, built[i].y, 1e-6);
          EXPECT_NEAR(again[i].z, built[i].z, 1e-6);
        }
      }
    }

    // --height 2 with --invert: grid vertex (c, n) is pixel (c, row n from the bottom), its twin
    // too.
    {
      std::unique_ptr<modeller::Polyhedron> p;
      std::vector<tsxVertex> v = Displaced(kPlane, grid, &p);
      ASSERT_TRUE(ApplyHeightLaw(v, grid, {}, {kPlane, 2, 0}, true));
      for (int32_t c = 0; c < w; ++c) {
        for (int32_t n = 0; n < h; ++n) {
          const float want = float((765 - RampBrightness(c, h - 1 - n)) / 765 * 2);
          EXPECT_EQ(v[size_t(c * h + n)].z, want) << c << "," << n;
          if (c > 0 && c < w - 1 && n > 0 && n < h - 1) {
            EXPECT_EQ(v[size_t(w * h + (c - 1) * (h - 2) + (n - 1))].z, want)
                << "twin " << c << "," << n;
          }
        }
      }
    }

    // --relief 0.5 on the cylinder: ring n (from the bottom) vertex c at radius 0.5 + 0.5 s / 765,
    // its direction and height kept.
    {
      std::unique_ptr<modeller::Polyhedron> p;
      const std::vector<tsxVertex> built = Displaced(kCylinder, grid, &p);
      std::vector<tsxVertex> v = built;
      ASSERT_TRUE(ApplyHeightLaw(v, grid, {}, {kCylinder, 0, 0.5}, false));
      for (int32_t n = 0; n < h; ++n) {
        for (int32_t c = 0; c < w; ++c) {
          const tsxVertex& got = v[size_t(n * w + c)];
          const tsxVertex& was = built[size_t(n * w + c)];
          const double radius = std::hypot(got.x, got.y);
          EXPECT_NEAR(radius, 0.5 + 0.5 * RampBrightness(c, h - 1 - n) / 765, 1e-6)
              << c << "," << n;
          EXPECT_NEAR(std::atan2(got.y, got.x), std::atan2(was.y, was.x), 1e-6);
          EXPECT_EQ(got.z, was.z);
        }
      }
    }

    // --relief 0.2 on the sphere with --invert: ring n (from the top) at radius 0.8 + 0.2 (765 - s)
    // / 765 along its ray; the poles at the mean height of ring 0 and of ring H - 2.
    {
      std::unique_ptr<modeller::Polyhedron> p;
      std::vector<tsxVertex> v = Displaced(kSphere, grid, &p);
      ASSERT_TRUE(ApplyHeightLaw(v, grid, {}, {kSphere, 0, 0.2}, true));
      double ring0 = 0, ringLast = 0;
      for (int32_t n = 0; n < h; ++n) {
        for (int32_t c = 0; c < w; ++c) {
          const tsxVertex& got = v[size_t(2 + n * w + c)];
          const double radius =
              std::sqrt(double(got.x) * got.x + double(got.y) * got.y + double(got.z) * got.z);
          EXPECT_NEAR(radius, 0.8 + 0.2 * (765 - RampBrightness(c, n)) / 765, 1e-6)
              << c << "," << n;
          if (n == 0) ring0 += got.z;
          if (n == h - 2) ringLast += got.z;
        }
      }
      EXPECT_NEAR(v[0].z, ring0 / w, 1e-6);
      EXPECT_NEAR(v[1].z, ringLast / w, 1e-6);
    }
  }
}

TEST(ApplyHeightLaw, SixteenBitSamplesGiveRealHeights) {
  // The 8-bit grid is all black: the heights can only come from the samples.
  TestGrid picture(4, 3, false, [](int32_t, int32_t) { return Bgr{0, 0, 0}; });
  const PixelGrid& grid = picture.grid;
  // Samples in the grid's row order (bottom-up here): memory row m, column c.
  std::vector<uint16_t> samples;
  for (int32_t m = 0; m < 3; ++m) {
    for (int32_t c = 0; c < 4; ++c) {
      const uint16_t value = uint16_t(1000 * (m * 4 + c) + 1);
      samples.insert(samples.end(), {value, uint16_t(value + 1), uint16_t(value + 2)});
    }
  }
  std::unique_ptr<modeller::Polyhedron> p;
  std::vector<tsxVertex> v = Displaced(kPlane, grid, &p);
  ASSERT_TRUE(ApplyHeightLaw(v, grid, samples, {kPlane, 1, 0}, false));
  for (int32_t c = 0; c < 4; ++c) {
    for (int32_t n = 0; n < 3; ++n) {
      const double value = 1000.0 * (n * 4 + c) + 1;  // bottom-up: mesh row n is memory row n
      const double s = (3 * value + 3) / 65535 * 255;
      EXPECT_EQ(v[size_t(c * 3 + n)].z, float(s / 765)) << c << "," << n;
    }
  }
}

TEST(ApplyHeightLaw, RefusesArraysAndSamplesThatDoNotFitTheGrid) {
  TestGrid picture(4, 3, false, Ramp);
  std::unique_ptr<modeller::Polyhedron> p;
  std::vector<tsxVertex> v = Displaced(kCylinder, picture.grid, &p);
  const std::vector<tsxVertex> before = v;
  // A cylinder's array under the plane's law (a count the plane does not have), and short samples.
  EXPECT_FALSE(ApplyHeightLaw(v, picture.grid, {}, {kPlane, 1, 0}, false));
  const std::vector<uint16_t> shortSamples(4 * 3 * 3 - 1, 7);
  EXPECT_FALSE(ApplyHeightLaw(v, picture.grid, shortSamples, {kCylinder, 0, 0.5}, false));
  EXPECT_EQ(std::memcmp(v.data(), before.data(), v.size() * sizeof(tsxVertex)), 0);
}

TEST(ScaleToSize, TheLongerHorizontalSideBecomesTheSizeAndAllScalesAlike) {
  // A 9 by 5 plane spans 2 by 1 units before scaling; its written form is turned a half turn.
  TestGrid picture(9, 5, false, Ramp);
  std::unique_ptr<modeller::Polyhedron> p;
  std::vector<tsxVertex> v = Displaced(kPlane, picture.grid, &p);
  p->hasTransform = true;
  p->transform = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0};
  const std::vector<tsxVertex> before = v;
  double factor = 0;
  ASSERT_TRUE(ScaleToSize(*p, v, 150.0, &factor));
  EXPECT_DOUBLE_EQ(factor, 75.0);
  float low = v[0].x, high = v[0].x, lowY = v[0].y, highY = v[0].y;
  for (const tsxVertex& each : v) {
    low = std::min(low, each.x), high = std::max(high, each.x);
    lowY = std::min(lowY, each.y), highY = std::max(highY, each.y);
  }
  EXPECT_FLOAT_EQ(high - low, 150.0f);
  EXPECT_FLOAT_EQ(highY - lowY, 75.0f);
  for (size_t i = 0; i < v.size(); ++i) EXPECT_FLOAT_EQ(v[i].z, before[i].z * 75.0f) << i;

  // A mesh with no horizontal extent, and a size past a float, leave the vertices as they are.
  std::vector<tsxVertex> point(3, tsxVertex{0, 0, 1});
  EXPECT_FALSE(ScaleToSize(*p, point, 10.0));
  const std::vector<tsxVertex> scaled = v;
  EXPECT_FALSE(ScaleToSize(*p, v, 1e39));
  EXPECT_EQ(std::memcmp(v.data(), scaled.data(), v.size() * sizeof(tsxVertex)), 0);
}

}  // namespace
