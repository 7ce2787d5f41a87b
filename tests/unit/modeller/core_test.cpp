// The stand-in host through its C++ view, natively: adjacency and tessellation on small meshes
// built in code, the view against the C API, the export's transform rule, and the OBJ as assimp
// reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/tsxapi.h"
#include "modeller/mesh_export.h"
#include "modeller/polyhedron.h"
#include "modeller/scene.h"
#include "modeller/tsxapi_probe.h"
#include "tests/support/assimp_info.h"

namespace {

using modeller::Polyhedron;

class ModellerCore : public ::testing::Test {
 protected:
  void SetUp() override { tsxProbeReset(); }
  void TearDown() override { tsxProbeReset(); }
};

// A polyhedron from explicit faces over `vertexCount` vertices at the origin.
Polyhedron Fixture(uint32_t vertexCount, std::initializer_list<std::vector<uint32_t>> faces) {
  Polyhedron p;
  p.vertices.reset(new tsxVertex[vertexCount]());
  p.vertexCount = vertexCount;
  p.faceOffsets.push_back(0);
  for (const auto& face : faces) {
    p.faceIndices.insert(p.faceIndices.end(), face.begin(), face.end());
    p.faceOffsets.push_back(static_cast<uint32_t>(p.faceIndices.size()));
  }
  return p;
}

std::vector<std::vector<int32_t>> AllNeighbours(const Polyhedron& p) {
  std::vector<std::vector<int32_t>> out;
  for (uint32_t f = 0; f < p.FaceCount(); ++f) {
    std::vector<int32_t> across;
    for (uint32_t e = 0; e < p.Face(f).size(); ++e) across.push_back(p.Neighbour(f, e));
    out.push_back(across);
  }
  return out;
}

std::vector<std::vector<uint32_t>> AllFaces(const Polyhedron& p) {
  std::vector<std::vector<uint32_t>> out;
  for (uint32_t f = 0; f < p.FaceCount(); ++f) out.emplace_back(p.Face(f).begin(), p.Face(f).end());
  return out;
}

TEST(ModellerAdjacency, OpenAndOddMeshesGiveMinusOneWhereNoTwinExists) {
  struct Row {
    const char* label;
    Polyhedron mesh;
    std::vector<std::vector<int32_t>> expected;
  };
  Row rows[] = {
      // Two triangles sharing 0-2; every other edge is a border.
      {"open pair", Fixture(4, {{0, 1, 2}, {0, 2, 3}}), {{-1, -1, 1}, {0, -1, -1}}},
      // A quad and a triangle with the same winding on their common edge: not twins.
      {"clashing winding", Fixture(5, {{0, 1, 2, 3}, {1, 2, 4}}), {{-1, -1, -1, -1}, {-1, -1, -1}}},
      // A fan of three triangles around vertex 0 whose hub has many outgoing edges.
      {"fan",
       Fixture(5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}),
       {{-1, -1, 1}, {0, -1, 2}, {1, -1, -1}}},
      // A tetrahedron: closed, each face meets the other three.
      {"tetrahedron",
       Fixture(4, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}}),
       {{3, 2, 1}, {0, 2, 3}, {0, 3, 1}, {0, 1, 2}}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_TRUE(modeller::ComputeFaceAdjacency(row.mesh));
    EXPECT_EQ(AllNeighbours(row.mesh), row.expected);
  }
}

