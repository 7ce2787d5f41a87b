// The stand-in host through its C API alone: natively against the static library, in the win32 tree
// against tsxapi.dll under Wine. Counts, layouts, closed surfaces, adjacency, the call log, the
// vertex transform, the scene, the OBJ export and what null handles and absurd sizes do.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "api/tsxapi.h"
#include "bitmap/mesh_estimate.h"
#include "modeller/tsxapi_probe.h"
#include "tests/support/temporary_files.h"
#include "tests/unit/modeller/mesh_probe.h"

namespace {

using namespace mesh_probe;

// Each test builds polyhedra with the tsx operations, changes them, and reads the result back
// through the tsxProbe calls, which are not logged and so do not disturb the log under test. The
// host keeps its meshes, scene, log and creation numbers in state shared by the whole process, and
// the fixture clears it around each test. tsxProbeReset also invalidates handles, so loops that
// reset per row create their objects afresh. Adjacency has to be computed after tessellation,
// which discards it. Tests that start threads join them before comparing what those threads left
// behind.
class ModellerApi : public ::testing::Test {
 protected:
  void SetUp() override { tsxProbeReset(); }
  // The reset alone is not enough here: the main view survives it, as
  // MainViewIsWhatWasSetAndNullBefore checks, so it is cleared by hand. A click handler's context
  // may point at a test's local variable, so the handler must not stay registered once the test
  // ends.
  void TearDown() override {
    tsxProbeReset();
    tsxProbeSetMainView(nullptr);
    tsxProbeSetClickHandler(nullptr, nullptr);
  }
};

// Copies the log in call order. tsxProbeCallAt cuts text that does not fit its buffer, so an entry
// longer than 511 characters would come back shortened and fail a comparison. Reading the log adds
// nothing to it.
std::vector<std::string> LogTexts() {
  std::vector<std::string> texts;
  for (int32_t i = 0; i < tsxProbeCallCount(); ++i) {
    char text[512];
    EXPECT_EQ(tsxProbeCallAt(i, text, sizeof text, nullptr), 0);
    texts.push_back(text);
  }
  return texts;
}

// An empty log gives an empty string, so a test that expects an entry fails on the comparison
// instead of calling back() on an empty vector.
std::string LastLogText() {
  const auto texts = LogTexts();
  return texts.empty() ? std::string() : texts.back();
}

// Exposes the bit pattern so that comparisons tell -0 from 0, which == on floats does not. memcpy
// does the conversion without breaking the aliasing rules.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// ---- counts ----

TEST_F(ModellerApi, VertexAndFaceCountsMatchTheEstimate) {
  // w and h count grid vertices, not cells. A plane has w*h + (w-2)*(h-2) vertices and
  // 2*(w-1)*(h-1) faces: 20x10 gives 200 + 144 = 344 and 2*19*9 = 342. A cylinder has w*h vertices
  // and w*(h-1) + 2 faces. A sphere has w*h + 2 vertices and w*(h+1) faces.
  struct Row {
    const char* label;
    int type;
    int32_t w, h;
    int32_t vertices, faces, triangles;
  };
  const Row rows[] = {
      {"plane 3x3", kPlane, 3, 3, 10, 8, 16},
      {"plane 4x3", kPlane, 4, 3, 14, 12, 24},
      {"plane 3x5", kPlane, 3, 5, 18, 16, 32},
      {"plane 20x10", kPlane, 20, 10, 344, 342, 684},
      {"plane 1000x700", kPlane, 1000, 700, 1396604, 1396602, 2793204},
      {"cylinder 3x3", kCylinder, 3, 3, 9, 8, 14},
      {"cylinder 4x3", kCylinder, 4, 3, 12, 10, 20},
      {"cylinder 3x5", kCylinder, 3, 5, 15, 14, 26},
      {"cylinder 20x10", kCylinder, 20, 10, 200, 182, 396},
      {"cylinder 1000x700", kCylinder, 1000, 700, 700000, 699002, 1399996},
      {"sphere 3x3", kSphere, 3, 3, 11, 12, 18},
      {"sphere 4x3", kSphere, 4, 3, 14, 16, 24},
      {"sphere 3x5", kSphere, 3, 5, 17, 18, 30},
      {"sphere 20x10", kSphere, 20, 10, 202, 220, 400},
      {"sphere 1000x700", kSphere, 1000, 700, 700002, 701000, 1400000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    tsxPolyhedron* p = CreateForPicture(row.type, row.w, row.h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tsxProbeVertexCount(p), row.vertices);
    EXPECT_EQ(tsxProbeFaceCount(p), row.faces);
    // Before tessellation: quads, plus the cylinder's two W-gon caps and the sphere's 2W triangles.
    std::map<int32_t, int32_t> sizes;
    // A null buffer of size 0 asks only for the number of corners. The histogram this builds
    // catches a mesh whose face total is right but whose mix of quads, caps and triangles is
    // wrong.
    for (int32_t f = 0; f < tsxProbeFaceCount(p); ++f)
      ++sizes[tsxProbeFaceVertices(p, f, nullptr, 0)];
    std::map<int32_t, int32_t> expected;
    if (row.type == kPlane) expected[4] += row.faces;
    // The additions matter when two kinds of face have the same size. For the 4x3 cylinder the
    // caps are quads as well, so expected[4] becomes 8 + 2 = 10; an assignment would lose the 8.
    if (row.type == kCylinder) expected[4] += row.faces - 2, expected[row.w] += 2;
    if (row.type == kSphere) expected[3] += 2 * row.w, expected[4] += row.faces - 2 * row.w;
    EXPECT_EQ(sizes, expected);

    // Splitting a face of n corners gives n - 2 triangles and no new vertex. For the 20x10
    // cylinder 180 quads give 360 and the two 20-corner caps give 36, together 396.
    tsxPolyhTessellate(p);
    EXPECT_EQ(tsxProbeVertexCount(p), row.vertices);
    EXPECT_EQ(tsxProbeFaceCount(p), row.triangles);
    int32_t nonTriangles = 0;
    for (int32_t f = 0; f < tsxProbeFaceCount(p); ++f) {
      nonTriangles += tsxProbeFaceVertices(p, f, nullptr, 0) != 3;
    }
    EXPECT_EQ(nonTriangles, 0);
    // Drops this row's mesh before the next one is built, since the largest rows hold over a
    // million vertices. p must not be used after this.
    tsxProbeReset();
  }
}

TEST_F(ModellerApi, CountsAgreeWithTheDialogsEstimate) {
  // What the dialog promises is what the host builds, for every small grid and a few large ones.
  std::vector<std::pair<int32_t, int32_t>> sizes;
  // Seven widths by seven heights give 49 small grids, where the edge cases of the formulas lie.
  // With the four larger sizes and three types, 159 meshes are built.
  for (int32_t w = 3; w <= 9; ++w) {
    for (int32_t h = 3; h <= 9; ++h) sizes.emplace_back(w, h);
  }
  sizes.insert(sizes.end(), {{20, 10}, {257, 3}, {3, 301}, {640, 480}});
  for (const auto& [w, h] : sizes) {
    for (int type : {kPlane, kCylinder, kSphere}) {
      SCOPED_TRACE(::testing::Message() << TypeName(type) << " " << w << "x" << h);
      tsxPolyhedron* p = CreateForPicture(type, w, h);
      ASSERT_NE(p, nullptr);
      // The second argument selects the estimate: 0 for the mesh as created, 1 for the tessellated
      // one. Both are checked on one object, so the flat counts must be read before
      // tsxPolyhTessellate changes it.
      const MeshCounts flat = MeshEstimate(type, 0, w, h);
      EXPECT_EQ(tsxProbeVertexCount(p), flat.vertices);
      EXPECT_EQ(tsxProbeFaceCount(p), flat.faces);
      tsxPolyhTessellate(p);
      const MeshCounts tessellated = MeshEstimate(type, 1, w, h);
      EXPECT_EQ(tsxProbeVertexCount(p), tessellated.vertices);
      EXPECT_EQ(tsxProbeFaceCount(p), tessellated.faces);
      tsxProbeReset();
    }
  }
}

TEST_F(ModellerApi, SecondTessellationChangesNothing) {
  for (int type : {kPlane, kCylinder, kSphere}) {
    SCOPED_TRACE(TypeName(type));
    tsxPolyhedron* p = CreateForPicture(type, 5, 4);
    tsxPolyhTessellate(p);
    // The mesh has to be copied out at this point, because the second call works on the same
    // object and would otherwise be compared with itself.
    const Mesh once = Read(p);
    tsxPolyhTessellate(p);
    EXPECT_EQ(Read(p).faces, once.faces);
  }
}

// ---- layouts ----

TEST_F(ModellerApi, PlaneGridIsColumnByColumnWithTwinsAtTheirGridVertex) {
  // The sizes mix square, wide and tall grids, so that an index formula with columns and rows
  // swapped cannot pass by symmetry.
  struct Row {
    const char* label;
    int32_t w, h;
  };
  const Row rows[] = {{"3x3", 3, 3}, {"4x3", 4, 3}, {"3x5", 3, 5}, {"7x4", 7, 4}, {"4x9", 4, 9}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const int32_t w = row.w, h = row.h;
    // tsxCreatePlane takes cells, one fewer than the vertices along each side. A 4x3 grid is
    // therefore asked for as (3, 2).
    tsxPolyhedron* p = tsxCreatePlane(w - 1, h - 1);
    ASSERT_NE(p, nullptr);
    const Mesh mesh = Read(p);
    // An ASSERT and not an EXPECT, because the indexing below reads up to the last twin and would
    // run past a shorter array.
    ASSERT_EQ(mesh.vertices.size(), size_t(w * h + (w - 2) * (h - 2)));
    auto at = [&](int32_t c, int32_t n) { return mesh.vertices[c * h + n]; };
    // Square cells, the longer side 2 long, centred on the origin, flat at z = 0.
    const double cell = 2.0 / (std::max(w, h) - 1);
    // With 7x4 vertices the cell is 2 / 6 = 1/3, so x runs from -1 to 1 and y from -0.5 to 0.5.
    // Dividing by the longer side's cell count is what keeps the cells square.
    for (int32_t c = 0; c < w; ++c) {
      for (int32_t n = 0; n < h; ++n) {
        SCOPED_TRACE(::testing::Message() << "grid (" << c << "," << n << ")");
        EXPECT_NEAR(at(c, n).x, (c - (w - 1) / 2.0) * cell, 1e-6);
        EXPECT_NEAR(at(c, n).y, (n - (h - 1) / 2.0) * cell, 1e-6);
        EXPECT_EQ(at(c, n).z, 0.0f);
      }
    }
    // These two compare without a tolerance: opposite edges must be exact mirror images, not
    // merely close.
    EXPECT_EQ(at(0, 0).x, -at(w - 1, 0).x);
    EXPECT_EQ(at(0, 0).y, -at(0, h - 1).y);
    EXPECT_NEAR(std::max(at(w - 1, 0).x - at(0, 0).x, at(0, h - 1).y - at(0, 0).y), 2.0, 1e-6);
    for (int32_t c = 1; c + 1 < w; ++c) {
      for (int32_t n = 1; n + 1 < h; ++n) {
        SCOPED_TRACE(::testing::Message() << "twin of (" << c << "," << n << ")");
        // Twins follow the w*h grid vertices, again column by column, over interior vertices only.
        // In a 4x3 grid the twin of (2,1) is at 12 + 1*1 + 0 = 13, the last of 14 vertices.
        const tsxVertex twin = mesh.vertices[w * h + (c - 1) * (h - 2) + (n - 1)];
        // The bits are compared because front and back must coincide exactly; the smallest
        // difference would open a gap between the two sides.
        EXPECT_EQ(Bits(twin.x), Bits(at(c, n).x));
        EXPECT_EQ(Bits(twin.y), Bits(at(c, n).y));
        EXPECT_EQ(twin.z, 0.0f);
      }
    }
    tsxProbeReset();
  }
}

TEST_F(ModellerApi, CylinderRingsGoAroundTheAxisAndRise) {
  struct Row {
    const char* label;
    int32_t w, h;
    float a, b, c;
  };
  // a is the bottom radius, b the top radius and c the height. The third row has different radii,
  // so it shows whether the radius is interpolated from ring to ring; the first two cannot.
  const Row rows[] = {
      {"builder's 3x3", 3, 3, 1.0f, 1.0f, 2.0f},
      {"builder's 20x10", 20, 10, 1.0f, 1.0f, 2.0f},
      {"cone-like 5x4", 5, 4, 2.0f, 0.5f, 3.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    tsxPolyhedron* p = tsxCreateCylinder(row.w, row.h, row.a, row.b, row.c);
    ASSERT_NE(p, nullptr);
    const Mesh mesh = Read(p);
    ASSERT_EQ(mesh.vertices.size(), size_t(row.w * row.h));
    for (int32_t n = 0; n < row.h; ++n) {
      // Radius and height both move linearly with the ring number. In the 5x4 row, ring 1 has
      // radius 2 - 1.5/3 = 1.5 and z = -1.5 + 3/3 = -0.5.
      const double radius = row.a + (double(row.b) - row.a) * n / (row.h - 1);
      const double z = -row.c / 2.0 + double(row.c) * n / (row.h - 1);
      for (int32_t c = 0; c < row.w; ++c) {
        SCOPED_TRACE(::testing::Message() << "ring " << n << " position " << c);
        const tsxVertex v = mesh.vertices[n * row.w + c];
        EXPECT_NEAR(std::hypot(v.x, v.y), radius, 1e-5);
        EXPECT_NEAR(v.z, z, 1e-6);
        // Position c at the same angle in every ring, counter-clockwise from +x.
        double angle = std::atan2(v.y, v.x);
        // atan2 gives angles from -pi to pi, while the expected ones run from 0 up to 2 pi. The
        // small margin leaves a position 0 that rounding put just below zero near 0, instead of
        // lifting it to nearly 2 pi.
        if (angle < -1e-9) angle += 2 * std::numbers::pi;
        EXPECT_NEAR(angle, 2 * std::numbers::pi * c / row.w, 1e-5);
        // Ring 0 has no ring beneath it to compare with.
        if (n > 0) {
          EXPECT_GT(v.z, mesh.vertices[(n - 1) * row.w + c].z);
        }
      }
    }
    tsxProbeReset();
  }
  // The builder's arguments: radius 1 from z = -1 to z = 1.
  const Mesh mesh = Read(tsxCreateCylinder(4, 3, 1.0f, 1.0f, 2.0f));
  // In this 4x3 cylinder vertex 0 starts the bottom ring and vertex 11 ends the top one. The
  // values are compared exactly, so the end rings may not drift through rounding.
  EXPECT_EQ(mesh.vertices[0].z, -1.0f);
  EXPECT_EQ(mesh.vertices[11].z, 1.0f);
  EXPECT_EQ(mesh.vertices[0].x, 1.0f);
}

TEST_F(ModellerApi, SphereHasPolesFirstThenRingsFromTheTopDown) {
  struct Row {
    const char* label;
    int32_t w, bands;
    float r;
  };
  // The second number counts bands from pole to pole, and there is one ring fewer than bands. A
  // picture height of 10 therefore needs 11 bands, and 2 bands is the case with a single ring
  // between the poles.
  const Row rows[] = {
      {"builder's 3x3", 3, 4, 1.0f},
      {"builder's 20x10", 20, 11, 1.0f},
      {"one ring", 5, 2, 1.0f},
      {"radius 2.5", 6, 5, 2.5f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    tsxPolyhedron* p = tsxCreateSphere(row.w, row.bands, row.r);
    ASSERT_NE(p, nullptr);
    const Mesh mesh = Read(p);
    const int32_t rings = row.bands - 1;
    // The two poles come before the rings, hence the offset of 2 in every ring index below. The
    // size must be right before those indices are used.
    ASSERT_EQ(mesh.vertices.size(), size_t(2 + row.w * rings));
    EXPECT_EQ(mesh.vertices[0].x, 0.0f);
    EXPECT_EQ(mesh.vertices[0].y, 0.0f);
    EXPECT_EQ(mesh.vertices[0].z, row.r);
    EXPECT_EQ(mesh.vertices[1].x, 0.0f);
    EXPECT_EQ(mesh.vertices[1].y, 0.0f);
    EXPECT_EQ(mesh.vertices[1].z, -row.r);
    for (int32_t n = 0; n < rings; ++n) {
      for (int32_t c = 0; c < row.w; ++c) {
        SCOPED_TRACE(::testing::Message() << "ring " << n << " position " << c);
        const tsxVertex v = mesh.vertices[2 + n * row.w + c];
        // A ring vertex on the axis would fall onto a pole and flatten the faces around it.
        EXPECT_GT(std::hypot(v.x, v.y), 1e-3) << "on the z axis";
        EXPECT_NEAR(std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z), row.r,
                    1e-5);
        EXPECT_EQ(v.z, mesh.vertices[2 + n * row.w].z) << "ring not level";
        // Ring 0 is compared with the top pole and every later ring with the one above it, at the
        // same position. Together with the check against the bottom pole this fixes the order from
        // top to bottom.
        EXPECT_LT(v.z, n == 0 ? mesh.vertices[0].z : mesh.vertices[2 + (n - 1) * row.w + c].z);
        EXPECT_GT(v.z, mesh.vertices[1].z);
      }
    }
    tsxProbeReset();
  }
}

TEST_F(ModellerApi, FacesPointOutwardAndThePlaneFrontFacesUp) {
  for (bool tessellate : {false, true}) {
    for (int type : {kPlane, kCylinder, kSphere}) {
      SCOPED_TRACE(::testing::Message() << TypeName(type) << (tessellate ? " tessellated" : ""));
      // The two sizes differ, so a mix-up of columns and rows shows, and the grid is large enough
      // to have several interior vertices to tell the sides apart.
      const int32_t w = 6, h = 4;
      tsxPolyhedron* p = CreateForPicture(type, w, h);
      if (tessellate) tsxPolyhTessellate(p);
      const Mesh mesh = Read(p);
      int32_t up = 0, down = 0;
      for (size_t f = 0; f < mesh.faces.size(); ++f) {
        double n[3], c[3];
        FaceNormal(mesh, mesh.faces[f], n);
        FaceCentroid(mesh, mesh.faces[f], c);
        if (type != kPlane) {
          // Both shapes are convex around the origin: outward means away from it.
          EXPECT_GT(n[0] * c[0] + n[1] * c[1] + n[2] * c[2], 0.0) << "face " << f;
          continue;
        }
        // The front side uses the grid's interior vertices, the back side their twins; a
        // triangle over rim vertices alone may belong to either.
        bool front = false, back = false;
        for (int32_t i : mesh.faces[f]) {
          // Undoes the index c * h + n. With h = 4, vertex 9 is column 2, row 1, an interior
          // vertex. For twins, from 24 upwards, these numbers mean nothing, which is why front
          // also requires i < w * h.
          const int32_t col = i / h, row = i % h;
          front |= i < w * h && col > 0 && col < w - 1 && row > 0 && row < h - 1;
          back |= i >= w * h;
        }
        // A face using both an interior vertex and a twin would join the two sides through the
        // middle of the plane instead of at the rim.
        ASSERT_FALSE(front && back) << "face " << f;
        // With at least 3 vertices each way every quad touches an interior vertex or a twin, so a
        // quad's side is always known. Only a triangle cut from a corner cell can consist of rim
        // vertices alone.
        ASSERT_TRUE(front || back || tessellate) << "quad without an interior vertex: face " << f;
        EXPECT_GT(std::fabs(n[2]), 0.0);
        (n[2] > 0 ? up : down) += 1;
        if (front || back) {
          EXPECT_EQ(n[2] > 0, front) << "face " << f;
        }
      }
      if (type == kPlane) {
        // Rim-only triangles have no side to check, but they are still counted. The 2*5*3 = 30
        // quads must split into 15 up and 15 down, and the 60 triangles into 30 and 30.
        EXPECT_EQ(up, down);
        EXPECT_EQ(up, int32_t(mesh.faces.size() / 2));
      }
      tsxProbeReset();
    }
  }
}

// ---- closed surfaces and adjacency ----

TEST_F(ModellerApi, SurfacesAreClosedAndAdjacencyNamesTheFaceAcross) {
  // The plane belongs here too: its front and back share the rim vertices, so it is a closed
  // surface without a border.
  struct Row {
    const char* label;
    int32_t w, h;
  };
  const Row rows[] = {
      {"3x3", 3, 3}, {"4x3", 4, 3}, {"3x5", 3, 5}, {"20x10", 20, 10}, {"9x17", 9, 17}};
  for (const Row& row : rows) {
    for (int type : {kPlane, kCylinder, kSphere}) {
      for (bool tessellate : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << TypeName(type) << " " << row.label << (tessellate ? " tessellated" : ""));
        tsxPolyhedron* p = CreateForPicture(type, row.w, row.h);
        ASSERT_NE(p, nullptr);
        if (tessellate) tsxPolyhTessellate(p);
        // Has to come after tessellation, which throws away adjacency computed earlier; the other
        // way round there would be no neighbours to check.
        tsxPolyhComputeFaceAdjacency(p);
        const Mesh mesh = Read(p);
        ExpectIndicesInRange(mesh);
        ExpectClosed(mesh);
        ExpectAdjacencyMatches(mesh);
        // A negative neighbour marks an edge with no face across it. On a closed surface there may
        // be none, in addition to the neighbours matching the mesh.
        for (size_t f = 0; f < mesh.neighbours.size(); ++f) {
          for (int32_t g : mesh.neighbours[f]) ASSERT_GE(g, 0) << "open edge on face " << f;
        }
        tsxProbeReset();
      }
    }
  }
}

TEST_F(ModellerApi, TessellationDropsAdjacencyComputedBefore) {
  tsxPolyhedron* p = CreateForPicture(kCylinder, 4, 3);
  EXPECT_EQ(tsxProbeFaceNeighbours(p, 0, nullptr, 0), -1) << "adjacency before it is computed";
  tsxPolyhComputeFaceAdjacency(p);
  int32_t across[4];
  // With w = 4 the caps have four corners as well, so four neighbours are right whichever face
  // comes first.
  EXPECT_EQ(tsxProbeFaceNeighbours(p, 0, across, 4), 4);
  tsxPolyhTessellate(p);
  // Stale adjacency would describe the old quads, so the host must report none at all until it is
  // computed again. The count then becomes 3, one per triangle edge.
  EXPECT_EQ(tsxProbeFaceNeighbours(p, 0, across, 4), -1);
  tsxPolyhComputeFaceAdjacency(p);
  EXPECT_EQ(tsxProbeFaceNeighbours(p, 0, across, 4), 3);
  ExpectAdjacencyMatches(Read(p));
}

// ---- the vertex array ----

TEST_F(ModellerApi, VertexArrayIsTheStorageAndNeverMoves) {
  for (int type : {kPlane, kCylinder, kSphere}) {
    SCOPED_TRACE(TypeName(type));
    tsxPolyhedron* p = CreateForPicture(type, 8, 5);
    // The caller gets a pointer into the polyhedron, not a copy, and may keep it across later
    // calls. The value written below, exact in binary, must show through the probe at the end.
    tsxVertex* vx = tsxPolyhGetVxArray(p);
    ASSERT_NE(vx, nullptr);
    EXPECT_EQ(tsxProbeVertices(p), vx);
    vx[3].z = 0.25f;
    tsxPolyhTessellate(p);
    tsxPolyhComputeFaceAdjacency(p);
    tsxPolyhMarkTopologyChange(p);
    tsxPolyhMarkGeomChange(p);
    tsxSceneAddObject(p, 0);
    // Other objects coming and going leave it where it is.
    tsxPolyhedron* other = CreateForPicture(type, 30, 30);
    tsxPolyhTessellate(other);
    // The larger object makes the host allocate more memory; storage that was moved to make room
    // would show up here as a changed address.
    EXPECT_EQ(tsxPolyhGetVxArray(p), vx);
    EXPECT_EQ(tsxProbeVertices(p)[3].z, 0.25f);
    tsxProbeReset();
  }
}

// ---- the call log ----

TEST_F(ModellerApi, CallLogOfAPlaneBuildInOrder) {
  // Objects are numbered by creation. Expecting #1 relies on the reset in SetUp having started the
  // numbering again.
  tsxPolyhedron* p = tsxCreatePlane(2, 2);
  tsxPolyhGetVxArray(p);
  tsxPolyhTessellate(p);
  tsxPolyhComputeFaceAdjacency(p);
  tsxPolyhMarkTopologyChange(p);
  tsxPolyhMarkGeomChange(p);
  float transform[12] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0};
  tsxPolyhSetVxTxmx(p, transform);
  tsxSceneAddObject(p, 0);
  // No click handler is set, so this leaves only its log entry.
  tsxForceLeftClick(42);
  const std::vector<std::string> expected = {
      "tsxCreatePlane(2,2)",
      "tsxPolyhGetVxArray(#1)",
      "tsxPolyhTessellate(#1)",
      "tsxPolyhComputeFaceAdjacency(#1)",
      "tsxPolyhMarkTopologyChange(#1)",
      "tsxPolyhMarkGeomChange(#1)",
      "tsxPolyhSetVxTxmx(#1,[-1,0,0,0,0,-1,0,0,0,0,1,0])",
      "tsxSceneAddObject(#1,0)",
      "tsxForceLeftClick(42)",
  };
  EXPECT_EQ(LogTexts(), expected);
}

TEST_F(ModellerApi, CallLogWritesEachArgumentKind) {
  tsxPolyhedron* first = tsxCreateCylinder(3, 3, 1.0f, 1.0f, 2.0f);
  // The refused call still occupies the second place in the log, checked at the end, but the
  // sphere created next is #2 and not #3.
  tsxCreatePlane(1, 5);  // refused: no number taken
  tsxPolyhedron* second = tsxCreateSphere(20, 11, 1.0f);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The lambdas capture nothing, as they must to convert to a plain function pointer, so the two
  // handles reach them as parameters.
  struct Row {
    const char* label;
    void (*call)(tsxPolyhedron* first, tsxPolyhedron* second);
    const char* text;
  };
  // Nine significant digits are enough to give back any float exactly; trailing zeros are dropped,
  // so 0.1f prints as 0.100000001 but 1.5f as 1.5. The lowest int32 is written as -2147483647 - 1
  // because 2147483648 does not fit an int before the minus applies.
  const Row rows[] = {
      {"numbers follow creation", [](tsxPolyhedron*, tsxPolyhedron* b) { tsxPolyhGetVxArray(b); },
       "tsxPolyhGetVxArray(#2)"},
      {"null polyhedron", [](tsxPolyhedron*, tsxPolyhedron*) { tsxPolyhTessellate(nullptr); },
       "tsxPolyhTessellate(#0)"},
      {"unknown polyhedron",
       [](tsxPolyhedron*, tsxPolyhedron*) {
         // The address belongs to no object, so the host has to recognise handles by comparing
         // their value; reading through this one would touch memory that was never allocated.
         tsxPolyhMarkGeomChange(reinterpret_cast<tsxPolyhedron*>(uintptr_t(0x7fff1230)));
       },
       "tsxPolyhMarkGeomChange(#?)"},
      {"floats with nine digits",
       [](tsxPolyhedron*, tsxPolyhedron*) { tsxCreateCylinder(4, 2, 0.1f, 1.5f, 1e-7f); },
       "tsxCreateCylinder(4,2,0.100000001,1.5,1.00000001e-07)"},
      {"negative values and zero",
       [](tsxPolyhedron*, tsxPolyhedron*) { tsxCreateSphere(-3, 0, -0.0f); },
       "tsxCreateSphere(-3,0,-0)"},
      {"scene flags in decimal",
       [](tsxPolyhedron* a, tsxPolyhedron*) { tsxSceneAddObject(a, -17); },
       "tsxSceneAddObject(#1,-17)"},
      {"transform floats",
       [](tsxPolyhedron* a, tsxPolyhedron*) {
         float m[12] = {0.5f, -2, 0, 1e10f, 0, 1, 0, 0, 0, 0, 1, -0.333333343f};
         tsxPolyhSetVxTxmx(a, m);
       },
       "tsxPolyhSetVxTxmx(#1,[0.5,-2,0,1e+10,0,1,0,0,0,0,1,-0.333333343])"},
      {"null transform", [](tsxPolyhedron* a, tsxPolyhedron*) { tsxPolyhSetVxTxmx(a, nullptr); },
       "tsxPolyhSetVxTxmx(#1,null)"},
      {"click id", [](tsxPolyhedron*, tsxPolyhedron*) { tsxForceLeftClick(-2147483647 - 1); },
       "tsxForceLeftClick(-2147483648)"},
      {"main view", [](tsxPolyhedron*, tsxPolyhedron*) { tsxGetMainViewHwnd(); },
       "tsxGetMainViewHwnd()"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The log is not cleared between rows, so the count is taken relative to this point. It must
    // grow by exactly one even where a row's create is refused or its handle is null.
    const int32_t before = tsxProbeCallCount();
    row.call(first, second);
    EXPECT_EQ(tsxProbeCallCount(), before + 1);
    EXPECT_EQ(LastLogText(), row.text);
  }
  EXPECT_EQ(LogTexts()[1], "tsxCreatePlane(1,5)");
}

TEST_F(ModellerApi, CallAtCutsTextAndRefusesOutOfRange) {
  tsxCreatePlane(2, 2);
  // Eight bytes hold seven characters and the terminating zero, so the text is cut to "tsxCrea"
  // and still ends properly.
  char text[8];
  uint32_t thread = 0;
  EXPECT_EQ(tsxProbeCallAt(0, text, sizeof text, &thread), 0);
  EXPECT_STREQ(text, "tsxCrea");
  EXPECT_NE(thread, 0u);
  // Both outputs are optional; a caller may ask only whether the entry exists.
  EXPECT_EQ(tsxProbeCallAt(0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(tsxProbeCallAt(1, text, sizeof text, &thread), -1);
  EXPECT_EQ(tsxProbeCallAt(-1, text, sizeof text, &thread), -1);
}

TEST_F(ModellerApi, CallLogRecordsTheCallingThread) {
  tsxGetMainViewHwnd();
  // The join before the next call fixes the order of the log: one entry from the test thread, two
  // from the other, then one from the test thread again. The test thread lives throughout, so its
  // id cannot be given to the other one.
  std::thread other([] {
    tsxGetMainViewHwnd();
    tsxForceLeftClick(7);
  });
  other.join();
  tsxForceLeftClick(8);
  ASSERT_EQ(tsxProbeCallCount(), 4);
  uint32_t ids[4];
  for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(tsxProbeCallAt(i, nullptr, 0, &ids[i]), 0);
  EXPECT_EQ(ids[0], ids[3]) << "one thread, one id";
  EXPECT_EQ(ids[1], ids[2]);
  EXPECT_NE(ids[0], ids[1]);
#ifdef _WIN32
  // On Windows the recorded id is the system's own thread id, so it can be compared with ids
  // obtained elsewhere.
  EXPECT_EQ(ids[0], GetCurrentThreadId());
#endif
}

TEST_F(ModellerApi, ConcurrentCallersLoseNoCall) {
  // A builder thread and the dialog thread call in at once.
  constexpr int kRounds = 200;
  std::thread builder([] {
    for (int i = 0; i < kRounds; ++i) {
      tsxPolyhedron* p = tsxCreatePlane(3, 3);
      tsxPolyhTessellate(p);
      tsxSceneAddObject(p, 0);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    tsxGetMainViewHwnd();
    tsxForceLeftClick(i);
  }
  builder.join();
  // The builder makes three calls a round and this thread two, so 200 rounds must leave 1000
  // entries. A lower count means that two callers overwrote each other's entry.
  EXPECT_EQ(tsxProbeCallCount(), 5 * kRounds);
  EXPECT_EQ(tsxProbeSceneCount(), kRounds);
  std::set<std::string> planes;
  for (const std::string& text : LogTexts()) {
    // rfind with start 0 is a prefix test. The flags are always 0 here, so two such entries differ
    // only in the object number, and a number given out twice would shrink the set.
    if (text.rfind("tsxSceneAddObject(", 0) == 0) planes.insert(text);
  }
  EXPECT_EQ(planes.size(), size_t(kRounds)) << "every object its own number";
}

// ---- holds and refusals that tests set ----

// Waits (serving nothing: no window is involved) until `count` calls are held; false after 30 s.
bool WaitHeld(int32_t count) {
  // Polls in steps of 10 ms, up to 3000 times, so a call that never arrives fails the test instead
  // of hanging it.
  for (int i = 0; i < 3000 && tsxProbeHeldCount() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Equality also gives false when more calls are held than asked for.
  return tsxProbeHeldCount() == count;
}

TEST_F(ModellerApi, HeldCallsWaitUnloggedUntilReleasedAndOtherCallsGoOn) {
  // The hold applies to one operation by name and to whichever thread reaches it, so both builders
  // stop after their create and before their vertex array is logged.
  tsxProbeHoldAt("tsxPolyhGetVxArray");
  auto build = [] {
    tsxPolyhedron* p = tsxCreatePlane(2, 2);
    tsxPolyhGetVxArray(p);
    tsxSceneAddObject(p, 0);
  };
  std::thread first(build);
  ASSERT_TRUE(WaitHeld(1));
  std::thread second(build);
  ASSERT_TRUE(WaitHeld(2));
  // Held before being logged; other operations and the probes are not held.
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"tsxCreatePlane(2,2)", "tsxCreatePlane(2,2)"}));
  // This call comes from the test thread while two others are held, so it shows that a held call
  // does not block the host for everybody. It is logged too, which counts in the total below.
  EXPECT_EQ(tsxGetMainViewHwnd(), nullptr);
  EXPECT_EQ(tsxProbeSceneCount(), 0);
  EXPECT_EQ(tsxProbeHeldCount(), 2);

  // Must come before the joins, since a held thread cannot finish on its own.
  tsxProbeRelease();
  first.join();
  second.join();
  EXPECT_EQ(tsxProbeHeldCount(), 0);
  EXPECT_EQ(tsxProbeSceneCount(), 2);
  // Three calls from each builder plus the main view query above make 7.
  EXPECT_EQ(tsxProbeCallCount(), 7);
  // The release ends the hold: the next such call goes straight through.
  tsxPolyhedron* p = tsxCreatePlane(2, 2);
  EXPECT_NE(tsxPolyhGetVxArray(p), nullptr);

  // A reset lets a held call go on as well, logged after the reset; "" and null hold nothing.
  tsxProbeHoldAt("tsxSceneAddObject");
  std::thread third([p] { tsxSceneAddObject(p, 0); });
  ASSERT_TRUE(WaitHeld(1));
  // The reset has to free the waiting thread, or the join would never return. It also makes p an
  // unknown handle, so the late call is logged but adds nothing to the scene.
  tsxProbeReset();
  third.join();
  EXPECT_EQ(tsxProbeHeldCount(), 0);
  tsxProbeHoldAt("");
  tsxSceneAddObject(nullptr, 0);
  tsxProbeHoldAt(nullptr);
  tsxSceneAddObject(nullptr, 0);
  // One entry from the third thread and one from each of the two null calls; everything before the
  // reset is gone.
  EXPECT_EQ(tsxProbeCallCount(), 3);
}

TEST_F(ModellerApi, RefusedCreatesAndVertexArraysAreLoggedAndGiveNull) {
  // The sizes below are all valid, so null can come only from the refusal set here.
  tsxProbeRefuse(tsxRefuseCreate);
  EXPECT_EQ(tsxCreatePlane(4, 4), nullptr);
  EXPECT_EQ(tsxCreateCylinder(5, 4, 1, 1, 2), nullptr);
  EXPECT_EQ(tsxCreateSphere(5, 4, 1), nullptr);
  EXPECT_EQ(LogTexts(),
            (std::vector<std::string>{"tsxCreatePlane(4,4)", "tsxCreateCylinder(5,4,1,1,2)",
                                      "tsxCreateSphere(5,4,1)"}));

  // Each setting replaces the one before, so creates work again while vertex arrays fail. The
  // object made next is #1, because the refused creates took no number.
  tsxProbeRefuse(tsxRefuseVertexArray);
  tsxPolyhedron* p = tsxCreatePlane(4, 4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(tsxPolyhGetVxArray(p), nullptr);
  EXPECT_EQ(LastLogText(), "tsxPolyhGetVxArray(#1)");
  EXPECT_EQ(tsxProbeVertexCount(p), 5 * 5 + 3 * 3) << "the polyhedron itself is whole";

  tsxProbeRefuse(tsxRefuseNothing);
  EXPECT_NE(tsxPolyhGetVxArray(p), nullptr);
  // The refusals are bit flags and can be combined. The object made earlier still exists, and its
  // array is refused again.
  tsxProbeRefuse(tsxRefuseCreate | tsxRefuseVertexArray);
  EXPECT_EQ(tsxCreateSphere(5, 4, 1), nullptr);
  EXPECT_EQ(tsxPolyhGetVxArray(p), nullptr);
  tsxProbeReset();  // ends the refusal
  p = tsxCreateSphere(5, 4, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(tsxPolyhGetVxArray(p), nullptr);
}

// ---- clicks and the main view ----

struct ClickSeen {
  // What RecordClick saw, handed to it through the context pointer. The object must outlive the
  // registration of the handler.
  int calls = 0;
  int32_t id = 0;
  std::thread::id thread;
  std::string lastLogged;
  tsxWindow viewFromHandler = nullptr;
};

void TSXAPI RecordClick(int32_t id, void* context) {
  auto* seen = static_cast<ClickSeen*>(context);
  ++seen->calls;
  seen->id = id;
  seen->thread = std::this_thread::get_id();
  // Has to be read before the main view is queried, because that query is logged too and would
  // become the last entry.
  seen->lastLogged = LastLogText();
  // Calls made from inside the handler would hang if the host kept a plain lock while running it.
  seen->viewFromHandler = tsxGetMainViewHwnd();  // the host may be called back from the handler
}

TEST_F(ModellerApi, ForcedClickIsLoggedThenHandledOnTheCallingThread) {
  tsxForceLeftClick(1);  // no handler yet: only logged
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"tsxForceLeftClick(1)"});

  ClickSeen seen;
  // Any non-null value will do, since it is only stored and compared here.
  tsxWindow view = reinterpret_cast<tsxWindow>(uintptr_t(0x1234));
  tsxProbeSetMainView(view);
  tsxProbeSetClickHandler(RecordClick, &seen);
  // Written by the other thread and read after the join, which orders the two accesses.
  std::thread::id caller;
  std::thread other([&] {
    caller = std::this_thread::get_id();
    tsxForceLeftClick(42);
  });
  other.join();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.id, 42);
  EXPECT_EQ(seen.thread, caller);
  EXPECT_EQ(seen.lastLogged, "tsxForceLeftClick(42)");
  EXPECT_EQ(seen.viewFromHandler, view);

  // Removing the handler stops the forwarding at once: the next click leaves the count at 1.
  tsxProbeSetClickHandler(nullptr, nullptr);
  tsxForceLeftClick(3);
  EXPECT_EQ(seen.calls, 1);
}

TEST_F(ModellerApi, MainViewIsWhatWasSetAndNullBefore) {
  EXPECT_EQ(tsxGetMainViewHwnd(), nullptr);
  tsxWindow view = reinterpret_cast<tsxWindow>(uintptr_t(0xBEEF0));
  tsxProbeSetMainView(view);
  EXPECT_EQ(tsxGetMainViewHwnd(), view);
  tsxProbeReset();
  EXPECT_EQ(tsxGetMainViewHwnd(), view) << "the host's window outlives a scene reset";
  tsxProbeSetMainView(nullptr);
  EXPECT_EQ(tsxGetMainViewHwnd(), nullptr);
}

// ---- what the operations store ----

TEST_F(ModellerApi, VertexTransformIsCopied) {
  // Two different cell counts give the object; only its stored transform matters here, not its
  // mesh.
  tsxPolyhedron* p = tsxCreatePlane(3, 2);
  float out[12];
  // The result tells whether a transform was ever set: 0 for none, 1 when out has been filled.
  EXPECT_EQ(tsxProbeTransform(p, out), 0);
  {
    // The inner block ends the array's lifetime as well. A host that kept the pointer would report
    // 99 or worse instead of the values passed in.
    float transform[12] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0};
    tsxPolyhSetVxTxmx(p, transform);
    for (float& f : transform) f = 99.0f;  // the caller's storage is reused afterwards
  }
  ASSERT_EQ(tsxProbeTransform(p, out), 1);
  const float expected[12] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], expected[i]) << "float " << i;
  tsxPolyhSetVxTxmx(p, nullptr);
  ASSERT_EQ(tsxProbeTransform(p, out), 1) << "a null transform changes nothing";
  EXPECT_EQ(out[0], -1.0f);
}

