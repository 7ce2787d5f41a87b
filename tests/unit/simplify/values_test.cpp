// A raster's real values in place of the pixels: the same mesh as the pixels they equal, the
// true-scale law's heights, and holes left out, checked cell by cell and pixel by pixel here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "builders/build_sequence.h"
#include "cli/simplify_grid.h"
#include "simplify/simplify.h"
#include "tests/unit/builders/test_grid.h"

namespace {

// Builds small rasters from formulas, runs them through simplify::Simplify or the SimplifyGrid
// adapter, and compares the mesh with the raster. Raster stores its values in memory order while
// At reads them by mesh row, so the same checks serve both row orders. TrueScale makes an Input
// that points into a Raster, and its callers then set bounds, threads and tiles. A vertex leads
// back to its pixel through fullIndex, which runs column by column: index / rows is the column,
// index % rows the mesh row. CheckHoles works out coverage and error itself, without reading
// largestError.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A raster of values in memory order (row 0 at the bottom unless topDown), with its input.
struct Raster {
  int32_t width, rows;
  bool topDown = false;
  // Holds width * rows values with no padding between rows; NaN marks a pixel without a value.
  std::vector<float> values;
  // The value at pixel (column, mesh row n of the plane: 0 the bottom row).
  float At(int32_t c, int32_t n) const {
    // With 23 rows and topDown set, mesh row 0 is memory row 22 and mesh row 22 is memory row 0.
    const int32_t memoryRow = topDown ? rows - 1 - n : n;
    return values[size_t(memoryRow) * size_t(width) + size_t(c)];
  }
};

// Pixel (column, memory row) -> value.
Raster MakeRaster(int32_t width, int32_t rows, bool topDown,
                  const std::function<float(int32_t, int32_t)>& value) {
  Raster r{width, rows, topDown, {}};
  for (int32_t m = 0; m < rows; ++m) {
    for (int32_t c = 0; c < width; ++c) r.values.push_back(value(c, m));
  }
  return r;
}

// Metres with fractions, below and above sea level.
float Terrain(int32_t c, int32_t m) {
  // The waves stay within 11.5 of -3.25 and the last term adds 0 to 0.5, so heights lie between
  // -14.75 and 8.75. That last term jumps from pixel to pixel, which keeps the surface from being
  // smooth.
  return float(-3.25 + 11.5 * std::sin(0.31 * c) * std::cos(0.23 * m) +
               0.125 * ((c * 7 + m * 13) % 5));
}

simplify::Input TrueScale(const Raster& r, double perUnit) {
  simplify::Input input;
  // The input borrows the raster's storage, so the raster must outlive each Simplify call made
  // with it; do not pass a temporary.
  input.values = r.values.data();
  input.topDown = r.topDown;
  input.width = r.width;
  input.rows = r.rows;
  input.type = kPlane;
  input.perUnit = perUnit;
  // A raster of nothing but NaN leaves low at +infinity and high at -infinity, and the refusal
  // test hands exactly that to Simplify.
  float low = INFINITY, high = -INFINITY;
  for (float v : r.values) {
    if (std::isnan(v)) continue;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  input.valueLow = low;
  input.valueHigh = high;
  // One thread is the reference that the hole test compares its runs on more threads with.
  input.threads = 1;
  return input;
}

// An ASSERT here ends only this function, not the test that called it, so a caller goes on to its
// next step after a mismatch.
void ExpectSameBytes(const simplify::Output& a, const simplify::Output& b) {
  // The loop below indexes b by a's size, so the sizes must agree first.
  ASSERT_EQ(a.vertices.size(), b.vertices.size());
  for (size_t i = 0; i < a.vertices.size(); ++i) {
    ASSERT_EQ(Bits(a.vertices[i]), Bits(b.vertices[i])) << "coordinate " << i;
  }
  // The form with both end iterators also fails on different lengths, so the triangles need no
  // size check of their own.
  EXPECT_TRUE(
      std::equal(a.triangles.begin(), a.triangles.end(), b.triangles.begin(), b.triangles.end()));
  EXPECT_EQ(a.fullIndex, b.fullIndex);
  EXPECT_EQ(a.rim, b.rim);
  EXPECT_EQ(a.holes, b.holes);
  EXPECT_EQ(a.halfTurn, b.halfTurn);
  EXPECT_EQ(a.largestError, b.largestError);
}

TEST(SimplifyValues, ValuesGiveTheMeshOfThePixelsTheyEqual) {
  const int32_t w = 41, h = 29;
  const auto brightness = [](int32_t c, int32_t row) {
    // The wave keeps this between 80 and 680 and the remainder adds at most 6, so it fits the 0 to
    // 765 that three 8-bit channels can sum to.
    return int32_t(380 + 300 * std::sin(0.27 * c + 0.1 * row) * std::cos(0.19 * row)) +
           (c * 5 + row * 3) % 7;
  };
  struct Case {
    const char* label;
    int32_t type;
    bool topDown;
    double height, relief;
    bool invert;
    double maxError;
    uint64_t maxTriangles;
  };
  const Case cases[] = {
      {"plane", kPlane, false, 0, 0, false, 0.01, 0},
      {"plane, top-down, --height, --invert", kPlane, true, 7.5, 0, true, 0.005, 0},
      {"plane, no bound", kPlane, false, 0, 0, false, 0, 0},
      {"plane, triangle limit", kPlane, false, 0, 0, false, 0, 300},
      {"cylinder", kCylinder, false, 0, 0, false, 0.01, 0},
      {"cylinder, --relief, --invert", kCylinder, true, 0, 0.4, true, 0.01, 0},
      {"sphere", kSphere, false, 0, 0, false, 0.01, 0},
      {"sphere, top-down, --relief", kSphere, true, 0, 0.3, false, 0.02, 0},
      {"sphere, triangle limit", kSphere, false, 0, 0, false, 0, 400},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const TestGrid picture(
        w, h, k.topDown, [&](int32_t c, int32_t row) { return OfBrightness(brightness(c, row)); });
    std::vector<float> values;
    for (int32_t m = 0; m < h; ++m) {
      // Rows are read in memory order, stepping by the stride, so the packed values have the same
      // row order as the pixels and one topDown flag holds for both.
      const uint8_t* row = picture.grid.bits + int64_t(m) * RowStride(picture.grid);
      for (int32_t c = 0; c < w; ++c)
        values.push_back(float(row[3 * c] + row[3 * c + 1] + row[3 * c + 2]));
    }
    simplify::Input input;
    input.pixels = picture.grid.bits;
    input.stride = RowStride(picture.grid);
    input.topDown = k.topDown;
    input.width = w;
    input.rows = h;
    input.type = k.type;
    input.height = k.height;
    input.relief = k.relief;
    input.invert = k.invert;
    input.maxError = k.maxError;
    input.maxTriangles = k.maxTriangles;
    input.threads = 3;
    // A tile side of 16 is less than both raster sides, 41 and 29, so the comparison also covers
    // work divided into tiles.
    input.tileSide = 16;
    simplify::Output fromPixels, fromValues;
    std::string reason;
    ASSERT_TRUE(simplify::Simplify(input, &fromPixels, &reason)) << reason;
    // Only the source of the heights changes between the two runs. With the pixels cleared, the
    // second mesh can come from the values alone.
    input.pixels = nullptr;
    input.stride = 0;
    input.values = values.data();
    ASSERT_TRUE(simplify::Simplify(input, &fromValues, &reason)) << reason;
    // More than 6 indices means more than two triangles, so two equal but trivial meshes cannot
    // pass.
    EXPECT_GT(fromValues.triangles.size(), 6u);
    EXPECT_FALSE(fromValues.holes);
    ExpectSameBytes(fromPixels, fromValues);
  }
}

TEST(SimplifyValues, TrueScaleVerticesAreTheRastersMetresTimesTheFactor) {
  struct Case {
    const char* label;
    bool topDown;
    double perUnit, maxError;
  };
  const Case cases[] = {
      {"metres, every pixel", false, 1.0, 0},
      {"feet to metres, top-down", true, 0.3048, 0.01},
      {"exaggerated", false, 2.5, 0.002},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const Raster r = MakeRaster(37, 23, k.topDown, Terrain);
    simplify::Input input = TrueScale(r, k.perUnit);
    input.maxError = k.maxError;
    simplify::Output out;
    std::string reason;
    ASSERT_TRUE(simplify::Simplify(input, &out, &reason)) << reason;
    // One fullIndex entry goes with three coordinates; the loop below relies on this when it reads
    // the z at 3 * i + 2.
    ASSERT_EQ(out.fullIndex.size() * 3, out.vertices.size());
    bool negative = false;
    for (size_t i = 0; i < out.fullIndex.size(); ++i) {
      // With 23 rows, index 51 is column 51 / 23 = 2 and mesh row 51 % 23 = 5.
      const int32_t c = int32_t(out.fullIndex[i] / uint32_t(r.rows));
      const int32_t n = int32_t(out.fullIndex[i] % uint32_t(r.rows));
      // The product is taken in double and rounded to float once. Multiplying in float would round
      // the factor first and could change the last bit, which this comparison would notice.
      const float want = float(double(r.At(c, n)) * k.perUnit);
      EXPECT_EQ(Bits(out.vertices[3 * i + 2]), Bits(want)) << "at " << c << ", " << n;
      negative |= want < 0;
    }
    // Guards the test data: without a vertex below zero, the sign of the heights would go
    // unchecked.
    EXPECT_TRUE(negative);
    EXPECT_LE(out.largestError, k.maxError > 0 ? k.maxError : 1e-6);
  }
}

// ---------------------------------------------------------------------------------------------
// Holes.

// The area of triangle (a, b, c) inside the unit cell at (x, y), by clipping.
double AreaInCell(const double (*tri)[2], double x, double y) {
  std::vector<std::array<double, 2>> poly = {
      {tri[0][0], tri[0][1]}, {tri[1][0], tri[1][1]}, {tri[2][0], tri[2][1]}};
  const auto clip = [&](int axis, double bound, bool keepBelow) {
    std::vector<std::array<double, 2>> next;
    const auto inside = [&](const std::array<double, 2>& p) {
      return keepBelow ? p[size_t(axis)] <= bound : p[size_t(axis)] >= bound;
    };
    for (size_t i = 0; i < poly.size(); ++i) {
      const auto& p = poly[i];
      const auto& q = poly[(i + 1) % poly.size()];
      if (inside(p)) next.push_back(p);
      // An edge that crosses the bound adds the crossing point. Its ends then differ along this
      // axis, so the division is never by zero. From 0 to 4 with the bound at 1, f is 0.25.
      if (inside(p) != inside(q)) {
        const double f = (bound - p[size_t(axis)]) / (q[size_t(axis)] - p[size_t(axis)]);
        next.push_back({p[0] + f * (q[0] - p[0]), p[1] + f * (q[1] - p[1])});
      }
    }
    poly = std::move(next);
  };
  clip(0, x, false);
  clip(0, x + 1, true);
  clip(1, y, false);
  clip(1, y + 1, true);
  // The cross products sum to twice the signed area; the absolute value makes the winding of the
  // triangle irrelevant.
  double area = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const auto& p = poly[i];
    const auto& q = poly[(i + 1) % poly.size()];
    area += p[0] * q[1] - q[0] * p[1];
  }
  return std::fabs(area) / 2;
}

// Checks (a) to (c) of a plane over a raster with holes, under a true-scale law of 1 per unit.
void CheckHoles(const Raster& r, const simplify::Output& out, double bound) {
  const int32_t w = r.width, h = r.rows;
  const auto hole = [&](int32_t c, int32_t n) { return std::isnan(r.At(c, n)); };
  // Takes the lower left pixel of a cell, so c must stay below w - 1 and n below h - 1. A single
  // hole away from the rim drops the four cells around it.
  const auto kept = [&](int32_t c, int32_t n) {
    return !hole(c, n) && !hole(c + 1, n) && !hole(c, n + 1) && !hole(c + 1, n + 1);
  };
  EXPECT_TRUE(out.holes);
  EXPECT_TRUE(out.rim.empty());
  const size_t vertices = out.fullIndex.size();
  std::vector<int32_t> col(vertices), row(vertices);
  for (size_t i = 0; i < vertices; ++i) {
    col[i] = int32_t(out.fullIndex[i] / uint32_t(h));
    row[i] = int32_t(out.fullIndex[i] % uint32_t(h));
    EXPECT_FALSE(hole(col[i], row[i])) << "vertex on a hole at " << col[i] << ", " << row[i];
  }
  std::vector<char> used(vertices, 0);
  // One sum per cell, which is one fewer than the pixels in each direction: 37 x 31 pixels give 36
  // x 30 cells.
  std::vector<double> area(size_t(w - 1) * size_t(h - 1), 0.0);
  // Per finite pixel, its worst error under a triangle that holds it (-1: none holds it).
  std::vector<double> worst(size_t(w) * size_t(h), -1.0);
  for (size_t t = 0; t + 2 < out.triangles.size(); t += 3) {
    const uint32_t v[3] = {out.triangles[t], out.triangles[t + 1], out.triangles[t + 2]};
    double tri[3][2];
    double z[3];
    for (int k = 0; k < 3; ++k) {
      // Guards the indexing of used, col, row and the vertices just below.
      ASSERT_LT(v[k], vertices);
      used[v[k]] = 1;
      tri[k][0] = col[v[k]];
      tri[k][1] = row[v[k]];
      z[k] = out.vertices[3 * v[k] + 2];
    }
    const int32_t c0 = int32_t(std::min({tri[0][0], tri[1][0], tri[2][0]}));
    const int32_t c1 = int32_t(std::max({tri[0][0], tri[1][0], tri[2][0]}));
    const int32_t n0 = int32_t(std::min({tri[0][1], tri[1][1], tri[2][1]}));
    const int32_t n1 = int32_t(std::max({tri[0][1], tri[1][1], tri[2][1]}));
    // Cells stop before the far corner while the pixel loop further down includes it: corners at
    // columns 3 and 5 span cells 3 and 4 but pixels 3, 4 and 5.
    for (int32_t n = n0; n < n1; ++n) {
      for (int32_t c = c0; c < c1; ++c)
        area[size_t(n) * size_t(w - 1) + size_t(c)] += AreaInCell(tri, c, n);
    }
    // Barycentric interpolation at every pixel the triangle holds.
    const double det = (tri[1][0] - tri[0][0]) * (tri[2][1] - tri[0][1]) -
                       (tri[2][0] - tri[0][0]) * (tri[1][1] - tri[0][1]);
    // det is twice the signed area. It must not be zero, both because a flat triangle is an error
    // and because the weights are divided by it; either sign works.
    ASSERT_GT(std::fabs(det), 0);
    for (int32_t n = n0; n <= n1; ++n) {
      for (int32_t c = c0; c <= c1; ++c) {
        // l1 and l2 are the weights of corners 1 and 2, and corner 0 has the rest. For corners
        // (0,0), (4,0), (0,2), det is 8, and pixel (1,1) gets l1 = 2 / 8 = 0.25 and l2 = 4 / 8 =
        // 0.5.
        const double l1 = ((c - tri[0][0]) * (tri[2][1] - tri[0][1]) -
                           (tri[2][0] - tri[0][0]) * (n - tri[0][1])) /
                          det;
        const double l2 = ((tri[1][0] - tri[0][0]) * (n - tri[0][1]) -
                           (c - tri[0][0]) * (tri[1][1] - tri[0][1])) /
                          det;
        // The small tolerance keeps pixels on an edge or corner in spite of rounding, so a pixel
        // shared by several triangles is measured under each of them and the worst error stays.
        if (l1 < -1e-12 || l2 < -1e-12 || l1 + l2 > 1 + 1e-12) continue;
        EXPECT_FALSE(hole(c, n)) << "a kept triangle holds the hole at " << c << ", " << n;
        if (hole(c, n)) continue;
        const double fit = z[0] + l1 * (z[1] - z[0]) + l2 * (z[2] - z[0]);
        double& e = worst[size_t(n) * size_t(w) + size_t(c)];
        e = std::max(e, std::fabs(double(r.At(c, n)) - fit));
      }
    }
  }
  for (size_t i = 0; i < vertices; ++i) EXPECT_TRUE(used[i]) << "vertex " << i << " unused";
  for (int32_t n = 0; n + 1 < h; ++n) {
    for (int32_t c = 0; c + 1 < w; ++c) {
      // A sum below 1 in a kept cell is a gap and one above it an overlap; a dropped cell must
      // have no area at all. The tolerance covers rounding in the clipping.
      EXPECT_NEAR(area[size_t(n) * size_t(w - 1) + size_t(c)], kept(c, n) ? 1.0 : 0.0, 1e-9)
          << "cell " << c << ", " << n;
    }
  }
  for (int32_t n = 0; n < h; ++n) {
    for (int32_t c = 0; c < w; ++c) {
      if (hole(c, n)) continue;
      const double e = worst[size_t(n) * size_t(w) + size_t(c)];
      // Still -1 if no triangle reached the pixel. The hole patterns must therefore leave each
      // pixel with a value at least one kept cell.
      EXPECT_GE(e, 0) << "no triangle holds " << c << ", " << n;
      // The simplifier measures against the float vertices in the grid's own x and y; a little
      // slack for that rounding.
      EXPECT_LE(e, bound * 1.0001 + 1e-5) << "at " << c << ", " << n;
    }
  }
}

TEST(SimplifyValues, HolesAreLeftOutAndTheBoundHoldsAtEveryPixelWithAValue) {
  const int32_t w = 37, h = 31;
  struct Pattern {
    const char* label;
    std::function<bool(int32_t c, int32_t m)> hole;  // memory column, row
  };
  // The numbers depend on the 37 x 31 size: column 36 and row 30 are the last ones, so another
  // size would move those holes off the rim.
  const Pattern patterns[] = {
      {"one pixel in the middle", [](int32_t c, int32_t m) { return c == 18 && m == 15; }},
      {"touching the rim and a corner",
       [](int32_t c, int32_t m) {
         return (c == 0 && m == 0) || (c == 36 && m >= 10 && m <= 13) || (m == 30 && c == 20);
       }},
      {"a diagonal line", [](int32_t c, int32_t m) { return c == m + 3 && c >= 5 && c <= 25; }},
      {"two holes one pixel apart, a row offset",
       [](int32_t c, int32_t m) { return (c == 10 && m == 12) || (c == 12 && m == 13); }},
      {"corners touching",
       [](int32_t c, int32_t m) { return (c == 9 && m == 9) || (c == 10 && m == 10); }},
      {"a big lake",
       [](int32_t c, int32_t m) { return (c - 17) * (c - 17) + (m - 14) * (m - 14) <= 64; }},
      {"across tile borders",
       [](int32_t c, int32_t m) {
         return (c >= 13 && c <= 15 && m >= 6 && m <= 24) || (m == 14 && c >= 4 && c <= 30);
       }},
  };
  struct Bound {
    const char* label;
    double maxError;
    uint64_t maxTriangles;
    int32_t tileSide;
  };
  // The limit of 100000 cannot bind: the 1080 cells hold at most 2160 triangles with corners on
  // pixels, since none has less than half a cell of area. The error bound must therefore still
  // hold.
  const Bound bounds[] = {
      {"every pixel", 0, 0, 0},
      {"every pixel, small tiles", 0, 0, 7},
      {"loose, small tiles", 0.05, 0, 7},
      {"loose, one tile", 0.05, 0, 0},
      {"loose, a triangle limit", 0.05, 100000, 0},
  };
  for (const Pattern& p : patterns) {
    SCOPED_TRACE(p.label);
    for (bool topDown : {false, true}) {
      const Raster r = MakeRaster(w, h, topDown, [&](int32_t c, int32_t m) {
        // The row is turned for the hole but not for the terrain, so holes keep their place in the
        // mesh under both row orders. With 31 rows, a hole at row 30 is at memory row 0 when
        // top-down.
        return p.hole(c, topDown ? h - 1 - m : m) ? kNaN : Terrain(c, m);
      });
      for (const Bound& b : bounds) {
        SCOPED_TRACE(std::string(b.label) + (topDown ? ", top-down" : ""));
        simplify::Input input = TrueScale(r, 1.0);
        input.maxError = b.maxError;
        input.maxTriangles = b.maxTriangles;
        input.tileSide = b.tileSide;
        simplify::Output one;
        std::string reason;
        ASSERT_TRUE(simplify::Simplify(input, &one, &reason)) << reason;
        const double range = input.valueHigh - input.valueLow;
        // maxError is a fraction of the value range, while CheckHoles wants the raster's units:
        // 0.05 over a range of 20 allows an error of 1. A bound of 0 still needs a little room for
        // rounding.
        CheckHoles(r, one, b.maxError > 0 ? b.maxError * range : 1e-6);
        EXPECT_LE(one.largestError, b.maxError > 0 ? b.maxError : 1e-6);
        // The result must not depend on the number of threads, so each run is compared exactly
        // with the single-threaded one.
        for (unsigned threads : {3u, 4u, 15u}) {
          SCOPED_TRACE(std::to_string(threads) + " threads");
          input.threads = threads;
          simplify::Output many;
          ASSERT_TRUE(simplify::Simplify(input, &many, &reason)) << reason;
          ExpectSameBytes(one, many);
        }
      }
    }
  }
}

TEST(SimplifyValues, RastersThatCannotBeSimplifiedAreRefused) {
  const int32_t w = 12, h = 10;
  struct Case {
    const char* label;
    int32_t type;
    std::function<bool(int32_t c, int32_t m)> hole;
    const char* reason;
  };
  // In the case with holes at columns 5 and 7 of row 4, pixel (6, 4) has a value, but each of its
  // four cells includes one of those holes. In the checkerboard, each cell has two holes.
  const Case cases[] = {
      {"a hole in a cylinder", kCylinder, [](int32_t c, int32_t m) { return c == 5 && m == 5; },
       "the cylinder needs a value at every pixel"},
      {"a hole in a sphere", kSphere, [](int32_t c, int32_t m) { return c == 0 && m == 9; },
       "the sphere needs a value at every pixel"},
      {"no whole cell", kPlane, [](int32_t c, int32_t m) { return (c + m) % 2 == 1; },
       "no 2 x 2 cell of the raster has a value at every corner"},
      {"nothing but holes", kPlane, [](int32_t, int32_t) { return true; },
       "no 2 x 2 cell of the raster has a value at every corner"},
      {"one pixel between two holes in a row", kPlane,
       [](int32_t c, int32_t m) { return m == 4 && (c == 5 || c == 7); },
       "a pixel of the raster with a value is a corner of no 2 x 2 cell with a value at every "
       "corner"},
      {"a lone pixel with a value", kPlane,
       [](int32_t c, int32_t m) {
         return c >= 4 && c <= 8 && m >= 3 && m <= 7 && !(c == 6 && m == 5);
       },
       "a pixel of the raster with a value is a corner of no 2 x 2 cell with a value at every "
       "corner"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const Raster r = MakeRaster(w, h, false, [&](int32_t c, int32_t m) {
      return k.hole(c, m) ? kNaN : float(100 + c * m);
    });
    simplify::Input input = TrueScale(r, 0);
    // Replaces the plane that TrueScale sets, as the cylinder and sphere cases need.
    input.type = k.type;
    input.maxError = 0.01;
    simplify::Output out;
    std::string reason;
    EXPECT_FALSE(simplify::Simplify(input, &out, &reason));
    EXPECT_EQ(out.failure, simplify::Failure::kUnusable);
    // The whole text is compared, so a change to the wording of a refusal must be made here too.
    EXPECT_EQ(reason, k.reason);
  }
}

// The tool's adapter hands a raster and its law through: a grid without pixels, holes left out.
TEST(SimplifyValues, TheToolsAdapterPassesTheRasterAndItsLawThrough) {
  // The hole is a disc of radius 3 about the centre pixel (10, 8), so it looks the same in either
  // row order, but the terrain does not: a lost topDown flag would show up in the heights.
  const Raster r = MakeRaster(21, 17, true, [](int32_t c, int32_t m) {
    return (c - 10) * (c - 10) + (m - 8) * (m - 8) <= 9 ? kNaN : Terrain(c, m);
  });
  PixelGrid grid{};
  grid.width = r.width;
  grid.rows = r.rows;
  // Set apart from the raster's own flag and must agree with it, since At turns the rows by the
  // raster's flag.
  grid.topDown = 1;
  struct Case {
    const char* label;
    double perUnit;
  };
  for (const Case& k : {Case{"metres", 1.0}, Case{"feet", 0.3048}}) {
    SCOPED_TRACE(k.label);
    SimplifyRequest request{.grid = &grid, .type = kPlane, .maxError = 0.01, .maxTriangles = 0};
    request.values = r.values.data();
    request.perUnit = k.perUnit;
    // These limits are wider than the terrain, which stays within -14.75 and 8.75, so they are a
    // given range and not the exact extremes.
    request.valueLow = -15;
    request.valueHigh = 10;
    request.threads = 2;
    SimplifiedMesh mesh;
    std::string message;
    ASSERT_TRUE(SimplifyGrid(request, &mesh, &message)) << message;
    EXPECT_TRUE(mesh.rim.empty());
    // The loop reads one polyhedron vertex per fullIndex entry, so the counts must match before it
    // starts.
    ASSERT_EQ(mesh.fullIndex.size(), mesh.polyhedron->vertexCount);
    for (size_t i = 0; i < mesh.fullIndex.size(); ++i) {
      const int32_t c = int32_t(mesh.fullIndex[i] / uint32_t(r.rows));
      const int32_t n = int32_t(mesh.fullIndex[i] % uint32_t(r.rows));
      EXPECT_EQ(Bits(mesh.polyhedron->vertices[i].z), Bits(float(double(r.At(c, n)) * k.perUnit)));
    }
    EXPECT_LE(mesh.largestError, 0.01);
  }
}

}  // namespace
