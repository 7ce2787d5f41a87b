// Triangle filling of the main view: exact coverage under the fill rule, depth test, clipping.
#include "modeller/program/rasteriser.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using viewer::Image;
using viewer::Vec3;

// ResizeImage leaves a picture whose pixels some tests read without clearing it first; the tests
// that call ClearImage use this value, and Picture shows it as '.' because it is not ink.
constexpr uint32_t kBackground = 0x000000;
constexpr uint32_t kInk = 0xFFFFFF;

// The picture as rows of '#' (ink) and '.' (anything else), for failures that show the shape.
std::vector<std::string> Picture(const Image& image) {
  // Row 0 comes first, so an expected list in the tests reads like the image, with y growing
  // downwards. Only exact ink becomes '#', so a pixel of another colour looks the same as an
  // untouched one.
  std::vector<std::string> rows;
  for (int y = 0; y < image.height; ++y) {
    std::string row;
    for (int x = 0; x < image.width; ++x)
      row += image.pixels[size_t(y) * image.width + x] == kInk ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(FillTriangle, CoversExactlyThePixelCentresInsideUnderTheTopLeftRule) {
  struct Row {
    const char* label;
    Vec3 a, b, c;
    std::vector<std::string> expected;
  };
  // The two square halves together fill a 4 x 4 block without a gap or overlap: row 1 has three
  // pixels from the first and one from the second. In the last case the diagonal is x + y = 4, so
  // in row 0 the centre (3.5, 0.5) lies exactly on it and is dropped.
  const Row rows[] = {
      {"no centre on an edge",
       {1, 1, 0},
       {7, 1, 0},
       {1, 5, 0},
       {"........", ".#####..", ".####...", ".##.....", ".#......", "........"}},
      {"same triangle, other winding",
       {1, 1, 0},
       {1, 5, 0},
       {7, 1, 0},
       {"........", ".#####..", ".####...", ".##.....", ".#......", "........"}},
      // Edges through pixel centres: the top and the left edge keep them, the diagonal does not.
      {"top-left half of a square",
       {0.5f, 0.5f, 0},
       {4.5f, 0.5f, 0},
       {0.5f, 4.5f, 0},
       {"####....", "###.....", "##......", "#.......", "........", "........"}},
      // Its partner across the diagonal takes the diagonal's centres, not its right or bottom edge.
      {"bottom-right half of a square",
       {4.5f, 0.5f, 0},
       {4.5f, 4.5f, 0},
       {0.5f, 4.5f, 0},
       {"........", "...#....", "..##....", ".###....", "........", "........"}},
      {"degenerate: all on one line",
       {0, 0, 0},
       {4, 2, 0},
       {8, 4, 0},
       {"........", "........", "........", "........", "........", "........"}},
      {"partly outside the image",
       {-10, -10, 0},
       {14, -10, 0},
       {-10, 14, 0},
       {"###.....", "##......", "#.......", "........", "........", "........"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Image image;
    viewer::ResizeImage(image, 8, 6);
    viewer::ClearImage(image, kBackground);
    viewer::FillTriangle(image, row.a, row.b, row.c, kInk);
    EXPECT_EQ(Picture(image), row.expected);
  }
}

// Each half goes to its own image, because in a shared one a pixel painted twice would look the
// same as one painted once. Meshes built from adjoining triangles depend on this: no cracks and no
// double drawing along a shared edge.
TEST(FillTriangle, TwoHalvesOfASquareCoverEveryPixelOnce) {
  // Squares whose diagonal runs through pixel centres and between them.
  struct Row {
    const char* label;
    float side;
  };
  const Row rows[] = {{"side 8", 8}, {"side 7", 7}, {"side 5.5", 5.5f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Image first, second;
    viewer::ResizeImage(first, 8, 8);
    viewer::ResizeImage(second, 8, 8);
    const float s = row.side;
    viewer::FillTriangle(first, {0, 0, 0}, {s, 0, 0}, {0, s, 0}, kInk);
    viewer::FillTriangle(second, {s, 0, 0}, {s, s, 0}, {0, s, 0}, kInk);
    int covered = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const size_t at = size_t(y) * 8 + x;
        const int count = (first.pixels[at] == kInk) + (second.pixels[at] == kInk);
        // With side 5.5 the centre of column 5 lies exactly on the right edge, so the strict
        // comparison leaves it out, as the fill rule does for right and bottom edges.
        const bool inSquare = x + 0.5f < s && y + 0.5f < s;
        EXPECT_EQ(count, inSquare ? 1 : 0) << "pixel " << x << "," << y;
        covered += count;
      }
    // Guards against the loop passing with nothing drawn at all, should the expected square ever
    // become empty.
    EXPECT_GT(covered, 0);
  }
}

TEST(FillTriangle, NearerTriangleWinsInEitherDrawingOrder) {
  constexpr uint32_t kNear = 0x0000FF, kFar = 0xFF0000;
  for (bool nearFirst : {true, false}) {
    SCOPED_TRACE(nearFirst ? "near drawn first" : "far drawn first");
    Image image;
    viewer::ResizeImage(image, 10, 10);
    viewer::ClearImage(image, kBackground);
    // Both lambdas draw into the same image by reference, so the two passes differ only in the
    // order of the calls.
    const auto drawNear = [&] {
      viewer::FillTriangle(image, {0, 0, 0.2f}, {10, 0, 0.2f}, {0, 10, 0.2f}, kNear);
    };
    const auto drawFar = [&] {
      viewer::FillTriangle(image, {0, 0, 0.6f}, {10, 0, 0.6f}, {10, 10, 0.6f}, kFar);
    };
    if (nearFirst) {
      drawNear();
      drawFar();
    } else {
      drawFar();
      drawNear();
    }
    EXPECT_EQ(image.pixels[2 * 10 + 1], kNear);  // covered by both
    EXPECT_EQ(image.pixels[8 * 10 + 9], kFar);   // far only
    // The centre (0.5, 9.5) lies exactly on the near triangle's diagonal x + y = 10, which does
    // not keep its centres, and it is outside the far triangle.
    EXPECT_EQ(image.pixels[9 * 10 + 0], kBackground);
    EXPECT_FLOAT_EQ(image.depth[2 * 10 + 1], 0.2f);
  }
}

// Two vertices have depth 0 and share x = 0, so the depth depends on x alone: 0.8 * x / 8. Drawing
// straight after ResizeImage also requires a fresh image to accept these depths.
TEST(FillTriangle, InterpolatesDepthLinearlyOnScreen) {
  Image image;
  viewer::ResizeImage(image, 8, 8);
  viewer::FillTriangle(image, {0, 0, 0}, {8, 0, 0.8f}, {0, 8, 0}, kInk);
  // Centre (3.5, 0.5): 3.5/8 of the way towards the vertex of depth 0.8.
  EXPECT_NEAR(image.depth[3], 0.35f, 1e-6f);
  EXPECT_NEAR(image.depth[0], 0.05f, 1e-6f);
}

// Products of coordinates near 1e30 pass the float limit of about 3.4e38, and converting such
// values straight to int is undefined, so the pixel range must be limited first. A triangle with a
// vertex or depth that is not finite draws nothing, even where its other corners are inside the
// image.
TEST(FillTriangle, HugeOrNonFiniteCoordinatesStayInsideTheImage) {
  struct Row {
    const char* label;
    Vec3 a, b, c;
    std::vector<std::string> expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::string> full{"######", "######", "######", "######"};
  const std::vector<std::string> blank{"......", "......", "......", "......"};
  const Row rows[] = {
      {"covers far beyond every border",
       {-1e30f, -1e30f, 0},
       {1e30f, -1e30f, 0},
       {0, 1e30f, 0},
       full},
      {"a not-a-number vertex", {0, 0, 0}, {nan, 0, 0}, {0, 5, 0}, blank},
      {"an infinite vertex", {0, 0, 0}, {inf, 0, 0}, {0, 5, 0}, blank},
      {"a not-a-number depth", {0, 0, nan}, {6, 0, 0}, {0, 6, 0}, blank},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Image image;
    viewer::ResizeImage(image, 6, 4);
    viewer::ClearImage(image, kBackground);
    viewer::FillTriangle(image, row.a, row.b, row.c, kInk);
    EXPECT_EQ(Picture(image), row.expected);
  }
}

}  // namespace