// The scene is a list, not a set: an object added twice appears twice, each entry with its own
// flags. A null handle adds no entry, so four calls leave three.
TEST_F(ModellerApi, SceneKeepsOrderFlagsAndRepeats) {
  tsxPolyhedron* a = tsxCreatePlane(2, 2);
  tsxPolyhedron* b = tsxCreateSphere(4, 4, 1.0f);
  tsxCreateCylinder(3, 3, 1.0f, 1.0f, 2.0f);  // never added
  tsxSceneAddObject(b, 0);
  tsxSceneAddObject(nullptr, 0);
  tsxSceneAddObject(a, 5);
  tsxSceneAddObject(b, 0);
  ASSERT_EQ(tsxProbeSceneCount(), 3);
  struct Row {
    tsxPolyhedron* object;
    int32_t flags;
  };
  const Row expected[] = {{b, 0}, {a, 5}, {b, 0}};
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Starting values that no expected entry has, so an output that was left unwritten shows as a
    // mismatch.
    tsxPolyhedron* object = nullptr;
    int32_t flags = -1;
    ASSERT_EQ(tsxProbeSceneEntry(i, &object, &flags), 0);
    EXPECT_EQ(object, expected[i].object);
    EXPECT_EQ(flags, expected[i].flags);
    EXPECT_EQ(tsxProbeSceneObject(i), expected[i].object);
  }
  EXPECT_EQ(tsxProbeSceneEntry(3, nullptr, nullptr), -1);
  EXPECT_EQ(tsxProbeSceneObject(3), nullptr);
  EXPECT_EQ(tsxProbeSceneObject(-1), nullptr);
}

