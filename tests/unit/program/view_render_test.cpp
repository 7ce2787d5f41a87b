// The main view's camera, vertex transform and flat-shaded drawing of meshes.
#include "modeller/program/view_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

using viewer::Box;
using viewer::Image;
using viewer::Mesh;
using viewer::OrbitCamera;
using viewer::Vec3;

// Tests treat a pixel as drawn when it differs from this value. Its red, green and blue are all
// non-zero, so a pixel with an empty channel cannot be background.
constexpr uint32_t kBackground = 0x203040;

// A square of side 2 centred on the origin in the plane z = height, one polygon.
Mesh Square(float height, uint32_t colour, bool reversed) {
  // Reversing the corner order flips the winding, and with it the direction of the face's normal,
  // while the covered area stays the same.
  Mesh mesh;
  mesh.colour = colour;
  mesh.vertices = {{-1, -1, height}, {1, -1, height}, {1, 1, height}, {-1, 1, height}};
  const int32_t forward[] = {0, 1, 2, 3};
  const int32_t backward[] = {3, 2, 1, 0};
  viewer::AddFace(mesh, reversed ? backward : forward, 4);
  return mesh;
}

// A pitch of 1.5 is about 4 degrees short of straight down (pi / 2 is about 1.571), so squares
// around the origin appear almost undistorted. The target keeps its default.
OrbitCamera TopDown() {
  OrbitCamera camera;
  camera.yaw = 0;
  camera.pitch = 1.5f;
  camera.distance = 6;
  return camera;
}

// There is no bounds check: callers must pass a position inside the image.
uint32_t At(const Image& image, int x, int y) { return image.pixels[size_t(y) * image.width + x]; }