// Checks that the adjacency pairs edges: a neighbour g across a->b of face f has b->a naming f
// back, no edge is claimed by two, and no a->b and b->a are both left without a neighbour. Returns
// the number of edges that have a neighbour.
size_t ExpectPairing(const Polyhedron& p) {
  std::vector<int32_t> claims(p.faceIndices.size(), 0);
  std::vector<std::pair<uint32_t, uint32_t>> unpaired;
  size_t paired = 0;
  for (uint32_t f = 0; f < p.FaceCount(); ++f) {
    const auto face = p.Face(f);
    for (uint32_t e = 0; e < face.size(); ++e) {
      const uint32_t a = face[e], b = face[(e + 1) % face.size()];
      const int32_t g = p.Neighbour(f, e);
      if (g < 0) {
        if (a != b) unpaired.emplace_back(a, b);
        continue;
      }
      ++paired;
      EXPECT_NE(a, b) << "an edge of no length has a neighbour: face " << f << " edge " << e;
      EXPECT_LT(static_cast<uint32_t>(g), p.FaceCount());
      if (static_cast<uint32_t>(g) >= p.FaceCount()) continue;
      const auto other = p.Face(g);
      bool back = false;
      for (uint32_t k = 0; k < other.size(); ++k) {
        if (other[k] == b && other[(k + 1) % other.size()] == a &&
            p.Neighbour(g, k) == int32_t(f)) {
          back = true;
          ++claims[p.faceOffsets[g] + k];
        }
      }
      EXPECT_TRUE(back) << "face " << g << " names no face " << f << " across " << b << "->" << a;
    }
  }
  for (size_t h = 0; h < claims.size(); ++h)
    EXPECT_LE(claims[h], 1) << "corner " << h << " claimed twice";
  std::sort(unpaired.begin(), unpaired.end());
  for (const auto& [a, b] : unpaired) {
    EXPECT_FALSE(std::binary_search(unpaired.begin(), unpaired.end(), std::pair{b, a}))
        << a << "->" << b << " and its twin are both left open";
  }
  return paired;
}

TEST(ModellerAdjacency, EdgesSharedByMoreThanTwoFacesArePairedOnce) {
  struct Row {
    const char* label;
    Polyhedron mesh;
    size_t paired;  // edges with a neighbour
  };
  Row rows[] = {
      // 0->1 twice, 1->0 once: one of the first two gets the third, the other stays open.
      {"one edge twice in one direction", Fixture(5, {{0, 1, 2}, {0, 1, 3}, {1, 0, 4}}), 2},
      // Three faces on 0-1, alternating: the first two pair, the third stays open.
      {"three faces on one edge", Fixture(5, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}), 2},
      // Two each way: both directions pair up completely.
      {"four faces on one edge", Fixture(6, {{0, 1, 2}, {0, 1, 3}, {1, 0, 4}, {1, 0, 5}}), 4},
      // The same triangle twice with each winding: all edges pair, each with one copy.
      {"a triangle twice with each winding",
       Fixture(3, {{0, 1, 2}, {0, 1, 2}, {2, 1, 0}, {2, 1, 0}}), 12},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_TRUE(modeller::ComputeFaceAdjacency(row.mesh));
    EXPECT_EQ(ExpectPairing(row.mesh), row.paired);
  }
}

TEST(ModellerAdjacency, RepeatedCornersGiveEdgesWithNoFaceAcross) {
  struct Row {
    const char* label;
    Polyhedron mesh;
    std::vector<std::vector<int32_t>> expected;
  };
  Row rows[] = {
      {"repeated corner beside a triangle",
       Fixture(4, {{0, 1, 1, 2}, {0, 2, 3}}),
       {{-1, -1, -1, 1}, {0, -1, -1}}},
      // Both faces have 1->1: it must not make them neighbours twice over.
      {"two faces with the same repeated corner",
       Fixture(3, {{0, 1, 1, 2}, {2, 1, 1, 0}}),
       {{1, -1, 1, 1}, {0, -1, 0, 0}}},
      // A face that folds back on itself is across its own edges.
      {"two-corner face", Fixture(2, {{0, 1}}), {{0, 0}}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_TRUE(modeller::ComputeFaceAdjacency(row.mesh));
    EXPECT_EQ(AllNeighbours(row.mesh), row.expected);
  }
}

// A closed torus of quads, `around` by `across`, its faces listed in a scattered order so that most
// edges are still open when their twin comes and the open set grows far past a ring; `copies` lists
// every face that many times.
Polyhedron ScatteredTorus(uint32_t around, uint32_t across, uint32_t copies) {
  const uint32_t quads = around * across;
  Polyhedron p;
  p.vertices.reset(new tsxVertex[quads]());
  p.vertexCount = quads;
  p.faceOffsets.push_back(0);
  auto v = [&](uint32_t i, uint32_t j) { return (i % around) * across + j % across; };
  // 7919 is a prime above every count used here, so stepping by it visits every quad once.
  for (uint32_t copy = 0; copy < copies; ++copy) {
    for (uint32_t n = 0; n < quads; ++n) {
      const uint32_t q = static_cast<uint32_t>((uint64_t{n} * 7919 + copy) % quads);
      const uint32_t i = q / across, j = q % across;
      for (uint32_t corner : {v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j + 1)}) {
        p.faceIndices.push_back(corner);
      }
      p.faceOffsets.push_back(static_cast<uint32_t>(p.faceIndices.size()));
    }
  }
  return p;
}