TEST_F(ModellerApi, ChangeMarksAreCounted) {
  tsxPolyhedron* p = tsxCreateSphere(3, 3, 1.0f);
  // -1 is not a possible count, so the zeros below must have been written by the probe. The two
  // counters are separate, and each mark raises only its own.
  int32_t topology = -1, geometry = -1;
  ASSERT_EQ(tsxProbeChangeMarks(p, &topology, &geometry), 0);
  EXPECT_EQ(topology, 0);
  EXPECT_EQ(geometry, 0);
  tsxPolyhMarkTopologyChange(p);
  tsxPolyhMarkGeomChange(p);
  tsxPolyhMarkGeomChange(p);
  ASSERT_EQ(tsxProbeChangeMarks(p, &topology, &geometry), 0);
  EXPECT_EQ(topology, 1);
  EXPECT_EQ(geometry, 2);
}

// ---- null handles and absurd sizes ----

TEST_F(ModellerApi, NullAndUnknownHandlesAreLoggedNoOps) {
  tsxPolyhedron* real = tsxCreatePlane(2, 2);
  tsxProbeReset();  // `real` now names nothing
  tsxPolyhedron* unknown = reinterpret_cast<tsxPolyhedron*>(uintptr_t(0x40));
  // ref is how the log writes the handle: #0 for null, #? for an address that names no object.
  // Nothing is created after the first reset, so the freed address cannot come to name a new
  // object.
  struct Row {
    const char* label;
    tsxPolyhedron* handle;
    const char* ref;
  };
  const Row rows[] = {{"null", nullptr, "#0"}, {"freed", real, "#?"}, {"made up", unknown, "#?"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    tsxProbeReset();
    // Filled with valid values so that only the handle is at fault. The log still writes out all
    // twelve floats, although nothing is stored.
    float transform[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(tsxPolyhGetVxArray(row.handle), nullptr);
    tsxPolyhTessellate(row.handle);
    tsxPolyhComputeFaceAdjacency(row.handle);
    tsxPolyhMarkTopologyChange(row.handle);
    tsxPolyhMarkGeomChange(row.handle);
    tsxPolyhSetVxTxmx(row.handle, transform);
    tsxSceneAddObject(row.handle, 0);
    const std::string r = row.ref;
    const std::vector<std::string> expected = {
        "tsxPolyhGetVxArray(" + r + ")",
        "tsxPolyhTessellate(" + r + ")",
        "tsxPolyhComputeFaceAdjacency(" + r + ")",
        "tsxPolyhMarkTopologyChange(" + r + ")",
        "tsxPolyhMarkGeomChange(" + r + ")",
        "tsxPolyhSetVxTxmx(" + r + ",[1,0,0,0,0,1,0,0,0,0,1,0])",
        "tsxSceneAddObject(" + r + ",0)",
    };
    EXPECT_EQ(LogTexts(), expected);
    EXPECT_EQ(tsxProbeSceneCount(), 0);
    // The probes answer as for an object that does not exist: 0 or null for counts and arrays, and
    // -1 where 0 is a valid answer.
    EXPECT_EQ(tsxProbeVertexCount(row.handle), 0);
    EXPECT_EQ(tsxProbeFaceCount(row.handle), 0);
    EXPECT_EQ(tsxProbeVertices(row.handle), nullptr);
    EXPECT_EQ(tsxProbeFaceVertices(row.handle, 0, nullptr, 0), -1);
    EXPECT_EQ(tsxProbeFaceNeighbours(row.handle, 0, nullptr, 0), -1);
    EXPECT_EQ(tsxProbeChangeMarks(row.handle, nullptr, nullptr), -1);
    EXPECT_EQ(tsxProbeTransform(row.handle, transform), 0);
  }
}

TEST_F(ModellerApi, ProbeRefusesFacesOutOfRange) {
  tsxPolyhedron* p = tsxCreatePlane(2, 2);
  tsxPolyhComputeFaceAdjacency(p);
  // The plane has 8 faces, numbered 0 to 7, so 8 is the first index out of range. The -5 filling
  // is no vertex index and shows later whether a corner was written.
  int32_t buffer[2] = {-5, -5};
  EXPECT_EQ(tsxProbeFaceVertices(p, 8, buffer, 2), -1);
  EXPECT_EQ(tsxProbeFaceVertices(p, -1, buffer, 2), -1);
  EXPECT_EQ(tsxProbeFaceNeighbours(p, 8, buffer, 2), -1);
  // A short buffer gets the first corners and the true count.
  EXPECT_EQ(tsxProbeFaceVertices(p, 0, buffer, 2), 4);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_NE(buffer[1], -5);
}

TEST_F(ModellerApi, CreatesThatCannotMakeTheLayoutGiveNull) {
  struct Row {
    const char* label;
    // A function pointer per row delays the create until the loop has reset the host, so each
    // refusal is logged on its own.
    tsxPolyhedron* (*create)();
  };
  // Several rows aim at wrapped arithmetic. In 32 bits, 65536*65536 grid vertices wrap to 0, as
  // does 2*2147483647 + 2 for the sphere, and 65536*32768 is exactly 2^31, one more than an int32
  // holds. Adding 1 to 2147483647 cells overflows before anything is multiplied.
  const Row rows[] = {
      {"plane 2 columns", [] { return tsxCreatePlane(1, 4); }},
      {"plane 2 rows", [] { return tsxCreatePlane(4, 1); }},
      {"plane 0x0", [] { return tsxCreatePlane(0, 0); }},
      {"plane negative", [] { return tsxCreatePlane(-5, 3); }},
      {"plane vertices past 2^31", [] { return tsxCreatePlane(65535, 65535); }},
      {"plane int32 max", [] { return tsxCreatePlane(2147483647, 2147483647); }},
      {"plane one huge side", [] { return tsxCreatePlane(2147483647, 2); }},
      {"cylinder 2 columns", [] { return tsxCreateCylinder(2, 3, 1.0f, 1.0f, 2.0f); }},
      {"cylinder 1 ring", [] { return tsxCreateCylinder(3, 1, 1.0f, 1.0f, 2.0f); }},
      {"cylinder int32 min", [] { return tsxCreateCylinder(-2147483647 - 1, 3, 1, 1, 2); }},
      {"cylinder vertices past 2^31", [] { return tsxCreateCylinder(65536, 32768, 1, 1, 2); }},
      {"cylinder int32 max", [] { return tsxCreateCylinder(2147483647, 2147483647, 1, 1, 2); }},
      {"cylinder radius 0", [] { return tsxCreateCylinder(3, 3, 0.0f, 1.0f, 2.0f); }},
      {"cylinder top radius negative", [] { return tsxCreateCylinder(3, 3, 1.0f, -1.0f, 2.0f); }},
      {"cylinder height 0", [] { return tsxCreateCylinder(3, 3, 1.0f, 1.0f, 0.0f); }},
      {"cylinder NaN",
       [] { return tsxCreateCylinder(3, 3, std::numeric_limits<float>::quiet_NaN(), 1.0f, 2.0f); }},
      {"cylinder infinite height",
       [] { return tsxCreateCylinder(3, 3, 1.0f, 1.0f, std::numeric_limits<float>::infinity()); }},
      {"sphere 2 columns", [] { return tsxCreateSphere(2, 4, 1.0f); }},
      {"sphere no ring", [] { return tsxCreateSphere(3, 1, 1.0f); }},
      {"sphere radius 0", [] { return tsxCreateSphere(3, 4, 0.0f); }},
      {"sphere radius -1", [] { return tsxCreateSphere(3, 4, -1.0f); }},
      {"sphere vertices past 2^31", [] { return tsxCreateSphere(2147483647, 3, 1.0f); }},
      {"sphere int32 max", [] { return tsxCreateSphere(2147483647, 2147483647, 1.0f); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    tsxProbeReset();
    EXPECT_EQ(row.create(), nullptr);
    EXPECT_EQ(tsxProbeCallCount(), 1) << "the refused call is logged";
  }
  // Refusals take no creation number.
  tsxPolyhedron* p = tsxCreatePlane(2, 2);
  // Called for its log entry, which shows the number that the plane received.
  tsxPolyhGetVxArray(p);
  EXPECT_EQ(LastLogText(), "tsxPolyhGetVxArray(#1)");
}

TEST_F(ModellerApi, CreateBeyondTheAddressSpaceGivesNull) {
  // The grid has 8000*8000 + 7998*7998 = 127,968,004 vertices, and three floats each already make
  // about 1.5 GB. A 64-bit process might well be given that memory, so the test would prove
  // nothing there.
  if (sizeof(void*) != 4) GTEST_SKIP() << "only a 32-bit process runs out of addresses cheaply";
  // 128 M vertices and 512 M corners: each array within a 32-bit size, together far past what a
  // 32-bit process can allocate.
  EXPECT_EQ(tsxCreatePlane(7999, 7999), nullptr);
  // The host goes on working afterwards.
  EXPECT_NE(tsxCreatePlane(2, 2), nullptr);
}

// ---- OBJ export ----

std::string TempPath(const std::string& name) {
  // Distinct per build tree, since the native and sanitizer trees may run at once.
  const size_t tree = std::hash<std::string>{}(TELLUMORPH_BINARY_DIR);
  // The name is the same on every run, so a file left by an interrupted run can still be in the
  // way; tests that need a free path remove it first.
  return (std::filesystem::temp_directory_path() /
          ("tellumorph_modeller_" + std::to_string(tree) + "_" + name))
      .string();
}

struct ObjFile {
  std::vector<std::string> objects;
  // The number of vertices and faces already read when an object's "o" line appears. An object
  // ends where the next one starts, and the last one at the end of the lists.
  std::vector<size_t> firstVertex, firstFace;  // per object
  std::vector<tsxVertex> vertices;
  // Indices as they stand in the file, counted from 1 across all objects.
  std::vector<std::vector<long long>> faces;
  std::vector<std::string> errors;
};

// Reads just the lines this test accepts: comments, "o", "v" with three numbers and "f" with at
// least three corners. Any other line goes into errors, so unexpected output fails a test instead
// of being skipped.
ObjFile ParseObj(const std::string& path) {
  ObjFile obj;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    std::vector<std::string> rest;
    for (std::string f; fields >> f;) rest.push_back(f);
    if (kind == "o" && rest.size() == 1) {
      obj.objects.push_back(rest[0]);
      obj.firstVertex.push_back(obj.vertices.size());
      obj.firstFace.push_back(obj.faces.size());
    } else if (kind == "v" && rest.size() == 3) {
      float xyz[3];
      for (int k = 0; k < 3; ++k) {
        char* end = nullptr;
        xyz[k] = std::strtof(rest[k].c_str(), &end);
        // strtof stops at the first character it cannot use, so a number with anything left behind
        // it is reported.
        if (*end != '\0') obj.errors.push_back("line " + std::to_string(number) + ": " + line);
      }
      obj.vertices.push_back({xyz[0], xyz[1], xyz[2]});
    } else if (kind == "f" && rest.size() >= 3) {
      std::vector<long long> face;
      for (const std::string& f : rest) face.push_back(std::atoll(f.c_str()));
      obj.faces.push_back(face);
    } else {
      obj.errors.push_back("line " + std::to_string(number) + ": " + line);
    }
  }
  return obj;
}

// x' = m0 x + m1 y + m2 z + m3 and so on, in double, rounded once.
tsxVertex Transformed(const float* m, const tsxVertex& v) {
  // The export is compared with this bit by bit, so the order of the sums and the double precision
  // are part of the result; a different order can change the last bit.
  const double x = v.x, y = v.y, z = v.z;
  return {float(m[0] * x + m[1] * y + m[2] * z + m[3]),
          float(m[4] * x + m[5] * y + m[6] * z + m[7]),
          float(m[8] * x + m[9] * y + m[10] * z + m[11])};
}

// Floats of every kind in all three coordinates, so that a lossy format shows: tiny, subnormal,
// huge, negative, -0. (With 8 digits instead of 9 about one float in sixty reads back wrong.)
void ScrambleVertices(tsxPolyhedron* p, uint32_t seed) {
  tsxVertex* vx = tsxPolyhGetVxArray(p);
  const int32_t count = tsxProbeVertexCount(p);
  for (int32_t i = 0; i < count; ++i) {
    float* xyz[3] = {&vx[i].x, &vx[i].y, &vx[i].z};
    for (int k = 0; k < 3; ++k) {
      // A fixed sequence that depends only on the seed, so a failure can be repeated. The
      // arithmetic is unsigned and wraps by definition.
      seed = seed * 1664525u + 1013904223u;
      // Keeps the sign and fraction bits and puts an exponent from 1 to 253 between them. An
      // exponent field of 255 would mean infinity or NaN, which cannot be compared after reading
      // back.
      uint32_t bits = (seed & 0x807FFFFFu) | ((1u + (seed >> 8) % 253u) << 23);
      if ((3 * i + k) % 7 == 0) bits &= 0x807FFFFFu;  // subnormal or zero
      // Comes after the subnormal case and wins where both apply, for example at the very first
      // coordinate, which is therefore -0.
      if ((3 * i + k) % 11 == 0) bits = 0x80000000u;  // -0
      std::memcpy(xyz[k], &bits, sizeof bits);
    }
  }
}

TEST_F(ModellerApi, ObjExportReadsBackBitExactWithTransformsAndFaces) {
  tsxPolyhedron* plane = tsxCreatePlane(19, 9);
  ScrambleVertices(plane, 1);
  tsxPolyhComputeFaceAdjacency(plane);
  // A half turn about z: x and y change sign and z stays. Together with the scrambled vertices it
  // also produces zeros of both signs.
  float flip[12] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0};
  tsxPolyhSetVxTxmx(plane, flip);
  tsxSceneAddObject(plane, 0);

  tsxCreateSphere(9, 9, 1.0f);  // created, never added: not exported

  tsxPolyhedron* cylinder = tsxCreateCylinder(20, 10, 1.0f, 1.0f, 2.0f);
  ScrambleVertices(cylinder, 2);
  // Tessellated before the export, so the file has to contain this object's triangles while the
  // other two keep their original faces.
  tsxPolyhTessellate(cylinder);
  tsxSceneAddObject(cylinder, 0);

  tsxPolyhedron* sphere = tsxCreateSphere(16, 9, 1.0f);
  ScrambleVertices(sphere, 3);
  // Mixes the axes, scales and shifts, so a transposed matrix or a lost translation cannot go
  // unnoticed.
  float skew[12] = {0.5f, 0.25f, 0, 1.25f, 0, 2, 0.1f, -3, 0.3f, 0, 1, 0.1f};
  tsxPolyhSetVxTxmx(sphere, skew);
  tsxSceneAddObject(sphere, 0);

  const std::string path = TempPath("export.obj");
  std::filesystem::remove(path);
  ASSERT_EQ(tsxProbeExportScene(path.c_str()), 0);
  const ObjFile obj = ParseObj(path);
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(obj.errors.empty()) << obj.errors.front();
  EXPECT_EQ(TemporariesBeside(path), std::vector<std::string>{});

  // The rows are in the order in which the objects were added, which is the order expected in the
  // file. A null transform means that the vertices are written as they are.
  struct Row {
    const char* label;
    tsxPolyhedron* object;
    const float* transform;
  };
  const Row rows[] = {
      {"plane", plane, flip}, {"cylinder", cylinder, nullptr}, {"sphere", sphere, skew}};
  ASSERT_EQ(obj.objects.size(), 3u);
  std::set<std::string> names(obj.objects.begin(), obj.objects.end());
  EXPECT_EQ(names.size(), 3u) << "one name per object";
  size_t vertexBase = 0, faceBase = 0;
  for (size_t k = 0; k < 3; ++k) {
    const Row& row = rows[k];
    SCOPED_TRACE(row.label);
    const Mesh mesh = Read(row.object);
    ASSERT_EQ(obj.firstVertex[k], vertexBase);
    ASSERT_EQ(obj.firstFace[k], faceBase);
    // The last object has no successor to mark its end, so the totals stand in.
    const size_t vertexEnd = k + 1 < 3 ? obj.firstVertex[k + 1] : obj.vertices.size();
    const size_t faceEnd = k + 1 < 3 ? obj.firstFace[k + 1] : obj.faces.size();
    ASSERT_EQ(vertexEnd - vertexBase, mesh.vertices.size());
    ASSERT_EQ(faceEnd - faceBase, mesh.faces.size());
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
      const tsxVertex want =
          row.transform ? Transformed(row.transform, mesh.vertices[i]) : mesh.vertices[i];
      const tsxVertex got = obj.vertices[vertexBase + i];
      // OBJ is written Y-up: the host's (x, y, z) as (x, z, -y).
      ASSERT_EQ(Bits(got.x), Bits(want.x)) << "vertex " << i;
      ASSERT_EQ(Bits(got.y), Bits(want.z)) << "vertex " << i;
      ASSERT_EQ(got.z, -want.y) << "vertex " << i;  // == so that 0 matches -0
    }
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
      std::vector<long long> want;
      // OBJ counts vertices from 1 and through the whole file. The plane has 344 vertices, so the
      // cylinder's vertex 0 is number 345 and the sphere's is 545.
      for (int32_t i : mesh.faces[f]) want.push_back(static_cast<long long>(vertexBase) + i + 1);
      ASSERT_EQ(obj.faces[faceBase + f], want) << "face " << f;
    }
    vertexBase = vertexEnd;
    faceBase = faceEnd;
  }
  std::filesystem::remove(path);
}