// The twelve numbers are three rows of four, each with three factors and then an offset, so the
// translation sits at indices 3, 7 and 11. In the second case y becomes 0 * 1 + 1 * 2 + 0 * 3 - 6
// = -4. Small whole numbers make exact comparison possible.
TEST(ApplyTransform, RowsAreLinearPartThenTranslation) {
  struct Row {
    const char* label;
    float m[12];
    Vec3 in, out;
  };
  const Row rows[] = {
      {"half turn about z", {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0}, {1, 2, 3}, {-1, -2, 3}},
      {"translation only", {1, 0, 0, 5, 0, 1, 0, -6, 0, 0, 1, 7}, {1, 2, 3}, {6, -4, 10}},
      {"swap x and y, scale z", {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0}, {1, 2, 3}, {2, 1, 6}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Vec3 out = viewer::ApplyTransform(row.m, row.in);
    EXPECT_EQ(out.x, row.out.x);
    EXPECT_EQ(out.y, row.out.y);
    EXPECT_EQ(out.z, row.out.z);
  }
}

TEST(BoundingBox, SpansEveryFiniteVertexOfEveryMesh) {
  Mesh a, b;
  a.vertices = {{1, 2, 3}, {-1, 5, 0}};
  // The second vertex has to be dropped as a whole: if only its bad x were ignored, the 100s would
  // become the maximum of y and z.
  b.vertices = {{4, -2, 1}, {NAN, 100, 100}};
  const Box box = viewer::BoundingBox({a, b});
  ASSERT_FALSE(box.empty);
  EXPECT_EQ(box.min.x, -1);
  EXPECT_EQ(box.min.y, -2);
  EXPECT_EQ(box.min.z, 0);
  EXPECT_EQ(box.max.x, 4);
  EXPECT_EQ(box.max.y, 5);
  EXPECT_EQ(box.max.z, 3);
  // With no vertices there are no meaningful bounds, so callers need the flag before they use min
  // and max.
  EXPECT_TRUE(viewer::BoundingBox({}).empty);
}

// Framing fits the box without turning the camera: yaw and pitch must come back unchanged. The
// single point is the edge case of a box with no size, where the camera must still end up far
// enough away for Project to accept the point.
TEST(FrameBox, EveryCornerOfTheBoxLandsInsideTheImage) {
  struct Row {
    const char* label;
    Box box;
    int width, height;
    float yaw, pitch;
  };
  const Row rows[] = {
      {"flat wide field, landscape image",
       {{-95, -63, 0}, {95, 63, 1}, false},
       640,
       480,
       -0.9f,
       0.5f},
      {"tall cylinder, portrait image", {{-1, -1, -1}, {1, 1, 9}, false}, 300, 700, 0.3f, 0.1f},
      {"off-centre box seen from below",
       {{10, 20, 30}, {12, 21, 35}, false},
       500,
       500,
       2.0f,
       -1.2f},
      {"a single point", {{3, 3, 3}, {3, 3, 3}, false}, 200, 100, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    OrbitCamera camera;
    camera.yaw = row.yaw;
    camera.pitch = row.pitch;
    viewer::FrameBox(camera, row.box, row.width, row.height);
    EXPECT_EQ(camera.yaw, row.yaw);
    EXPECT_EQ(camera.pitch, row.pitch);
    for (int corner = 0; corner < 8; ++corner) {
      // The bits of the counter choose the corner: bit 0 picks x, bit 1 y and bit 2 z. Corner 5,
      // binary 101, is max x, min y, max z.
      const Vec3 p{corner & 1 ? row.box.max.x : row.box.min.x,
                   corner & 2 ? row.box.max.y : row.box.min.y,
                   corner & 4 ? row.box.max.z : row.box.min.z};
      Vec3 s;
      ASSERT_TRUE(viewer::Project(camera, row.width, row.height, p, s)) << "corner " << corner;
      EXPECT_GE(s.x, 0) << "corner " << corner;
      EXPECT_LE(s.x, row.width) << "corner " << corner;
      EXPECT_GE(s.y, 0) << "corner " << corner;
      EXPECT_LE(s.y, row.height) << "corner " << corner;
    }
    Vec3 centre;
    // Whatever the camera orbits around must appear in the middle of the image, for any angle and
    // any aspect ratio.
    ASSERT_TRUE(viewer::Project(camera, row.width, row.height, camera.target, centre));
    EXPECT_NEAR(centre.x, row.width / 2.0f, 1e-2f);
    EXPECT_NEAR(centre.y, row.height / 2.0f, 1e-2f);
  }
}

// Smaller depth means nearer, which is the order FillTriangle needs when it decides which triangle
// stays visible. The eye is only 6 away from its target, so the point at z = 20 is behind it; for
// such a point only the return value counts.
TEST(Project, NearerPointsHaveSmallerDepthAndPointsBehindAreRefused) {
  const OrbitCamera camera = TopDown();  // eye above the origin, looking down
  Vec3 high, low, behind;
  ASSERT_TRUE(viewer::Project(camera, 100, 100, {0, 0, 2}, high));
  ASSERT_TRUE(viewer::Project(camera, 100, 100, {0, 0, -2}, low));
  EXPECT_LT(high.z, low.z);
  EXPECT_FALSE(viewer::Project(camera, 100, 100, {0, 0, 20}, behind));
}

// The huge drags show that the pitch is limited and does not run over the top, where the view
// would turn upside down. Zooming in and back by the same amount must return to the starting
// distance, within rounding.
TEST(Orbit, PitchStopsShortOfThePolesAndZoomIsReversible) {
  OrbitCamera camera;
  viewer::Orbit(camera, 0, 100000);
  EXPECT_LT(camera.pitch, 1.5708f);
  viewer::Orbit(camera, 0, -200000);
  EXPECT_GT(camera.pitch, -1.5708f);
  camera.distance = 10;
  viewer::Zoom(camera, 240);
  EXPECT_LT(camera.distance, 10);
  viewer::Zoom(camera, -240);
  EXPECT_NEAR(camera.distance, 10, 1e-4f);
}

// Meshes may be wound either way, so a face seen from behind must be neither dropped nor shaded
// differently. That is why the centre colours of both passes are compared after the loop.
TEST(RenderScene, DrawsFrontAndBackFacesAlike) {
  struct Row {
    const char* label;
    bool reversed;
  };
  const Row rows[] = {{"front face towards the eye", false}, {"back face towards the eye", true}};
  std::vector<uint32_t> centres;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Image image;
    viewer::ResizeImage(image, 64, 64);
    viewer::RenderScene(image, TopDown(), {Square(0, 0xFFFFFF, row.reversed)}, kBackground);
    const uint32_t centre = At(image, 32, 32);
    EXPECT_NE(centre, kBackground);
    EXPECT_EQ(At(image, 0, 0), kBackground);
    // One flat shade over the whole polygon.
    EXPECT_EQ(At(image, 28, 30), centre);
    EXPECT_EQ(At(image, 36, 35), centre);
    centres.push_back(centre);
  }
  EXPECT_EQ(centres[0], centres[1]);
}

// Shading changes the exact colours, so only the channels are tested. A channel that is zero in
// the mesh colour stays zero, and as the background has some green, a centre without green is
// neither background nor the lower mesh.
TEST(RenderScene, TheNearerMeshHidesTheFartherInEitherOrder) {
  const Mesh top = Square(1, 0xFF0000, false);
  const Mesh bottom = Square(-1, 0x00FF00, false);
  for (bool topFirst : {true, false}) {
    SCOPED_TRACE(topFirst ? "top mesh drawn first" : "top mesh drawn last");
    Image image;
    viewer::ResizeImage(image, 64, 64);
    viewer::RenderScene(image, TopDown(),
                        topFirst ? std::vector<Mesh>{top, bottom} : std::vector<Mesh>{bottom, top},
                        kBackground);
    const uint32_t centre = At(image, 32, 32);
    EXPECT_NE(centre & 0xFF0000, 0u);
    EXPECT_EQ(centre & 0x00FF00, 0u);
  }
}

TEST(RenderScene, ShadeFollowsTheAngleToTheLight) {
  // A box-like pair of faces at right angles gets two different shades.
  Mesh mesh;
  // The two faces share vertices 0 and 1 but lie in the planes z = 0 and y = -1. A shade worked
  // out for each vertex and blended would give many colours instead of two.
  mesh.vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 2}, {1, -1, 2}};
  const int32_t floor[] = {0, 1, 2, 3};
  const int32_t wall[] = {0, 1, 5, 4};
  viewer::AddFace(mesh, floor, 4);
  viewer::AddFace(mesh, wall, 4);
  Image image;
  viewer::ResizeImage(image, 120, 120);
  OrbitCamera camera;
  viewer::FrameBox(camera, viewer::BoundingBox({mesh}), 120, 120);
  viewer::RenderScene(image, camera, {mesh}, kBackground);
  std::set<uint32_t> colours(image.pixels.begin(), image.pixels.end());
  colours.erase(kBackground);
  // Exactly two colours also means that both faces are visible from the framed default view and
  // that no blended pixels appear along their edges.
  EXPECT_EQ(colours.size(), 2u);
}