TEST(ModellerAdjacency, ScatteredFaceOrderStillFindsEveryTwin) {
  struct Row {
    const char* label;
    uint32_t around, across, copies;
  };
  const Row rows[] = {
      {"torus 90x70", 90, 70, 1},
      {"torus 61x53, every face twice", 61, 53, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Polyhedron p = ScatteredTorus(row.around, row.across, row.copies);
    ASSERT_TRUE(modeller::ComputeFaceAdjacency(p));
    // Independently: the faces that have each directed edge, in face order.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<int32_t>> faces;
    for (uint32_t f = 0; f < p.FaceCount(); ++f) {
      const auto face = p.Face(f);
      for (size_t e = 0; e < face.size(); ++e)
        faces[{face[e], face[(e + 1) % face.size()]}].push_back(f);
    }
    for (uint32_t f = 0; f < p.FaceCount(); ++f) {
      const auto face = p.Face(f);
      for (uint32_t e = 0; e < face.size(); ++e) {
        const auto& twins = faces[{face[(e + 1) % face.size()], face[e]}];
        const int32_t g = p.Neighbour(f, e);
        ASSERT_NE(g, -1) << "face " << f << " edge " << e << " is closed but has no neighbour";
        EXPECT_NE(std::find(twins.begin(), twins.end(), g), twins.end())
            << "face " << f << " edge " << e;
      }
    }
    EXPECT_EQ(ExpectPairing(p), p.faceIndices.size());
  }
}

TEST(ModellerTessellation, FacesBecomeFansFromTheirFirstCorner) {
  Polyhedron p = Fixture(9, {{0, 1, 2}, {3, 4, 5, 6}, {8, 7, 6, 5, 4}});
  ASSERT_TRUE(modeller::ComputeFaceAdjacency(p));
  ASSERT_TRUE(modeller::Tessellate(p));
  const std::vector<std::vector<uint32_t>> expected = {{0, 1, 2}, {3, 4, 5}, {3, 5, 6},
                                                       {8, 7, 6}, {8, 6, 5}, {8, 5, 4}};
  EXPECT_EQ(AllFaces(p), expected);
  EXPECT_FALSE(p.HasAdjacency()) << "adjacency of the old faces must not survive";
}

// Large enough that the host fills and tessellates them on several threads: every face as the
// layouts give it, written out here one by one.
TEST(ModellerPrimitives, GridsSplitAcrossThreadsHaveEveryFaceInPlace) {
  const uint32_t w = 600, h = 400;
  struct Row {
    const char* label;
    std::unique_ptr<Polyhedron> p;
    std::vector<std::vector<uint32_t>> expected;
  };
  std::vector<Row> rows;
  {
    std::vector<std::vector<uint32_t>> faces;
    auto grid = [](uint32_t c, uint32_t n) { return c * h + n; };
    auto back = [&](uint32_t c, uint32_t n) {
      const bool interior = c > 0 && c < w - 1 && n > 0 && n < h - 1;
      return interior ? w * h + (c - 1) * (h - 2) + (n - 1) : grid(c, n);
    };
    for (uint32_t c = 0; c + 1 < w; ++c) {
      for (uint32_t n = 0; n + 1 < h; ++n)
        faces.push_back({grid(c, n), grid(c + 1, n), grid(c + 1, n + 1), grid(c, n + 1)});
    }
    for (uint32_t c = 0; c + 1 < w; ++c) {
      for (uint32_t n = 0; n + 1 < h; ++n)
        faces.push_back({back(c, n + 1), back(c + 1, n + 1), back(c + 1, n), back(c, n)});
    }
    rows.push_back({"plane", modeller::MakePlane(w - 1, h - 1), faces});
  }
  {
    std::vector<std::vector<uint32_t>> faces;
    for (uint32_t n = 0; n + 1 < h; ++n) {
      for (uint32_t c = 0; c < w; ++c)
        faces.push_back(
            {n * w + c, n * w + (c + 1) % w, (n + 1) * w + (c + 1) % w, (n + 1) * w + c});
    }
    std::vector<uint32_t> bottom, top;
    for (uint32_t i = 0; i < w; ++i) bottom.push_back(w - 1 - i), top.push_back((h - 1) * w + i);
    faces.push_back(bottom);
    faces.push_back(top);
    rows.push_back({"cylinder", modeller::MakeCylinder(w, h, 1.0f, 1.0f, 2.0f), faces});
  }
  {
    std::vector<std::vector<uint32_t>> faces;
    const uint32_t rings = h, last = 2 + (rings - 1) * w;
    for (uint32_t c = 0; c < w; ++c) faces.push_back({0, 2 + c, 2 + (c + 1) % w});
    for (uint32_t i = 0; i + 1 < rings; ++i) {
      const uint32_t lower = 2 + (i + 1) * w, upper = 2 + i * w;
      for (uint32_t c = 0; c < w; ++c)
        faces.push_back({lower + c, lower + (c + 1) % w, upper + (c + 1) % w, upper + c});
    }
    for (uint32_t c = 0; c < w; ++c) faces.push_back({1, last + (c + 1) % w, last + c});
    rows.push_back({"sphere", modeller::MakeSphere(w, h + 1, 1.0f), faces});
  }
  for (Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_NE(row.p, nullptr);
    EXPECT_EQ(AllFaces(*row.p), row.expected);
    // Fans from the first corner, in face order.
    std::vector<std::vector<uint32_t>> fans;
    for (const auto& face : row.expected) {
      for (size_t k = 1; k + 1 < face.size(); ++k) fans.push_back({face[0], face[k], face[k + 1]});
    }
    ASSERT_TRUE(modeller::Tessellate(*row.p));
    EXPECT_EQ(AllFaces(*row.p), fans);
  }
}

// As a host, the stand-in computes the adjacency when asked. Where nothing reads it (the
// command-line tool) it may only note the request; the first read computes it, and it is what
// computing it at once gives.
TEST_F(ModellerCore, AdjacencyIsComputedWhenAskedOrOnItsFirstRead) {
  std::unique_ptr<Polyhedron> eager = modeller::MakeSphere(6, 4, 1.0f);
  ASSERT_TRUE(modeller::ComputeFaceAdjacency(*eager));
  for (const bool whenRead : {false, true}) {
    SCOPED_TRACE(whenRead ? "when first read" : "when asked");
    tsxProbeReset();
    modeller::ComputeAdjacencyWhenFirstRead(whenRead);
    tsxPolyhedron* sphere = tsxCreateSphere(6, 4, 1.0f);
    tsxPolyhComputeFaceAdjacency(sphere);
    const Polyhedron* p = modeller::FindPolyhedron(sphere);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->adjacency.empty(), whenRead)
        << "computed before anyone read it, or not when asked";
    for (uint32_t f = 0; f < p->FaceCount(); ++f) {
      int32_t across[4] = {};
      ASSERT_EQ(tsxProbeFaceNeighbours(sphere, int32_t(f), across, 4), int32_t(p->Face(f).size()));
      for (uint32_t e = 0; e < p->Face(f).size(); ++e)
        EXPECT_EQ(across[e], eager->Neighbour(f, e)) << f << " " << e;
    }
    EXPECT_EQ(AllNeighbours(*p), AllNeighbours(*eager));
    EXPECT_EQ(p->adjacency.size(), p->faceIndices.size());
  }
  modeller::ComputeAdjacencyWhenFirstRead(false);
}

