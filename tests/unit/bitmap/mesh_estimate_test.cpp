// Vertex and face counts of each primitive and the count field's text.
#include "bitmap/mesh_estimate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr int32_t kPlane = 0;
constexpr int32_t kCylinder = 1;
constexpr int32_t kSphere = 2;

// One picture size for one primitive. There is a single vertex count because tessellation changes
// the faces alone. The counts are 64-bit, as the largest rows exceed even an unsigned 32-bit
// integer.
struct Row {
  const char* label;
  int32_t type;
  int32_t width;
  int32_t rows;
  int64_t vertices;
  int64_t facesFlat;
  int64_t facesTessellated;
};

// The plane rows fit W*H + (W-2)*(H-2) vertices and 2*(W-1)*(H-1) flat faces, so 20x10 gives 200 +
// 144 = 344 and 2*19*9 = 342. Cylinder flat faces fit W*(H-1) + 2, which tells 20x10 (182) from
// 10x20 (192) and so catches swapped dimensions. Sphere flat faces fit W*(H+1), 220 for 20x10.
const Row kRows[] = {
    {"plane 3x3", kPlane, 3, 3, 10, 8, 16},
    {"cylinder 3x3", kCylinder, 3, 3, 9, 8, 14},
    {"sphere 3x3", kSphere, 3, 3, 11, 12, 18},
    {"plane 20x10", kPlane, 20, 10, 344, 342, 684},
    {"cylinder 20x10", kCylinder, 20, 10, 200, 182, 396},
    {"sphere 20x10", kSphere, 20, 10, 202, 220, 400},
    {"plane 10x20 (not square)", kPlane, 10, 20, 344, 342, 684},
    {"cylinder 10x20", kCylinder, 10, 20, 200, 192, 396},
    {"plane 40000x40000, past 2^31", kPlane, 40000, 40000, 3199840004, 3199840002, 6399680004},
    {"cylinder 40000x40000", kCylinder, 40000, 40000, 1600000000, 1599960002, 3199999996},
    {"sphere 40000x40000", kSphere, 40000, 40000, 1600000002, 1600040000, 3200000000},
};

TEST(MeshEstimate, CountsOfEachTypeAndTessellateState) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.label);
    const MeshCounts flat = MeshEstimate(row.type, 0, row.width, row.rows);
    EXPECT_EQ(flat.vertices, row.vertices);
    EXPECT_EQ(flat.faces, row.facesFlat);
    const MeshCounts tessellated = MeshEstimate(row.type, 1, row.width, row.rows);
    EXPECT_EQ(tessellated.vertices, row.vertices);
    EXPECT_EQ(tessellated.faces, row.facesTessellated);
  }
}

std::string Text(int32_t type, int32_t tessellate, int32_t width, int32_t rows) {
  char text[64];
  // The filler keeps leftover zero bytes from passing for a terminator that FormatCountText did
  // not write.
  std::memset(text, '#', sizeof text);
  const size_t length = FormatCountText(text, sizeof text, type, tessellate, width, rows);
  EXPECT_EQ(length, std::strlen(text));
  return text;
}

TEST(MeshEstimate, CountTextIsExact) {
  struct Case {
    const char* label;
    int32_t type;
    int32_t tessellate;
    int32_t width;
    int32_t rows;
    const char* text;
  };
  // The 0x0 cases need their own rule in the code under test: at that size the plane arithmetic
  // alone would give 4 vertices and 2 flat faces, and the cylinder's would give 2 flat faces.
  const Case cases[] = {
      {"plane 3x3", kPlane, 0, 3, 3, "verts:10    faces:8"},
      {"plane 3x3 tessellated", kPlane, 1, 3, 3, "verts:10    faces:16"},
      {"sphere 20x10 tessellated", kSphere, 1, 20, 10, "verts:202    faces:400"},
      {"past 2^31 shows true numbers", kPlane, 1, 40000, 40000,
       "verts:3199840004    faces:6399680004"},
      {"no bitmap, plane", kPlane, 0, 0, 0, "verts:0    faces:0"},
      {"no bitmap, plane tessellated", kPlane, 1, 0, 0, "verts:0    faces:0"},
      {"no bitmap, cylinder", kCylinder, 0, 0, 0, "verts:0    faces:0"},
      {"no bitmap, cylinder tessellated", kCylinder, 1, 0, 0, "verts:0    faces:0"},
      {"no bitmap, sphere (its formula alone gives 2 vertices)", kSphere, 0, 0, 0,
       "verts:0    faces:0"},
      {"no bitmap, sphere tessellated", kSphere, 1, 0, 0, "verts:0    faces:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Text(c.type, c.tessellate, c.width, c.rows), c.text);
  }
}

TEST(MeshEstimate, CountTextIsCutToTheBuffer) {
  char text[8];
  // The full text has 19 characters, but the result is the length actually stored, 7 plus a
  // terminator in 8 bytes, unlike snprintf, which reports the untruncated length.
  EXPECT_EQ(FormatCountText(text, sizeof text, kPlane, 0, 3, 3), 7u);
  EXPECT_STREQ(text, "verts:1");
  text[0] = '#';
  // With size 0 not even a terminator may be written, which the marker in text[0] shows.
  EXPECT_EQ(FormatCountText(text, 0, kPlane, 0, 3, 3), 0u);
  EXPECT_EQ(text[0], '#');
}

}  // namespace
