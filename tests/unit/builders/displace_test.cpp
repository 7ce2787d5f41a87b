// The three displacements over vertex arrays built in the test, compared by bit pattern.
#include "builders/displace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "builders/sampling.h"
#include "tests/unit/builders/test_grid.h"

namespace {

// Expected values are bit patterns because == treats +0 and -0 as equal, and the sign of zero is
// part of what these tests fix. kMinusK is kK with the sign bit set.
constexpr uint32_t kPlusZero = 0x00000000u;
constexpr uint32_t kOne = 0x3F800000u;
constexpr uint32_t kK = 0x3AAB1CBEu;  // the radius scale
constexpr uint32_t kMinusK = 0xBAAB1CBEu;

// Both ignore the position, so they can serve as the pixel function of a uniform picture:
// brightness 765 for White and 0 for Black, the two ends of the range.
Bgr White(int32_t, int32_t) { return {255, 255, 255}; }
Bgr Black(int32_t, int32_t) { return {0, 0, 0}; }

// x and y that no builder computes, distinct per vertex, and a z that the plane must overwrite.
void FillPlaneStart(TestVertices& v) {
  for (int64_t k = 0; k < v.count; ++k) {
    v.x(k) = 0.25f + float(k);
    v.y(k) = -0.5f - float(k);
    v.z(k) = 7.0f;
  }
}

// Rings of W around the z axis at heights n, starting at angle `phase` so that no vertex sits on an
// axis unless asked.
void FillCylinderStart(TestVertices& v, int32_t width, int32_t rows, double phase = 0.3) {
  for (int32_t n = 0; n < rows; ++n) {
    for (int32_t c = 0; c < width; ++c) {
      const double a = phase + 2 * std::numbers::pi * c / width;
      // Cylinder vertices run ring by ring, so position c of ring n is n * width + c. The plane's
      // run column by column; the two index formulas must not be mixed.
      const int64_t k = int64_t(n) * width + c;
      v.x(k) = float(std::cos(a));
      v.y(k) = float(std::sin(a));
      v.z(k) = float(n) - 1.5f;
    }
  }
}

// Poles on the z axis, then H rings of W on a unit sphere, ring 0 nearest pole 0.
void FillSphereStart(TestVertices& v, int32_t width, int32_t rows) {
  // The poles take indices 0 and 1, which is why ring vertices throughout the sphere tests start
  // at 2.
  v.x(0) = 0.0f, v.y(0) = 0.0f, v.z(0) = 1.0f;
  v.x(1) = 0.0f, v.y(1) = 0.0f, v.z(1) = -1.0f;
  for (int32_t n = 0; n < rows; ++n) {
    // Dividing by rows + 1 keeps every ring off the poles: three rows give polar angles of 45, 90
    // and 135 degrees.
    const double polar = std::numbers::pi * (n + 1) / (rows + 1);
    for (int32_t c = 0; c < width; ++c) {
      const double a = 0.2 + 2 * std::numbers::pi * c / width;
      const int64_t k = 2 + int64_t(n) * width + c;
      v.x(k) = float(std::sin(polar) * std::cos(a));
      v.y(k) = float(std::sin(polar) * std::sin(a));
      v.z(k) = float(std::cos(polar));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Plane

TEST(DisplacePlane, HeightIsTheNearestFloatToBrightnessTimesScale) {
  // Brightness is the sum of the three channels, 0 to 765. For white the product exceeds 1 by
  // about 2.9e-8, less than half the float spacing above 1 (about 6e-8), so the nearest float is
  // exactly 1.
  struct Row {
    const char* label;
    int32_t brightness;
    uint32_t expected;
  } rows[] = {
      {"black", 0, kPlusZero},   {"one", 1, 0x3AAB5601u},  // the scale itself
      {"60", 60, 0x3DA0A0A1u},                             // 0.0784313753
      {"255", 255, 0x3EAAAAABu},                           // 0.333333343
      {"764", 764, 0x3F7FAA55u},                           // 0.9986928105
      {"white", 765, kOne},                                // 1.0000000294 rounds to 1
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    for (bool topDown : {false, true}) {
      TestGrid t(4, 3, topDown, [&](int32_t, int32_t) { return OfBrightness(row.brightness); });
      TestVertices v(int64_t(PlaneVertexCount(4, 3)));
      FillPlaneStart(v);
      DisplacePlane(t.grid, v.data());
      // The loop runs over the interior twins too, 14 vertices for 4x3 rather than the 12 of the
      // grid, so a twin left at the starting height of 7 fails.
      for (int64_t k = 0; k < v.count; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Bits(v.z(k)), row.expected);
      }
      EXPECT_TRUE(v.SentinelIntact());
    }
  }
}

TEST(DisplacePlane, KeepsXAndY) {
  TestGrid t(5, 4, false, [](int32_t c, int32_t r) { return OfBrightness(37 * c + 101 * r); });
  TestVertices v(int64_t(PlaneVertexCount(5, 4)));
  FillPlaneStart(v);
  DisplacePlane(t.grid, v.data());
  // The starting values are exact in binary at these small indices, so computing them again gives
  // the same bits and no copy of the array is needed.
  for (int64_t k = 0; k < v.count; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(Bits(v.x(k)), Bits(0.25f + float(k)));
    EXPECT_EQ(Bits(v.y(k)), Bits(-0.5f - float(k)));
  }
}

// Grid vertex c*H + n takes picture column c, row n from the bottom; each interior position has one
// twin after the grid, in column order, at exactly its grid vertex's height.
TEST(DisplacePlane, GridColumnByColumnThenInteriorTwins) {
  // A twin's index is W*H + (column - 1) * (H - 2) + (meshRow - 1). In the 5x4 picture, column 3
  // and mesh row 1 give 20 + 2*2 + 0 = 24.
  struct Twin {
    int64_t vertex;
    int32_t column, meshRow;
  };
  struct Row {
    const char* label;
    int32_t width, rows;
    int64_t vertexCount;
    std::vector<Twin> twins;
  } rows[] = {
      {"3x3", 3, 3, 10, {{9, 1, 1}}},
      {"4x3", 4, 3, 14, {{12, 1, 1}, {13, 2, 1}}},
      {"3x5", 3, 5, 18, {{15, 1, 1}, {16, 1, 2}, {17, 1, 3}}},
      {"5x4", 5, 4, 26, {{20, 1, 1}, {21, 1, 2}, {22, 2, 1}, {23, 2, 2}, {24, 3, 1}, {25, 3, 2}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_EQ(int64_t(PlaneVertexCount(row.width, row.rows)), row.vertexCount);
    // Every picture position its own brightness: 1 + column * 40 + row from the bottom.
    const int32_t h = row.rows;
    // The values stay distinct while a picture has at most 40 rows, so swapped indices show up:
    // column 1, row 2 is 43, while column 2, row 1 is 82.
    auto brightness = [&](int32_t c, int32_t fromBottom) { return 1 + 40 * c + fromBottom; };
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
      TestGrid t(row.width, h, topDown, [&](int32_t c, int32_t fromTop) {
        // TestGrid asks for rows counted from the top, while mesh rows count from the bottom; with
        // three rows, fromTop 2 becomes row 0.
        return OfBrightness(brightness(c, h - 1 - fromTop));
      });
      TestVertices v(row.vertexCount);
      FillPlaneStart(v);
      DisplacePlane(t.grid, v.data());
      for (int32_t c = 0; c < row.width; ++c) {
        for (int32_t n = 0; n < h; ++n) {
          SCOPED_TRACE(testing::Message() << "grid (" << c << "," << n << ")");
          // The product is formed in double and rounded to float once. Rounding at another point
          // could change the last bit, and the comparison allows no tolerance.
          EXPECT_EQ(Bits(v.z(int64_t(c) * h + n)),
                    Bits(float(brightness(c, n) * double(kHeightScale))));
        }
      }
      // Makes sure the hand-written twin list accounts for every vertex after the grid, so that
      // none goes unchecked.
      ASSERT_EQ(int64_t(row.twins.size()), row.vertexCount - row.width * h);
      // Each twin is held to two things: the same bits as its grid vertex, so that the surfaces
      // meet without a crack, and the height its own picture position calls for.
      for (const Twin& twin : row.twins) {
        SCOPED_TRACE(testing::Message() << "twin " << twin.vertex);
        EXPECT_EQ(Bits(v.z(twin.vertex)), Bits(v.z(int64_t(twin.column) * h + twin.meshRow)));
        EXPECT_EQ(Bits(v.z(twin.vertex)),
                  Bits(float(brightness(twin.column, twin.meshRow) * double(kHeightScale))));
      }
      EXPECT_TRUE(v.SentinelIntact());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Cylinder

// One vertex of a 3x3 cylinder moved, the other eight on an ordinary ring.
struct CylinderCase {
  const char* label;
  float x, y;
  Bgr pixel;
  uint32_t expectedX, expectedY;
};

TEST(DisplaceCylinder, NamedVertices) {
  // The new radius is (brightness + 1) times the radius scale, so black lands at kK instead of
  // collapsing onto the axis, and white reaches 1. The old distance counts for nothing: (0,3)
  // under white is pulled in to (0,1). A zero coordinate comes out as +0 even when it went in as
  // -0.
  const CylinderCase cases[] = {
      {"(1,0) white", 1.0f, 0.0f, {255, 255, 255}, kOne, kPlusZero},
      {"(-1,0) black", -1.0f, 0.0f, {0, 0, 0}, kMinusK, kPlusZero},
      {"(0,-1) black", 0.0f, -1.0f, {0, 0, 0}, kPlusZero, kMinusK},
      {"(-0,-1) black", -0.0f, -1.0f, {0, 0, 0}, kPlusZero, kMinusK},
      {"(-1,-0) black", -1.0f, -0.0f, {0, 0, 0}, kMinusK, kPlusZero},
      {"(0,3) white", 0.0f, 3.0f, {255, 255, 255}, kPlusZero, kOne},
      {"(0.6,-0.8) black",
       0.6f,
       -0.8f,
       {0, 0, 0},
       Bits(float(0.6 * double(FromBits(kK)))),
       0x80000000u | Bits(float(0.8 * double(FromBits(kK))))},
  };
  for (const CylinderCase& row : cases) {
    SCOPED_TRACE(row.label);
    // The vertex is position 1 of ring 0, which samples the bottom row's pixel 1.
    TestGrid t(3, 3, false, [&](int32_t c, int32_t fromTop) {
      // The other pixels are a mid grey, so a vertex that samples the wrong pixel gets a radius
      // matching neither black nor white.
      return (c == 1 && fromTop == 2) ? row.pixel : Bgr{90, 90, 90};
    });
    TestVertices v(9);
    FillCylinderStart(v, 3, 3);
    v.x(1) = row.x;
    v.y(1) = row.y;
    v.z(1) = 0.125f;
    DisplaceCylinder(t.grid, v.data());
    EXPECT_EQ(Bits(v.x(1)), row.expectedX);
    EXPECT_EQ(Bits(v.y(1)), row.expectedY);
    EXPECT_EQ(Bits(v.z(1)), Bits(0.125f));
    EXPECT_TRUE(v.SentinelIntact());
  }
}

// Over many directions and brightnesses: signs follow the old coordinates (0 gives +0), the
// direction is kept, the distance from the axis is r, z is untouched.
TEST(DisplaceCylinder, KeepsDirectionAndHeightAndSetsTheRadius) {
  const int32_t w = 24, h = 5;
  TestGrid t(w, h, false,
             [](int32_t c, int32_t r) { return OfBrightness((c * 97 + r * 211) % 766); });
  TestVertices v(w * h);
  for (int32_t n = 0; n < h; ++n) {
    // One starting distance per ring, so the array needs as many entries as h. At 1e-20 the
    // squared length is about 1e-40, below the smallest normal float, so a length computed in
    // single precision would lose its accuracy there.
    const double scale[] = {1.0, 1e-20, 3.5e10, 0.75, 1e-3};
    for (int32_t c = 0; c < w; ++c) {
      const double a = 2 * std::numbers::pi * c / w;  // includes the four axis directions
      const int64_t k = int64_t(n) * w + c;
      v.x(k) = float(scale[n] * std::cos(a));
      v.y(k) = float(scale[n] * std::sin(a));
      v.z(k) = float(n * 0.37 - 2);
    }
  }
  // The displacement works in place, so the old coordinates have to be copied before the call.
  const TestVertices before = v;
  DisplaceCylinder(t.grid, v.data());
  for (int32_t n = 0; n < h; ++n) {
    for (int32_t c = 0; c < w; ++c) {
      const int64_t k = int64_t(n) * w + c;
      SCOPED_TRACE(testing::Message() << "ring " << n << " position " << c);
      // xyz stores three consecutive floats per vertex, so old[0] to old[2] are the x, y and z
      // that vertex k had before the call.
      const float* old = before.xyz.data() + 3 * k;
      const double x0 = old[0], y0 = old[1], x1 = v.x(k), y1 = v.y(k);
      // BottomUpRow turns ring n into the stored row, because ring 0 belongs to the bottom of the
      // picture.
      const double r =
          (PixelBrightness(t.grid, BottomUpRow(t.grid, n), c) + 1) * double(kRadiusScale);
      EXPECT_EQ(x1 < 0, x0 < 0);
      EXPECT_EQ(y1 < 0, y0 < 0);
      if (x0 == 0) {
        EXPECT_EQ(Bits(v.x(k)), kPlusZero);
      }
      if (y0 == 0) {
        EXPECT_EQ(Bits(v.y(k)), kPlusZero);
      }
      EXPECT_NEAR(std::hypot(x1, y1), r, r * 1e-6);
      // A zero cross product means the old and new directions lie on one line, and the positive
      // dot product below rules out the opposite side. The tolerance scales with both lengths
      // because the old ones range from 1e-20 to 3.5e10.
      EXPECT_NEAR(x0 * y1 - y0 * x1, 0.0, std::hypot(x0, y0) * r * 1e-6);  // parallel
      EXPECT_GT(x0 * x1 + y0 * y1, 0.0);                                   // not reversed
      EXPECT_EQ(Bits(v.z(k)), Bits(old[2]));
    }
  }
  EXPECT_TRUE(v.SentinelIntact());
}

TEST(DisplaceCylinder, RingZeroIsTheBottomRowInBothStorageOrders) {
  auto pixel = [](int32_t c, int32_t fromTop) {
    // The bottom row is white and the others hold 0, 100 and 200. A ring 0 read from another row
    // would get at most 201 steps of the radius scale instead of 766, and vertex 3, the first of
    // ring 1, is black and gets one step.
    return OfBrightness(fromTop == 3 ? 765 : 100 * c);
  };
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    TestGrid t(3, 4, topDown, pixel);
    TestVertices v(12);
    FillCylinderStart(v, 3, 4);
    DisplaceCylinder(t.grid, v.data());
    for (int64_t k = 0; k < 3; ++k) EXPECT_NEAR(std::hypot(v.x(k), v.y(k)), 1.0, 1e-6);
    EXPECT_NEAR(std::hypot(v.x(3), v.y(3)), double(kRadiusScale), 1e-9);
  }
}

TEST(DisplaceCylinder, SameMeshFromBottomUpAndTopDownFiles) {
  auto pixel = [](int32_t c, int32_t r) {
    return Bgr{uint8_t(c * 31 + r), uint8_t(r * 17), uint8_t(c ^ r)};
  };
  TestGrid up(7, 5, false, pixel), down(7, 5, true, pixel);
  TestVertices a(35), b(35);
  FillCylinderStart(a, 7, 5);
  FillCylinderStart(b, 7, 5);
  DisplaceCylinder(up.grid, a.data());
  DisplaceCylinder(down.grid, b.data());
  // Both meshes start from identical vertices and show the same picture, so the storage order is
  // the sole difference and must not change a single bit.
  for (size_t i = 0; i < a.xyz.size(); ++i) EXPECT_EQ(Bits(a.xyz[i]), Bits(b.xyz[i])) << i;
}

// A vertex on the axis has no direction to scale along, and normalising it would divide by zero.
// It is therefore left as it was, including the sign of a -0, whereas a zero coordinate of a
// vertex off the axis becomes +0.
TEST(DisplaceCylinder, VertexOnTheAxisKeepsItsPosition) {
  struct Row {
    const char* label;
    float x, y;
  } rows[] = {{"+0,+0", 0.0f, 0.0f}, {"-0,+0", -0.0f, 0.0f}, {"-0,-0", -0.0f, -0.0f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TestGrid t(3, 3, false, White);
    TestVertices v(9);
    FillCylinderStart(v, 3, 3);
    v.x(4) = row.x;
    v.y(4) = row.y;
    v.z(4) = 0.5f;
    DisplaceCylinder(t.grid, v.data());
    EXPECT_EQ(Bits(v.x(4)), Bits(row.x));
    EXPECT_EQ(Bits(v.y(4)), Bits(row.y));
    EXPECT_EQ(Bits(v.z(4)), Bits(0.5f));
    EXPECT_NEAR(std::hypot(v.x(3), v.y(3)), 1.0, 1e-6);  // its neighbours are still moved
  }
}

// ---------------------------------------------------------------------------------------------
// Sphere

double Distance(TestVertices& v, int64_t k) {
  // Each product is taken in double, so the measurement adds no single-precision rounding of its
  // own to the tolerances of the callers.
  return std::sqrt(double(v.x(k)) * v.x(k) + double(v.y(k)) * v.y(k) + double(v.z(k)) * v.z(k));
}

TEST(DisplaceSphere, UniformPicturesGiveUniformRadii) {
  struct Row {
    const char* label;
    Bgr (*pixel)(int32_t, int32_t);
    double radius;
  } rows[] = {{"white", White, 1.0}, {"black", Black, double(FromBits(kK))}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TestGrid t(20, 10, false, row.pixel);
    TestVertices v(int64_t(SphereVertexCount(20, 10)));
    ASSERT_EQ(v.count, 202);
    FillSphereStart(v, 20, 10);
    DisplaceSphere(t.grid, v.data());
    // Starts after the poles, which take the mean height of a ring and so do not lie at the radius
    // of the picture's brightness.
    for (int64_t k = 2; k < v.count; ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(Distance(v, k), row.radius, row.radius * 1e-6);
    }
    EXPECT_TRUE(v.SentinelIntact());
  }
}

// Pole 0 is the mean of ring 0 (summed in double, rounded, divided), pole 1 the mean of ring H-2
// (summed in float); both poles keep x and y.
TEST(DisplaceSphere, PolesAreTheMeansOfRingZeroAndRingHMinusTwo) {
  struct Row {
    const char* label;
    int32_t width, rows;
  } rows[] = {{"3x3", 3, 3}, {"5x4", 5, 4}, {"17x9", 17, 9}, {"64x6", 64, 6}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const int32_t w = row.width, h = row.rows;
    TestGrid t(w, h, true,
               [](int32_t c, int32_t r) { return OfBrightness((c * 53 + r * 301) % 766); });
    TestVertices v(int64_t(SphereVertexCount(w, h)));
    FillSphereStart(v, w, h);
    // Moves the poles off the axis to show that their x and y are neither reset to 0 nor averaged.
    v.x(0) = 0.125f, v.y(0) = -0.25f;
    v.x(1) = -3.0f, v.y(1) = 5.0f;
    DisplaceSphere(t.grid, v.data());

    double sum0 = 0;
    // The sum reads the heights after displacement, so the expected pole depends on the ring's
    // final positions. A pole computed before its ring was moved would not match.
    for (int32_t c = 0; c < w; ++c) sum0 = sum0 + double(v.z(2 + c));
    float sum1 = 0;
    for (int32_t c = 0; c < w; ++c) {
      // The volatile store forces each partial sum to float, so the compiler cannot carry extra
      // precision from one step to the next. Ring H-2 starts at 2 + (H-2)*W, which is vertex 5 for
      // 3x3.
      volatile float next = sum1 + v.z(2 + int64_t(h - 2) * w + c);
      sum1 = next;
    }
    const float pole0 = float(double(float(sum0)) / w);
    const float pole1 = float(double(sum1) / w);
    EXPECT_EQ(Bits(v.z(0)), Bits(pole0));
    EXPECT_EQ(Bits(v.z(1)), Bits(pole1));
    EXPECT_EQ(Bits(v.x(0)), Bits(0.125f));
    EXPECT_EQ(Bits(v.y(0)), Bits(-0.25f));
    EXPECT_EQ(Bits(v.x(1)), Bits(-3.0f));
    EXPECT_EQ(Bits(v.y(1)), Bits(5.0f));
    EXPECT_TRUE(v.SentinelIntact());
  }
}

// Mesh row H-1 is the picture's bottom row: changing it moves ring H-1 and leaves pole 1 alone.
TEST(DisplaceSphere, BottomRowDoesNotFeedPoleOne) {
  const int32_t w = 6, h = 5;
  auto picture = [&](int bottom) {
    // The returned function outlives the call to picture, so it must hold bottom by value; a
    // reference to that parameter would dangle.
    return [=](int32_t c, int32_t fromTop) {
      return OfBrightness(fromTop == h - 1 ? bottom : 40 * c + 90 * fromTop);
    };
  };
  TestGrid dark(w, h, false, picture(0)), light(w, h, false, picture(700));
  TestVertices a(int64_t(SphereVertexCount(w, h))), b(int64_t(SphereVertexCount(w, h)));
  FillSphereStart(a, w, h);
  FillSphereStart(b, w, h);
  DisplaceSphere(dark.grid, a.data());
  DisplaceSphere(light.grid, b.data());
  EXPECT_EQ(Bits(a.z(1)), Bits(b.z(1)));
  EXPECT_EQ(Bits(a.z(0)), Bits(b.z(0)));
  for (int32_t c = 0; c < w; ++c) {
    const int64_t k = 2 + int64_t(h - 1) * w + c;
    // The black bottom row gives a radius of one scale step, and brightness 700 gives 701. This
    // shows that the changed row did reach ring H-1, so the unchanged poles above mean something.
    EXPECT_NEAR(Distance(a, k), double(kRadiusScale), 1e-9);
    EXPECT_NEAR(Distance(b, k), 701 * double(kRadiusScale), 1e-6);
  }
}

// Mesh row H-2 does feed pole 1, and ring 0 feeds pole 0.
TEST(DisplaceSphere, RingsZeroAndHMinusTwoMoveThePoles) {
  const int32_t w = 4, h = 4;
  struct Row {
    const char* label;
    int32_t fromTop;  // picture row changed
    bool pole0Moves, pole1Moves;
  } rows[] = {{"top row", 0, true, false}, {"row 1", 1, false, false}, {"row H-2", 2, false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TestGrid base(w, h, false, [](int32_t c, int32_t) { return OfBrightness(100 + c); });
    TestGrid changed(w, h, false, [&](int32_t c, int32_t r) {
      return OfBrightness(r == row.fromTop ? 600 : 100 + c);
    });
    TestVertices a(int64_t(SphereVertexCount(w, h))), b(int64_t(SphereVertexCount(w, h)));
    FillSphereStart(a, w, h);
    FillSphereStart(b, w, h);
    DisplaceSphere(base.grid, a.data());
    DisplaceSphere(changed.grid, b.data());
    // Comparing the inequality with the flag tests both directions: a pole that should move must
    // differ, and one that should not must keep its exact bits.
    EXPECT_EQ(Bits(a.z(0)) != Bits(b.z(0)), row.pole0Moves);
    EXPECT_EQ(Bits(a.z(1)) != Bits(b.z(1)), row.pole1Moves);
  }
}

TEST(DisplaceSphere, SignRulesAndMagnitudes) {
  struct Row {
    const char* label;
    float x, y, z;
  } rows[] = {
      {"x exactly +0", 0.0f, 0.6f, 0.8f},   {"x exactly -0", -0.0f, -0.6f, 0.8f},
      {"negative x", -0.36f, 0.48f, -0.8f}, {"all negative", -1.0f, -2.0f, -2.0f},
      {"z zero", 3.0f, -4.0f, -0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TestGrid t(3, 3, false, [](int32_t, int32_t) { return OfBrightness(383); });
    TestVertices v(11);
    FillSphereStart(v, 3, 3);
    // Index 6 is 2 + 1*3 + 1, the middle position of ring 1. Several rows are far from unit
    // length, so the old length has to be divided out: (-1,-2,-2) has length 3, and its x becomes
    // -r/3, about -0.167.
    v.x(6) = row.x, v.y(6) = row.y, v.z(6) = row.z;  // ring 1, the middle ring
    DisplaceSphere(t.grid, v.data());
    const double r = 384 * double(kRadiusScale);
    const double q = double(row.x) * row.x + double(row.y) * row.y + double(row.z) * row.z;
    const float old[3] = {row.x, row.y, row.z};
    const float now[3] = {v.x(6), v.y(6), v.z(6)};
    for (int axis = 0; axis < 3; ++axis) {
      SCOPED_TRACE(axis);
      // This comparison is true for -0 as well, so both zeros are required to come out as +0.
      if (old[axis] == 0.0f) {
        EXPECT_EQ(Bits(now[axis]), kPlusZero);
      } else {
        EXPECT_EQ(now[axis] < 0, old[axis] < 0);
        EXPECT_NEAR(std::fabs(double(now[axis])), std::fabs(double(old[axis])) * r / std::sqrt(q),
                    1e-7);
      }
    }
  }
}

TEST(DisplaceSphere, VertexAtTheOriginKeepsItsPosition) {
  TestGrid t(3, 3, false, White);
  TestVertices v(11);
  FillSphereStart(v, 3, 3);
  v.x(2) = -0.0f, v.y(2) = 0.0f, v.z(2) = -0.0f;  // ring 0, feeds pole 0
  DisplaceSphere(t.grid, v.data());
  EXPECT_EQ(Bits(v.x(2)), 0x80000000u);
  EXPECT_EQ(Bits(v.y(2)), kPlusZero);
  EXPECT_EQ(Bits(v.z(2)), 0x80000000u);
  // Dividing by the zero length would give NaN, and since this vertex belongs to ring 0, the mean
  // would carry it into pole 0.
  EXPECT_FALSE(std::isnan(v.z(0)));
  EXPECT_NEAR(Distance(v, 3), 1.0, 1e-6);
}

// The sphere starts at the top of the picture, the reverse of the cylinder, whose ring 0 is the
// bottom row. The bitwise comparison covers the storage orders, and the radii then tie ring 0 to
// picture row 0.
TEST(DisplaceSphere, RingZeroIsTheTopRowInBothStorageOrders) {
  auto pixel = [](int32_t c, int32_t r) {
    return Bgr{uint8_t(c * 29 + r * 7), uint8_t(r * 41), uint8_t(c * 3)};
  };
  TestGrid up(6, 4, false, pixel), down(6, 4, true, pixel);
  TestVertices a(26), b(26);
  FillSphereStart(a, 6, 4);
  FillSphereStart(b, 6, 4);
  DisplaceSphere(up.grid, a.data());
  DisplaceSphere(down.grid, b.data());
  for (size_t i = 0; i < a.xyz.size(); ++i) EXPECT_EQ(Bits(a.xyz[i]), Bits(b.xyz[i])) << i;
  for (int32_t c = 0; c < 6; ++c) {
    const Bgr p = pixel(c, 0);
    const double r = (p.blue + p.green + p.red + 1) * double(kRadiusScale);
    EXPECT_NEAR(Distance(a, 2 + c), r, r * 1e-6);
  }
}

// ---------------------------------------------------------------------------------------------
// Progress

TEST(DisplaceProgress, EndsAtTheLastRowAndColumn) {
  struct Row {
    const char* label;
    void (*displace)(const PixelGrid&, float*, DisplaceProgress);
    int64_t vertices;
  } rows[] = {
      {"plane", DisplacePlane, int64_t(PlaneVertexCount(5, 4))},
      {"cylinder", DisplaceCylinder, int64_t(CylinderVertexCount(5, 4))},
      {"sphere", DisplaceSphere, int64_t(SphereVertexCount(5, 4))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TestGrid t(5, 4, false, White);
    TestVertices v(row.vertices);
    // No vertex starts on the axis or at the origin, so the cylinder and sphere take their
    // ordinary path.
    for (int64_t k = 0; k < v.count; ++k) v.x(k) = 0.5f + float(k), v.y(k) = -1.0f, v.z(k) = 0.25f;
    // Starting at -1 makes a counter that is never written fail the checks. For 5x4 the final
    // values are the last indices, row 3 and column 4, not the counts.
    std::atomic<int32_t> r{-1}, c{-1};
    row.displace(t.grid, v.data(), DisplaceProgress{&r, &c});
    EXPECT_EQ(r.load(), 3);
    EXPECT_EQ(c.load(), 4);
    row.displace(t.grid, v.data(), DisplaceProgress{&r, nullptr});  // one pointer may be missing
  }
}

}  // namespace