TEST_F(ModellerApi, ObjExportOfAnEmptySceneHasNoGeometry) {
  tsxCreatePlane(2, 2);
  const std::string path = TempPath("empty.obj");
  // An empty scene is no error: the export succeeds and writes a file that can be read. The plane
  // exists but was never added, so it must not appear.
  ASSERT_EQ(tsxProbeExportScene(path.c_str()), 0);
  const ObjFile obj = ParseObj(path);
  EXPECT_TRUE(obj.errors.empty());
  EXPECT_TRUE(obj.objects.empty());
  EXPECT_TRUE(obj.vertices.empty());
  EXPECT_TRUE(obj.faces.empty());
  std::filesystem::remove(path);
}

TEST_F(ModellerApi, ObjExportReplacesAnOldFileAndAcceptsUpperCase) {
  tsxSceneAddObject(tsxCreatePlane(2, 2), 0);
  // The old file is written and closed before the export, so no open handle can stand in the way
  // of replacing it on Windows.
  const std::string path = TempPath("replace.OBJ");
  { std::ofstream(path) << "old contents\n"; }
  ASSERT_EQ(tsxProbeExportScene(path.c_str()), 0);
  const ObjFile obj = ParseObj(path);
  EXPECT_TRUE(obj.errors.empty());
  // A 3x3 grid gives 9 + 1 vertices and 8 quads. Any of the old text left in the file would have
  // been reported as an error by ParseObj.
  EXPECT_EQ(obj.vertices.size(), 10u);
  EXPECT_EQ(obj.faces.size(), 8u);
  std::filesystem::remove(path);
}

