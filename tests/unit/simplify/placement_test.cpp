// builders/placement.h against what the builders and the stand-in host produce: every vertex of a
// full build recomputed from the placement rules, bit for bit, and the rules' edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "builders/build_sequence.h"
#include "builders/placement.h"
#include "builders/sampling.h"
#include "modeller/polyhedron.h"
#include "modeller/scene.h"
#include "modeller/tsxapi_probe.h"
#include "tests/unit/builders/test_grid.h"

namespace {

struct Grid {
  const char* label;
  int32_t width, rows;
  bool topDown;
  PixelFunction pixel;
};

// Runs each picture through the real build sequence as a plane, a cylinder and a sphere, fetches
// the resulting polyhedron from the probe's scene, and compares it with one expected vertex per
// pixel, computed directly from the placement functions.
TEST(Placement, EveryFullBuildVertexIsWhereThePlacementPutsIt) {
  // Every formula must stay within 0 to 765, the range of blue + green + red: the modulo 766 does
  // so for the wide grid, and the smallest peaks at 2 * 200 + 2 * 50 = 500.
  const Grid grids[] = {
      {"smallest", 3, 3, false,
       [](int32_t c, int32_t r) { return OfBrightness(c * 200 + r * 50); }},
      {"wide, top-down", 17, 5, true,
       [](int32_t c, int32_t r) { return OfBrightness((c * 97 + r * 31) % 766); }},
      {"tall, odd", 6, 13, false,
       [](int32_t c, int32_t r) { return OfBrightness(c == 2 && r == 7 ? 765 : (c + r) * 9); }},
      {"black and white", 8, 8, false,
       [](int32_t c, int32_t r) { return OfBrightness((c + r) % 2 ? 765 : 0); }},
  };
  // Indexed by the type constant itself, so the order must follow the values of kPlane, kCylinder
  // and kSphere.
  const char* const names[] = {"plane", "cylinder", "sphere"};
  for (const Grid& g : grids) {
    TestGrid test(g.width, g.rows, g.topDown, g.pixel);
    const int32_t w = g.width, h = g.rows;
    for (int32_t type : {kPlane, kCylinder, kSphere}) {
      SCOPED_TRACE(std::string(g.label) + " " + names[type]);
      // Empties the scene left by the previous type, so that the count of 1 and object 0 below
      // refer to this build alone.
      tsxProbeReset();
      RunBuildSequence({&test.grid, type, 0, 0, nullptr, nullptr}, nullptr);
      ASSERT_EQ(tsxProbeSceneCount(), 1);
      const modeller::Polyhedron* full = modeller::FindPolyhedron(tsxProbeSceneObject(0));
      ASSERT_NE(full, nullptr);
      std::vector<std::pair<uint32_t, tsxVertex>> expected;
      for (int32_t n = 0; n < h; ++n) {
        for (int32_t c = 0; c < w; ++c) {
          const ring_trig::CosSin column = ring_trig::Column(uint32_t(c), uint32_t(w));
          if (type == kPlane) {
            const int32_t b = PixelBrightness(test.grid, BottomUpRow(test.grid, n), c);
            // The plane numbers its vertices column by column, the other two row by row. With w =
            // 17 and h = 5, column 2 of row 3 is vertex 2 * 5 + 3 = 13 on the plane, 3 * 17 + 2 =
            // 53 on the cylinder and 55 on the sphere.
            expected.push_back({uint32_t(c * h + n),
                                {placement::PlaneX(c, w, h), placement::PlaneY(n, w, h),
                                 placement::PlaneHeight(b)}});
          } else if (type == kCylinder) {
            const int32_t b = PixelBrightness(test.grid, BottomUpRow(test.grid, n), c);
            expected.push_back(
                {uint32_t(n * w + c),
                 placement::DisplacedCylinder(placement::CylinderRingVertex(column, n, h), b)});
          } else {
            // The sphere's rings run from the top of the picture down, unlike the plane's and
            // cylinder's rows. Its indices start at 2; vertices 0 and 1 belong to no pixel and are
            // not compared here.
            const int32_t b = PixelBrightness(test.grid, TopDownRow(test.grid, n), c);
            expected.push_back(
                {uint32_t(2 + n * w + c),
                 placement::DisplacedSphere(placement::SphereRingVertex(column, n, h), b)});
          }
        }
      }
      for (const auto& [index, v] : expected) {
        // Must stay an ASSERT: it leaves the test before an index past the array is read.
        ASSERT_LT(index, full->vertexCount);
        const tsxVertex& built = full->vertices[index];
        // Comparing bit patterns also tells -0 from +0, which a float comparison would treat as
        // equal.
        EXPECT_EQ(Bits(built.x), Bits(v.x)) << "vertex " << index;
        EXPECT_EQ(Bits(built.y), Bits(v.y)) << "vertex " << index;
        EXPECT_EQ(Bits(built.z), Bits(v.z)) << "vertex " << index;
      }
      EXPECT_EQ(full->hasTransform, type == kPlane);
      if (type == kPlane) {
        EXPECT_EQ(full->transform, placement::kPlaneHalfTurn);
      }
    }
  }
}

TEST(Placement, ToRadiusKeepsTheDirectionAndLeavesTheCentre) {
  struct Case {
    const char* label;
    tsxVertex v;
    double radius;
    bool withZ;
    tsxVertex expected;
  };
  // The factor is radius over length, the length taking in z only when withZ is set: (3, 4) has
  // length 5, so radius 10 doubles x and y, while (2, 3, 6) has length 7 and radius 14 doubles all
  // three. A zero length has no direction to scale along, so the vertex stays.
  const Case cases[] = {
      {"cylinder keeps z", {3, 4, 7}, 10, false, {6, 8, 7}},
      {"sphere scales z", {2, 3, 6}, 14, true, {4, 6, 12}},
      {"negative side", {-3, -4, 1}, 2.5, false, {-1.5f, -2, 1}},
      {"on the axis stays", {0, 0, 5}, 3, false, {0, 0, 5}},
      {"at the centre stays", {0, 0, 0}, 3, true, {0, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const tsxVertex r = placement::ToRadius(k.v, k.radius, k.withZ);
    EXPECT_EQ(r.x, k.expected.x);
    EXPECT_EQ(r.y, k.expected.y);
    EXPECT_EQ(r.z, k.expected.z);
  }
}

TEST(Placement, ScaleToExtentRefusesWhatCannotBeScaledAndTouchesNothing) {
  struct Case {
    const char* label;
    double extent, size;
    bool ok;
    float x;  // the first vertex's x afterwards
  };
  // The last case has finite inputs, but 1e30 / 1e-38 = 1e68 is beyond the largest float, about
  // 3.4e38.
  const Case cases[] = {
      {"doubles", 2, 4, true, 2},
      {"halves", 2, 1, true, 0.5f},
      {"no extent", 0, 4, false, 1},
      {"infinite extent", INFINITY, 4, false, 1},
      {"past float", 1e-38, 1e30, false, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    std::vector<tsxVertex> v = {{1, -1, 0.5f}, {-1, 1, 0}};
    // A value no successful case yields, so a refusal that still wrote the factor would show.
    double factor = -1;
    EXPECT_EQ(placement::ScaleToExtent(v, k.extent, k.size, &factor), k.ok);
    EXPECT_EQ(v[0].x, k.x);
    EXPECT_EQ(factor, k.ok ? k.size / k.extent : -1);
  }
}

}  // namespace
