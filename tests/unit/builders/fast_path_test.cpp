// The fast displacement loops against the plain ones, bit for bit, on inputs chosen to reach every
// path: quads and the odd vertices after them, vertices on the axis or at the origin inside a quad,
// radii that fall exactly between two floats (where the shortcut must give way to the exact
// formula), huge, tiny, infinite and NaN coordinates, both storage orders, and planes that cross
// the tiles' edges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "builders/displace.h"
#include "builders/plain_displace.h"
#include "tests/unit/builders/test_grid.h"

namespace {

struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

// The first vertex whose bits differ, or -1. Two NaNs count as equal: which NaN an addition of two
// NaNs gives (the poles' sums) follows the order the compiler picks for the operands, not the rule.
int64_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (Bits(a[i]) != Bits(b[i]) && !(std::isnan(a[i]) && std::isnan(b[i]))) return int64_t(i / 3);
  }
  return -1;
}

using Fast = void (*)(const PixelGrid&, float*, DisplaceProgress);
using Plain = void (*)(const PixelGrid&, float*);

struct Kind {
  const char* name;
  Fast fast;
  Plain plain;
  uint64_t (*count)(int32_t, int32_t);
};

const Kind kKinds[] = {
    {"plane", DisplacePlane, plain::DisplacePlane, PlaneVertexCount},
    {"cylinder", DisplaceCylinder, plain::DisplaceCylinder, CylinderVertexCount},
    {"sphere", DisplaceSphere, plain::DisplaceSphere, SphereVertexCount},
};

// Runs both loops on copies of `start` and expects the same bits, the sentinel after the array
// untouched by the fast one.
void ExpectSameBits(const Kind& kind, const PixelGrid& grid, const std::vector<float>& start) {
  std::vector<float> plain = start;
  kind.plain(grid, plain.data());
  std::vector<float> fast = start;
  fast.push_back(FromBits(TestVertices::kSentinelBits));
  kind.fast(grid, fast.data(), {});
  EXPECT_EQ(Bits(fast.back()), TestVertices::kSentinelBits) << "wrote past the vertex array";
  fast.pop_back();
  const int64_t at = FirstDifference(fast, plain);
  EXPECT_EQ(at, -1) << "vertex " << at << ": fast (" << fast[size_t(3 * at)] << ", "
                    << fast[size_t(3 * at + 1)] << ", " << fast[size_t(3 * at + 2)] << ") plain ("
                    << plain[size_t(3 * at)] << ", " << plain[size_t(3 * at + 1)] << ", "
                    << plain[size_t(3 * at + 2)] << ")";
}

// Vertices where the stand-in host would put them: on rings around z (and on the unit sphere).
std::vector<float> HostLikeStart(int32_t width, int32_t rows, uint64_t count) {
  std::vector<float> v(size_t(3 * count));
  for (uint64_t k = 0; k < count; ++k) {
    const double a = 2 * std::numbers::pi * double(k % uint64_t(width)) / width;
    const double polar = std::numbers::pi * double(k / uint64_t(width) + 1) / (rows + 2);
    v[3 * k] = float(std::sin(polar) * std::cos(a));
    v[3 * k + 1] = float(std::sin(polar) * std::sin(a));
    v[3 * k + 2] = float(std::cos(polar));
  }
  return v;
}

// Coordinates from a pool of awkward values: zeros of both signs, axis-aligned and diagonal
// vertices, denormals, values near the float limits, infinities and NaN.
std::vector<float> AwkwardStart(uint64_t count, uint32_t seed) {
  const float pool[] = {0.0f,
                        -0.0f,
                        1.0f,
                        -1.0f,
                        0.5f,
                        -3.0f,
                        0.70710677f,
                        std::numeric_limits<float>::denorm_min(),
                        -1e-40f,
                        1e-30f,
                        3e38f,
                        -3e38f,
                        std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN(),
                        1234.5f,
                        -1e-7f};
  Lcg random{seed};
  std::vector<float> v(size_t(3 * count));
  for (float& f : v) {
    const uint32_t r = random.Next();
    f = (r % 4 == 0) ? pool[(r >> 4) % std::size(pool)] : float(int32_t(r % 4001) - 2000) / 512.0f;
  }
  return v;
}

TEST(FastDisplacement, MatchesThePlainLoopsOnHostLikeVerticesOfManySizes) {
  for (const Kind& kind : kKinds) {
    for (int32_t width = 3; width <= 13; ++width) {
      for (int32_t rows : {3, 4, 7}) {
        for (bool topDown : {false, true}) {
          SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(width) + "x" +
                       std::to_string(rows) + (topDown ? " top-down" : ""));
          Lcg pixels{uint32_t(width * 131 + rows)};
          TestGrid t(width, rows, topDown, [&](int32_t, int32_t) {
            const uint32_t r = pixels.Next();
            return Bgr{uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16)};
          });
          ExpectSameBits(kind, t.grid, HostLikeStart(width, rows, kind.count(width, rows)));
        }
      }
    }
  }
}

TEST(FastDisplacement, MatchesThePlainLoopsOnAwkwardCoordinates) {
  for (const Kind& kind : kKinds) {
    for (int32_t width : {4, 7, 16, 33}) {
      SCOPED_TRACE(std::string(kind.name) + " width " + std::to_string(width));
      Lcg pixels{uint32_t(width)};
      TestGrid t(width, 9, false,
                 [&](int32_t, int32_t) { return OfBrightness(int32_t(pixels.Next() % 766)); });
      for (uint32_t seed = 1; seed <= 20; ++seed) {
        ExpectSameBits(kind, t.grid, AwkwardStart(kind.count(width, 9), seed));
      }
    }
  }
}

// Brightnesses 3 * 2^k - 1 give radii (b + 1) * K that lie exactly halfway between two floats; on
// axis-aligned vertices the exact result then sits on a rounding boundary.
TEST(FastDisplacement, MatchesThePlainLoopsWhereTheRadiusLiesBetweenTwoFloats) {
  const int32_t ties[] = {2, 5, 11, 23, 47, 95, 191, 383};
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    int32_t i = 0;
    TestGrid t(16, 8, false, [&](int32_t, int32_t) { return OfBrightness(ties[i++ % 8]); });
    const uint64_t count = kind.count(16, 8);
    std::vector<float> start(size_t(3 * count));
    const float axes[][3] = {{1, 0, 0},     {0, -2, 0}, {0, 0, 4},
                             {-0.5f, 0, 0}, {3, 4, 0},  {0, -3, 4}};
    for (uint64_t k = 0; k < count; ++k) {
      for (int a = 0; a < 3; ++a) start[3 * k + a] = axes[k % 6][a];
    }
    ExpectSameBits(kind, t.grid, start);
  }
}

TEST(FastDisplacement, PlanesAcrossTileEdgesMatchThePlainLoop) {
  struct Row {
    const char* label;
    int32_t width, rows;
  } rows[] = {
      {"one tile column and a bit", 17, 40},
      {"rows past one tile", 5, 1030},
      {"both", 35, 2051},
  };
  for (const Row& row : rows) {
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(std::string(row.label) + (topDown ? " top-down" : ""));
      TestGrid t(row.width, row.rows, topDown,
                 [](int32_t c, int32_t n) { return OfBrightness((c * 37 + n * 11) % 766); });
      ExpectSameBits(kKinds[0], t.grid, AwkwardStart(PlaneVertexCount(row.width, row.rows), 7));
    }
  }
}

}  // namespace