TEST_F(ModellerApi, FailedExportLeavesNothingBehind) {
  tsxSceneAddObject(tsxCreateSphere(4, 4, 1.0f), 0);
  const std::string base = TempPath("failing");
  struct Row {
    const char* label;
    std::string path;
  };
  // The scene holds a valid object, so these fail only because of the path: the first two for
  // their extension, the third because its directory does not exist.
  const Row rows[] = {
      {"unknown extension", base + ".xyz"},
      {"no extension", base},
      {"missing directory", base + "_missing/scene.obj"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::filesystem::remove(row.path);
    EXPECT_EQ(tsxProbeExportScene(row.path.c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(row.path));
    // Failure must not leave a half-written temporary file either, not just no target.
    EXPECT_EQ(TemporariesBeside(row.path), std::vector<std::string>{});
  }
  EXPECT_EQ(tsxProbeExportScene(nullptr), -1);

  // The temporary file cannot be made: the old target stays as it was.
  const std::string path = base + ".obj";
  { std::ofstream(path) << "old contents\n"; }
  // A directory with the temporary file's name keeps the host from creating that file, on every
  // platform and without changing permissions.
  std::filesystem::create_directory(OwnTemporaryOf(path));
  EXPECT_EQ(tsxProbeExportScene(path.c_str()), -1);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "old contents\n");
  // Windows does not delete a file that this stream still holds open, so it is closed before the
  // clean-up.
  in.close();
  std::filesystem::remove(OwnTemporaryOf(path));
  std::filesystem::remove(path);
}

}  // namespace