TEST_F(ModellerCore, ViewShowsWhatTheCApiDid) {
  tsxPolyhedron* plane = tsxCreatePlane(3, 2);
  tsxPolyhedron* sphere = tsxCreateSphere(4, 3, 2.0f);
  tsxSceneAddObject(sphere, 9);
  tsxPolyhTessellate(plane);
  tsxPolyhComputeFaceAdjacency(plane);
  tsxPolyhMarkGeomChange(plane);
  float transform[12] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0};
  tsxPolyhSetVxTxmx(plane, transform);
  std::thread([plane] { tsxSceneAddObject(plane, 0); }).join();

  const auto polyhedra = modeller::Polyhedra();
  ASSERT_EQ(polyhedra.size(), 2u);
  const Polyhedron* p = modeller::FindPolyhedron(plane);
  ASSERT_EQ(p, polyhedra[0]);
  EXPECT_EQ(modeller::HandleOf(*p), plane);
  EXPECT_EQ(p->number, 1);
  EXPECT_EQ(polyhedra[1]->number, 2);
  EXPECT_EQ(p->primitive, kPlane);
  EXPECT_EQ(polyhedra[1]->primitive, kSphere);
  EXPECT_EQ(p->vertices.get(), tsxProbeVertices(plane));
  EXPECT_EQ(p->vertexCount, 12u + 2u);
  EXPECT_EQ(p->FaceCount(), 4u * 3u * 1u * 2u / 2u * 2u);
  EXPECT_TRUE(p->HasAdjacency());
  EXPECT_EQ(p->geometryChanges, 1);
  EXPECT_EQ(p->topologyChanges, 0);
  EXPECT_TRUE(p->hasTransform);
  EXPECT_EQ(p->transform[5], -1.0f);

  const auto scene = modeller::Scene();
  ASSERT_EQ(scene.size(), 2u);
  EXPECT_EQ(scene[0].polyhedron, polyhedra[1]);
  EXPECT_EQ(scene[0].flags, 9);
  EXPECT_EQ(scene[1].polyhedron, p);

  const auto log = modeller::CallLog();
  ASSERT_EQ(log.size(), size_t(tsxProbeCallCount()));
  for (size_t i = 0; i < log.size(); ++i) {
    char text[256];
    uint32_t thread = 0;
    ASSERT_EQ(tsxProbeCallAt(int32_t(i), text, sizeof text, &thread), 0);
    EXPECT_EQ(log[i].text, text);
    EXPECT_EQ(log[i].threadId, thread);
  }
  EXPECT_EQ(log.back().text, "tsxSceneAddObject(#1,0)");
  EXPECT_NE(log.back().threadId, log.front().threadId);

  tsxProbeReset();
  EXPECT_EQ(modeller::FindPolyhedron(plane), nullptr);
  EXPECT_TRUE(modeller::Polyhedra().empty());
  EXPECT_TRUE(modeller::CallLog().empty());
  EXPECT_EQ(modeller::FindPolyhedron(nullptr), nullptr);
}

