// A grid sheet with vertices left out, and sheets with holes closed into solids: counts, the grid
// positions behind every face, paired edges, the volume against the kept cells' prisms, admesh.
#include "modeller/solid.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "meshio/writers.h"
#include "modeller/mesh_export.h"
#include "modeller/polyhedron.h"
#include "tests/support/admesh_report.h"

namespace {

using modeller::Polyhedron;

// A `w` by `h` grid sheet laid out as the full build's: vertex c * h + n at (c, n), one quad per
// cell (c, n) .. (c + 1, n + 1) in column order, counter-clockwise seen from above, heights that
// differ everywhere.
struct Grid {
  // `w` counts the vertices along x and `h` those along y, so the sheet has (w - 1) * (h - 1)
  // cells.
  int32_t w, h;
  uint32_t At(int32_t c, int32_t n) const { return uint32_t(c * h + n); }
  // The lowest vertex is (0, 0) at exactly 1.0, and the highest of a 5 by 4 sheet is (4, 3) at
  // about 2.65. The bottoms passed to CloseSurface below are chosen against that 1.0.
  float Z(int32_t c, int32_t n) const { return 0.3f * float(c) + 0.05f * float(n * n) + 1.0f; }
  std::vector<uint32_t> Cell(int32_t c, int32_t n) const {
    return {At(c, n), At(c + 1, n), At(c + 1, n + 1), At(c, n + 1)};
  }
};

// Builds the input by hand, so the tests know each index without relying on the modeller's own
// builders. A 5 by 4 grid gives 20 vertices, 12 quads and 48 face indices.
std::unique_ptr<Polyhedron> GridSheet(const Grid& g) {
  auto p = std::make_unique<Polyhedron>();
  p->vertexCount = uint32_t(g.w * g.h);
  p->vertices.reset(new tsxVertex[p->vertexCount]);
  for (int32_t c = 0; c < g.w; ++c) {
    for (int32_t n = 0; n < g.h; ++n) p->vertices[g.At(c, n)] = {float(c), float(n), g.Z(c, n)};
  }
  // Face f owns the indices from faceOffsets[f] up to faceOffsets[f + 1], so the list starts with
  // a 0 and ends up one longer than the number of faces.
  p->faceOffsets.push_back(0);
  for (int32_t c = 0; c + 1 < g.w; ++c) {
    for (int32_t n = 0; n + 1 < g.h; ++n) {
      for (uint32_t v : g.Cell(c, n)) p->faceIndices.push_back(v);
      p->faceOffsets.push_back(uint32_t(p->faceIndices.size()));
    }
  }
  return p;
}

using Position = std::pair<int32_t, int32_t>;

// The sheet's vertices to leave out, and which cells that keeps.
struct Pattern {
  const char* label;
  Grid grid;
  // Positions are (c, n) pairs, column first, as Grid::At takes them.
  std::vector<Position> leftOut;
  // One byte per vertex in the sheet's own index order, 1 for a vertex to leave out. On a 5 by 4
  // grid, leaving out (2, 1) sets byte 2 * 4 + 1 = 9.
  std::vector<uint8_t> Flags() const {
    std::vector<uint8_t> flags(size_t(grid.w * grid.h), 0);
    for (const Position& p : leftOut) flags[grid.At(p.first, p.second)] = 1;
    return flags;
  }
  // A cell goes as soon as one of its four corners is left out: without (2, 1) the cells (1, 0),
  // (2, 0), (1, 1) and (2, 1) are lost. This is worked out from the pattern alone, so it can serve
  // as the expected value for the modeller's result.
  bool CellKept(int32_t c, int32_t n) const {
    // Cells outside the grid count as not kept. The border count in the closing test relies on
    // this when it asks for neighbours at -1 or past the last cell.
    if (c < 0 || n < 0 || c + 1 >= grid.w || n + 1 >= grid.h) return false;
    for (const Position& p : leftOut) {
      if ((p.first == c || p.first == c + 1) && (p.second == n || p.second == n + 1)) return false;
    }
    return true;
  }
};

// 20 vertices and 12 cells. The null test below writes that 20 out as a plain number, so the two
// have to change together.
const Grid kSmall{5, 4};
const Grid kLarge{9, 8};

// The word "touch" in a label is data: the closing test expects pinched vertices exactly for the
// labels that contain it. A new pattern whose cells meet only at a corner needs the word, and
// other patterns must avoid it.
std::vector<Pattern> Patterns() {
  return {
      {"no hole", kSmall, {}},
      {"an inner vertex: a notch from row 0", kSmall, {{2, 1}}},
      {"a corner", kSmall, {{0, 0}}},
      {"a rim vertex", kSmall, {{2, 3}}},
      {"two inner vertices side by side", kSmall, {{1, 1}, {2, 1}}},
      {"a pinch: cells touch at a corner", kSmall, {{1, 1}, {3, 3}}},
      {"large, no hole", kLarge, {}},
      {"a hole in the middle", kLarge, {{4, 3}}},
      {"a hole on the rim", kLarge, {{8, 4}}},
      {"two holes touching at a corner", kLarge, {{2, 2}, {4, 4}}},
      {"two holes apart", kLarge, {{2, 2}, {6, 5}}},
  };
}

TEST(ModellerLeaveOutVertices, FacesOfKeptCellsRemainOnTheirGridPositions) {
  for (const Pattern& pattern : Patterns()) {
    SCOPED_TRACE(pattern.label);
    const Grid& g = pattern.grid;
    const auto sheet = GridSheet(g);
    const std::vector<uint8_t> flags = pattern.Flags();
    // Filled by the call: kept[new index] is the vertex's index in the old sheet. The rest of the
    // test uses it to translate faces back to grid positions.
    std::vector<uint32_t> kept;
    const auto out = modeller::LeaveOutVertices(*sheet, flags, &kept);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(kept.size(), out->vertexCount);
    // Strictly rising indices show two things at once: the surviving vertices keep their order,
    // and none is listed twice.
    for (size_t i = 1; i < kept.size(); ++i) EXPECT_LT(kept[i - 1], kept[i]) << "old order";
    // The kept cells in their order, and the vertices they use.
    std::vector<std::vector<uint32_t>> cells;
    std::set<uint32_t> used;
    for (int32_t c = 0; c + 1 < g.w; ++c) {
      for (int32_t n = 0; n + 1 < g.h; ++n) {
        if (!pattern.CellKept(c, n)) continue;
        cells.push_back(g.Cell(c, n));
        used.insert(cells.back().begin(), cells.back().end());
      }
    }
    ASSERT_EQ(out->FaceCount(), cells.size());
    // A vertex can go without being flagged. Leaving out (2, 1) of the small grid drops both cells
    // that use (2, 0), so that one goes too and 18 of the 20 vertices remain.
    EXPECT_EQ(std::set<uint32_t>(kept.begin(), kept.end()), used) << "no unused vertex";
    for (uint32_t f = 0; f < out->FaceCount(); ++f) {
      const auto face = out->Face(f);
      std::vector<uint32_t> back;
      for (uint32_t v : face) {
        // Stops the test before an index out of range could be used on `kept` and on the vertex
        // array.
        ASSERT_LT(v, out->vertexCount);
        back.push_back(kept[v]);
        const tsxVertex& moved = out->vertices[v];
        const tsxVertex& was = sheet->vertices[kept[v]];
        EXPECT_TRUE(moved.x == was.x && moved.y == was.y && moved.z == was.z);
      }
      // Comparing the lists in order checks more than the set of corners: the face order, the
      // winding and the first corner of each face must be those of the old sheet.
      EXPECT_EQ(back, cells[f]) << "face " << f;
    }
  }
}

TEST(ModellerLeaveOutVertices, NothingLeftOrTooFewFlagsGivesNull) {
  const auto sheet = GridSheet(kSmall);
  struct Row {
    const char* label;
    std::vector<uint8_t> flags;
  } rows[] = {
      {"every inner vertex",
       [] {
         std::vector<uint8_t> f(20, 0);
         // The six inner vertices are (1..3, 1..2). Each of the 12 cells has at least one of them
         // as a corner, so no face is left although the 14 rim vertices are not flagged.
         for (int32_t c = 1; c <= 3; ++c) f[kSmall.At(c, 1)] = f[kSmall.At(c, 2)] = 1;
         return f;
       }()},
      {"every vertex", std::vector<uint8_t>(20, 1)},
      {"flags for fewer vertices", std::vector<uint8_t>(19, 0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<uint32_t> kept{7};
    EXPECT_EQ(modeller::LeaveOutVertices(*sheet, row.flags, &kept), nullptr);
  }
}

struct Closed {
  std::unique_ptr<Polyhedron> top;  // the sheet with its holes
  std::vector<uint32_t> kept;
  std::unique_ptr<Polyhedron> solid;
};

// The signed volume of the faces, each fanned from its first corner.
double SignedVolume(const Polyhedron& p) {
  // Each triangle spans a tetrahedron with the origin, and its volume a . (b x c) / 6 is positive
  // when the corners run counter-clockwise seen from outside. Over a closed surface the parts
  // outside the solid cancel, so the origin may lie anywhere. The sum uses stored coordinates and
  // ignores any transform.
  double sum = 0;
  for (uint32_t f = 0; f < p.FaceCount(); ++f) {
    const auto face = p.Face(f);
    const tsxVertex& a = p.vertices[face[0]];
    // A face of m corners gives m - 2 triangles (0, k, k + 1): one for a triangle, two for a quad.
    for (size_t k = 1; k + 1 < face.size(); ++k) {
      const tsxVertex& b = p.vertices[face[k]];
      const tsxVertex& c = p.vertices[face[k + 1]];
      sum += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
              double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
              double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
             6.0;
    }
  }
  return sum;
}

TEST(ModellerCloseSurface, HolesAreWalledAndEveryEdgeIsPaired) {
  // Below the sheet's lowest height of 1.0, as CloseSurface requires.
  const float bottomZ = -0.75f;
  for (const Pattern& pattern : Patterns()) {
    for (const bool tessellateSheet : {false, true}) {
      for (const bool tessellate : {false, true}) {
        SCOPED_TRACE(std::string(pattern.label) + (tessellateSheet ? ", sheet in triangles" : "") +
                     (tessellate ? ", walls in triangles" : ", walls in quads"));
        const Grid& g = pattern.grid;
        const auto sheet = GridSheet(g);
        std::vector<uint32_t> kept;
        const auto top = modeller::LeaveOutVertices(*sheet, pattern.Flags(), &kept);
        ASSERT_NE(top, nullptr);
        // Each kept cell in two triangles, fanned from its first corner as the volume takes it.
        if (tessellateSheet) {
          // The split has to come before CloseSurface, because the solid takes its upper faces
          // from `top`. The face count expected further down reads top->FaceCount() after the
          // split and so allows for both cases.
          ASSERT_TRUE(modeller::Tessellate(*top));
        }
        const auto solid = modeller::CloseSurface(*top, bottomZ, tessellate);
        ASSERT_NE(solid, nullptr);
        const uint32_t n = top->vertexCount;
        // The solid holds the sheet's vertices first, in their order, then a copy of each at the
        // bottom: vertex k has its copy at n + k. The edge check at the end depends on this
        // layout.
        ASSERT_EQ(solid->vertexCount, 2 * n);
        std::map<Position, uint32_t> indexOf;  // grid position -> the solid's top vertex
        for (uint32_t k = 0; k < n; ++k) {
          const tsxVertex &up = solid->vertices[k], &down = solid->vertices[n + k];
          EXPECT_TRUE(up.x == top->vertices[k].x && up.y == top->vertices[k].y &&
                      up.z == top->vertices[k].z);
          EXPECT_TRUE(down.x == up.x && down.y == up.y && down.z == bottomZ) << "copy " << k;
          // Undoes Grid::At: with h = 4, old index 9 gives column 9 / 4 = 2 and row 9 % 4 = 1.
          indexOf[{int32_t(kept[k]) / g.h, int32_t(kept[k]) % g.h}] = k;
        }

        // From the kept cells alone: the border's unit edges, the pinched vertices, the volume of
        // the prisms under each cell's two fan triangles.
        uint32_t borderEdges = 0;
        std::set<uint32_t> pinched;
        double volume = 0;
        // The loops run over vertices, one step past the last cell in both directions, so the far
        // borders are counted as well. The small grid without a hole gives 2 * (4 + 3) = 14 border
        // edges.
        for (int32_t c = 0; c < g.w; ++c) {
          for (int32_t m = 0; m < g.h; ++m) {
            // The edge from (c, m) to (c + 1, m) parts the cells (c, m) and (c, m - 1). It lies on
            // the border when exactly one of them is kept.
            if (pattern.CellKept(c, m) != pattern.CellKept(c, m - 1)) ++borderEdges;  // along x
            if (pattern.CellKept(c, m) != pattern.CellKept(c - 1, m)) ++borderEdges;  // along y
            const bool ll = pattern.CellKept(c - 1, m - 1), lr = pattern.CellKept(c, m - 1);
            const bool ul = pattern.CellKept(c - 1, m), ur = pattern.CellKept(c, m);
            // Pinched means that two diagonal cells are kept and the other two are not. With (2,
            // 2) and (4, 4) left out of the large grid this happens at (3, 3), where only the
            // cells (3, 2) and (2, 3) remain.
            if ((ll && ur && !lr && !ul) || (lr && ul && !ll && !ur)) {
              // The lookup cannot miss for a correct sheet: a pinched vertex is a corner of two
              // kept cells, so it is among the kept vertices.
              pinched.insert(indexOf.at({c, m}));
            }
            if (!pattern.CellKept(c, m)) continue;
            const double z0 = g.Z(c, m), z1 = g.Z(c + 1, m), z2 = g.Z(c + 1, m + 1);
            const double z3 = g.Z(c, m + 1);
            // Each half of a unit cell has area 0.5, and the prism under it has that area times
            // the mean height of its three corners above the bottom.
            volume += 0.5 * ((z0 + z1 + z2) / 3 - bottomZ) + 0.5 * ((z0 + z2 + z3) / 3 - bottomZ);
          }
        }
        // Top and bottom have equally many faces, and each border edge adds one quad or two
        // triangles. Without a hole on the small grid, in quads, that is 2 * 12 + 14 = 38.
        EXPECT_EQ(solid->FaceCount(), 2 * top->FaceCount() + borderEdges * (tessellate ? 2 : 1));
        EXPECT_EQ(pinched.empty(), std::string(pattern.label).find("touch") == std::string::npos);
        EXPECT_NEAR(SignedVolume(*solid), volume, 1e-9 * volume) << "positive: faces face out";

        // Counts how often the faces run along each edge in each direction. In a closed surface
        // with consistent winding, each run has one the other way.
        std::map<std::pair<uint32_t, uint32_t>, int> directed;
        for (uint32_t f = 0; f < solid->FaceCount(); ++f) {
          const auto face = solid->Face(f);
          for (size_t k = 0; k < face.size(); ++k)
            ++directed[{face[k], face[(k + 1) % face.size()]}];
        }
        for (const auto& [edge, uses] : directed) {
          const auto twin = directed.find({edge.second, edge.first});
          ASSERT_NE(twin, directed.end()) << edge.first << " -> " << edge.second;
          EXPECT_EQ(twin->second, uses) << edge.first << " -> " << edge.second;
          const uint32_t low = std::min(edge.first, edge.second);
          // An edge whose ends are equal modulo n is the upright between a top vertex and its
          // copy, and `low` is then the top one. At a pinch four walls share that upright, two
          // running up and two down, so it is used twice each way.
          const bool underPinch = edge.first % n == edge.second % n && pinched.count(low) != 0;
          EXPECT_EQ(uses, underPinch ? 2 : 1) << edge.first << " -> " << edge.second;
        }
      }
    }
  }
}

TEST(ModellerCloseSurface, TheTransformIsAppliedAndABottomNotBelowGivesNull) {
  const auto sheet = GridSheet(kSmall);
  sheet->hasTransform = true;
  // Three rows of four, so x' = 2 - x, y' = 0.5 - y and z' = 2z + 10. The determinant is
  // (-1)(-1)(2) = 2, which is positive, so the winding still faces the same way.
  sheet->transform = {-1, 0, 0, 2, 0, -1, 0, 0.5f, 0, 0, 2, 10};  // a half turn, z doubled, moved
  // The bottom is given in transformed heights. The lowest vertex moves from 1 to 12, so 11.5 is
  // below the sheet although it is above all the untransformed heights.
  const auto solid = modeller::CloseSurface(*sheet, 11.5f, false);
  ASSERT_NE(solid, nullptr);
  // The solid's vertices are already transformed. A flag left set would have the transform applied
  // a second time.
  EXPECT_FALSE(solid->hasTransform);
  for (uint32_t k = 0; k < sheet->vertexCount; ++k) {
    const tsxVertex& v = sheet->vertices[k];
    EXPECT_EQ(solid->vertices[k].x, 2 - v.x);
    EXPECT_EQ(solid->vertices[k].z, 2 * v.z + 10);
  }
  EXPECT_GT(SignedVolume(*solid), 0) << "a half turn keeps the sheet facing up";
  struct Row {
    const char* label;
    float bottomZ;
  } rows[] = {{"at the lowest vertex", 12.0f},
              {"above it", 13.0f},
              {"not a number", std::nanf("")},
              {"minus infinity", -INFINITY}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The bottom must be finite and strictly below the lowest transformed vertex: 12.0 equals that
    // height and is refused, which would otherwise give walls of no height there.
    EXPECT_EQ(modeller::CloseSurface(*sheet, row.bottomZ, true), nullptr);
  }
}

TEST(ModellerCloseSurface, AdmeshFindsOnePartWithNothingToFix) {
  // The shell's exit status tells whether the program is on the path. Without it the test is
  // skipped, not failed.
  if (std::system("command -v admesh >/dev/null 2>&1") != 0) GTEST_SKIP() << "admesh not installed";
  const Pattern pattern{"two holes apart", kLarge, {{2, 2}, {6, 5}}};
  const auto sheet = GridSheet(pattern.grid);
  std::vector<uint32_t> kept;
  const auto top = modeller::LeaveOutVertices(*sheet, pattern.Flags(), &kept);
  ASSERT_NE(top, nullptr);
  const auto solid = modeller::CloseSurface(*top, -2.0f, false);
  ASSERT_NE(solid, nullptr);
  // The process id keeps test processes that run at the same time from writing the same file.
  const std::filesystem::path stl = std::filesystem::temp_directory_path() /
                                    ("close_surface_" + std::to_string(getpid()) + ".stl");
  std::FILE* out = std::fopen(stl.string().c_str(), "wb");
  ASSERT_NE(out, nullptr);
  const meshio::MeshView view = modeller::ViewOf(*solid);
  const bool written = meshio::WriteStl(out, {&view, 1}, meshio::UpAxis::kZ);
  // The file is closed before the write result is checked, because a failed ASSERT leaves the test
  // at once and would leave the file open. Closing also flushes, so admesh reads the whole file.
  ASSERT_EQ(std::fclose(out), 0);
  ASSERT_TRUE(written);
  const std::string text = RunAdmesh(stl.string());
  // Both temporary files are removed before the checks on the report, so a failing check leaves
  // nothing behind.
  std::filesystem::remove(stl);
  std::filesystem::remove(stl.string() + ".admesh.txt");
  ASSERT_NE(text, "") << "admesh did not run";
  EXPECT_EQ(AdmeshField(text, "Number of parts"), "1");
  for (const char* label : {"Degenerate facets", "Backwards edges", "Edges fixed",
                            "Facets reversed", "Normals fixed"}) {
    EXPECT_EQ(AdmeshField(text, label), "0") << label;
  }
  // This field holds two numbers, and both must be 0.
  EXPECT_EQ(AdmeshField(text, "Total disconnected facets"), "0 0");
}

}  // namespace

namespace {

TEST(ModellerSolid, TheBottomLiesBaseBelowTheReference) {
  struct Row {
    const char* label;
    float base, reference;
  } rows[] = {{"at zero, as before", 0.5f, 0.0f},
              {"true-scale terrain high up", 2.0f, 1250.0f},
              {"below sea level", 1.0f, -30.5f}};
  const auto plane = modeller::MakePlane(4, 3);
  ASSERT_NE(plane, nullptr);
  // The baseline for the faces, the x values and the upper heights. Its own bottom heights are not
  // compared, as those depend on base and reference.
  const auto atZero = modeller::MakeSolid(*plane, 5, 4, 1.0f, true);
  ASSERT_NE(atZero, nullptr);
  const std::vector<uint32_t> rim{0, 1, 2, 3};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const auto solid = modeller::MakeSolid(*plane, 5, 4, row.base, true, row.reference);
    ASSERT_NE(solid, nullptr);
    ASSERT_EQ(solid->vertexCount, atZero->vertexCount);
    EXPECT_TRUE(solid->faceIndices == atZero->faceIndices);
    for (uint32_t v = 0; v < solid->vertexCount; ++v) {
      // The plane of 4 by 3 cells has 5 * 4 = 20 vertices, so the bottom ones start at index 20.
      const bool low = v >= 20;
      // The bottom is reference - base, for example 1250 - 2 = 1248. The rows use values that a
      // float holds exactly, so plain equality is enough.
      EXPECT_EQ(solid->vertices[v].z, low ? row.reference - row.base : atZero->vertices[v].z) << v;
      EXPECT_EQ(solid->vertices[v].x, atZero->vertices[v].x) << v;
    }
    const auto closed = modeller::CloseSheet(*plane, rim, row.base, row.reference);
    ASSERT_NE(closed, nullptr);
    // The vertices that CloseSheet adds come after the plane's own, and each of them must lie at
    // the same bottom height.
    for (uint32_t v = plane->vertexCount; v < closed->vertexCount; ++v) {
      EXPECT_EQ(closed->vertices[v].z, row.reference - row.base) << v;
    }
  }
}

}  // namespace