// The probe (0.39, 0.39) is about 0.55 from the centre at 45 degrees, beyond the notch corner at
// 0.3 but short of the line joining the two tips at about 0.71. It is therefore inside the
// triangle of corners 0, 1 and 2, which a plain fan would fill.
TEST(RenderScene, AStarShapedCapLeavesItsNotchesEmpty) {
  // Eight corners, tips (radius 1) and notches (radius 0.3) alternating, as a displaced
  // cylinder's cap: a fan from its first corner would fill the notch next to it.
  Mesh star;
  star.colour = 0xFFFFFF;
  for (int k = 0; k < 8; ++k) {
    const float angle = float(k) * 0.78539816f, radius = k % 2 == 0 ? 1.0f : 0.3f;
    star.vertices.push_back({radius * std::cos(angle), radius * std::sin(angle), 0});
  }
  const int32_t corners[] = {0, 1, 2, 3, 4, 5, 6, 7};
  viewer::AddFace(star, corners, 8);
  OrbitCamera camera = TopDown();
  // Looking down more steeply than TopDown keeps the projected star closer to its true shape.
  camera.pitch = 1.55f;
  Image image;
  viewer::ResizeImage(image, 200, 200);
  viewer::RenderScene(image, camera, {star}, kBackground);
  struct Row {
    const char* label;
    Vec3 point;
    bool covered;
  };
  const Row rows[] = {
      {"the notch between the first two tips", {0.39f, 0.39f, 0}, false},
      {"the opposite notch", {-0.39f, -0.39f, 0}, false},
      {"near the centre", {0.1f, 0.05f, 0}, true},
      {"inside a tip", {0.0f, 0.8f, 0}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Vec3 s;
    ASSERT_TRUE(viewer::Project(camera, 200, 200, row.point, s));
    // Cutting off the fraction gives the pixel that contains the point, because pixel x spans x to
    // x + 1.
    EXPECT_EQ(At(image, int(s.x), int(s.y)) != kBackground, row.covered);
  }
}

// The square has vertices 0 to 3, so 7 is past the end and -1 before the start. Each bad face also
// has valid indices, so checking just one of them is not enough, and the good face must still be
// drawn.
TEST(RenderScene, FacesWithIndicesOutsideTheMeshAreSkipped) {
  Mesh mesh = Square(0, 0xFFFFFF, false);
  const int32_t bad[] = {0, 1, 7};
  const int32_t negative[] = {-1, 1, 2};
  viewer::AddFace(mesh, bad, 3);
  viewer::AddFace(mesh, negative, 3);
  Image image;
  viewer::ResizeImage(image, 32, 32);
  viewer::RenderScene(image, TopDown(), {mesh}, kBackground);
  EXPECT_NE(At(image, 16, 16), kBackground);
}

}  // namespace