TEST(ModellerExport, TransformIsAppliedInDoubleAndRoundedOnce) {
  Polyhedron p = Fixture(1, {});
  const float tiny = 5.9604645e-08f;  // 2^-24: lost if added to 1 in float one term at a time
  struct Row {
    const char* label;
    std::array<float, 12> m;
    tsxVertex in, out;
  };
  const Row rows[] = {
      {"half turn of the plane",
       {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0},
       {0.5f, -2, 3},
       {-0.5f, 2, 3}},
      {"sum of three terms",
       {1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0},
       {1, tiny, tiny},
       {1.00000012f, tiny, tiny}},
      {"translation",
       {1, 0, 0, 0.25f, 0, 1, 0, -8, 0, 0, 1, 1e-3f},
       {1, 2, 3},
       {1.25f, -6, 3.001f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    p.hasTransform = true;
    p.transform = row.m;
    const tsxVertex v = modeller::TransformedVertex(p, row.in);
    EXPECT_EQ(v.x, row.out.x);
    EXPECT_EQ(v.y, row.out.y);
    EXPECT_EQ(v.z, row.out.z);
  }
  p.hasTransform = false;
  const tsxVertex same = modeller::TransformedVertex(p, {1, 2, 3});
  EXPECT_EQ(same.x, 1.0f);
  EXPECT_EQ(same.z, 3.0f);
}

std::string TempPath(const std::string& name) {
  const size_t tree = std::hash<std::string>{}(TELLUMORPH_BINARY_DIR);
  return (std::filesystem::temp_directory_path() /
          ("tellumorph_modeller_core_" + std::to_string(tree) + "_" + name))
      .string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(ModellerCore, CppExportWritesWhatTheProbeWrites) {
  tsxPolyhedron* p = tsxCreateCylinder(5, 3, 1.0f, 1.0f, 2.0f);
  tsxSceneAddObject(p, 0);
  const std::string a = TempPath("cpp.obj"), b = TempPath("probe.obj");
  ASSERT_EQ(modeller::ExportScene(a), 0);
  ASSERT_EQ(tsxProbeExportScene(b.c_str()), 0);
  EXPECT_EQ(ReadFile(a), ReadFile(b));
  EXPECT_NE(ReadFile(a).find("\nf 1 2 7 6\n"), std::string::npos) << "first side quad, 1-based";
  EXPECT_EQ(modeller::ExportScene(TempPath("scene.ply2")), -1);
  EXPECT_EQ(modeller::WriteMeshFile(TempPath("scene.step"), modeller::Scene()), -1);
  std::filesystem::remove(a);
  std::filesystem::remove(b);
}

// ---- the file as another program reads it ----

TEST_F(ModellerCore, AssimpReadsTheCountsOfTheExport) {
  const std::string exe = TELLUMORPH_ASSIMP;
  if (exe.empty() || exe.find("NOTFOUND") != std::string::npos)
    GTEST_SKIP() << "assimp not installed";

  struct Object {
    int type;
    bool tessellate;
    long long faces, corners, triangles;
  };
  // 7 x 4 pictures: faces as created, their corners, and the triangles they split into.
  const Object objects[] = {
      {0, false, 2 * 6 * 3, 4 * 2 * 6 * 3, 4 * 6 * 3},
      {1, true, 2 * 7 * 4 - 4, 3 * (2 * 7 * 4 - 4), 2 * 7 * 4 - 4},
      {2, false, 7 * 5, 3 * 2 * 7 + 4 * 7 * 3, 2 * 7 * 4},
      {1, false, 7 * 3 + 2, 4 * 7 * 3 + 2 * 7, 2 * 7 * 4 - 4},
  };
  long long faces = 0, corners = 0, triangles = 0;
  for (const Object& o : objects) {
    tsxPolyhedron* p = o.type == 0   ? tsxCreatePlane(6, 3)
                       : o.type == 1 ? tsxCreateCylinder(7, 4, 1.0f, 1.0f, 2.0f)
                                     : tsxCreateSphere(7, 5, 1.0f);
    ASSERT_NE(p, nullptr);
    if (o.tessellate) tsxPolyhTessellate(p);
    tsxSceneAddObject(p, 0);
    faces += o.faces;
    corners += o.corners;
    triangles += o.triangles;
  }
  const std::string path = TempPath("assimp.obj");
  ASSERT_EQ(tsxProbeExportScene(path.c_str()), 0);

  // Raw: faces as written, one vertex per face corner (its OBJ reader does not share them).
  const AssimpInfo raw = RunAssimpInfo(exe, path, true);
  EXPECT_EQ(raw.meshes, 4);
  EXPECT_EQ(raw.faces, faces);
  EXPECT_EQ(raw.vertices, corners);
  ASSERT_EQ(raw.perMesh.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(raw.perMesh[i].second, objects[i].faces);
    EXPECT_EQ(raw.perMesh[i].first, objects[i].corners);
  }
  // Post-processed: it triangulates, so its face count is the tessellated one; the vertices it
  // joins by position are not a stable figure and are left alone.
  const AssimpInfo cooked = RunAssimpInfo(exe, path, false);
  EXPECT_EQ(cooked.meshes, 4);
  EXPECT_EQ(cooked.faces, triangles);
  std::filesystem::remove(path);
}

}  // namespace
