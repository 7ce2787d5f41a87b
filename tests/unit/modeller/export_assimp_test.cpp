// The exported files as an independent importer reads them (assimp, natively).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "modeller/mesh_export.h"
#include "modeller/polyhedron.h"
#include "modeller/tsxapi_probe.h"
#include "tests/support/assimp_info.h"
#include "tests/support/mesh_readers.h"

namespace fs = std::filesystem;

namespace {

std::string TempPath(const std::string& name) {
  const size_t tree = std::hash<std::string>{}(TELLUMORPH_BINARY_DIR);
  return (fs::temp_directory_path() /
          ("tellumorph_export_assimp_" + std::to_string(tree) + "_" + name))
      .string();
}

std::string Printed(const tsxVertex& v) {
  char text[128];
  std::snprintf(text, sizeof text, "%f %f %f", double(v.x), double(v.y), double(v.z));
  return text;
}

class ExportAssimp : public testing::Test {
 protected:
  void SetUp() override {
    tsxProbeReset();
    if (std::string(TELLUMORPH_ASSIMP).find("NOTFOUND") != std::string::npos)
      GTEST_SKIP() << "assimp not installed";
  }
  void TearDown() override { tsxProbeReset(); }
};

// Each primitive alone, and all three in one scene (the plane with the half-turn transform, which
// every format applies, and its heights changed so that its box is not the flat sheet's).
enum class SceneKind { kPlane, kCylinder, kSphere, kAll };

void MakeScene(SceneKind kind) {
  if (kind == SceneKind::kPlane || kind == SceneKind::kAll) {
    tsxPolyhedron* plane = tsxCreatePlane(6, 3);
    tsxVertex* v = tsxPolyhGetVxArray(plane);
    for (int i = 0; i < tsxProbeVertexCount(plane); ++i)
      v[i].z = 0.1f * float(i % 7), v[i].x += 0.5f;
    float turn[12] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0};
    tsxPolyhSetVxTxmx(plane, turn);
    tsxSceneAddObject(plane, 0);
  }
  if (kind == SceneKind::kCylinder || kind == SceneKind::kAll) {
    tsxPolyhedron* cylinder = tsxCreateCylinder(9, 4, 1.0f, 0.5f, 3.0f);
    tsxPolyhTessellate(cylinder);
    tsxSceneAddObject(cylinder, 0);
  }
  if (kind == SceneKind::kSphere || kind == SceneKind::kAll)
    tsxSceneAddObject(tsxCreateSphere(7, 5, 2.0f), 0);
}

TEST_F(ExportAssimp, ReadsTheCountsAndBoundsOfEveryFormat) {
  const struct {
    const char* label;
    SceneKind kind;
  } scenes[] = {{"plane", SceneKind::kPlane},
                {"cylinder, tessellated", SceneKind::kCylinder},
                {"sphere", SceneKind::kSphere},
                {"all three", SceneKind::kAll}};
  for (const auto& scene : scenes) {
    SCOPED_TRACE(scene.label);
    tsxProbeReset();
    MakeScene(scene.kind);
    const long long objects = tsxProbeSceneCount();

    // What the scene holds, from its OBJ (whose values read back bit-exact).
    const std::string objPath = TempPath("scene.obj");
    ASSERT_EQ(tsxProbeExportScene(objPath.c_str()), 0);
    MeshFile obj;
    ReadObj(ReadWholeFile(objPath), &obj);
    fs::remove(objPath);
    // OBJ is written Y-up, as glTF; PLY and STL keep the host's Z-up: (x, y, z) there is (x, -z, y)
    // here.
    const Box yUpBox = BoundsOf(obj.positions);
    std::vector<tsxVertex> hostPositions;
    for (const tsxVertex& v : obj.positions) hostPositions.push_back({v.x, 0.0f - v.z, v.y});
    const Box zUpBox = BoundsOf(hostPositions);
    long long triangles = 0;
    std::vector<long long> objectTriangles;
    for (size_t o = 0, face = 0; o < obj.meshFaces.size(); ++o) {
      long long t = 0;
      for (size_t f = 0; f < obj.meshFaces[o]; ++f, ++face)
        t += (long long)obj.faces[face].size() - 2;
      objectTriangles.push_back(t);
      triangles += t;
    }
    const long long vertices = (long long)obj.positions.size(), faces = (long long)obj.faces.size();

    struct Row {
      const char* extension;
      long long meshes, vertices, faces;
      bool perObject;  // one mesh per object, with its own counts
      const Box& box;
    } rows[] = {
        // PLY keeps polygons and shares vertices: the counts as written, all objects in one mesh.
        {".ply", 1, vertices, faces, false, zUpBox},
        // STL has no shared vertices: the importer makes three of its own per triangle.
        {".stl", 1, 3 * triangles, triangles, false, zUpBox},
        // glTF: a mesh per object, each with its vertices and its fan triangles.
        {".glb", objects, vertices, triangles, true, yUpBox},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.extension);
      const std::string path = TempPath(std::string("scene") + row.extension);
      ASSERT_EQ(tsxProbeExportScene(path.c_str()), 0);
      const AssimpInfo info = RunAssimpInfo(TELLUMORPH_ASSIMP, path, true);
      fs::remove(path);
      EXPECT_EQ(info.meshes, row.meshes);
      EXPECT_EQ(info.vertices, row.vertices);
      EXPECT_EQ(info.faces, row.faces);
      EXPECT_EQ(info.low, Printed(row.box.low));
      EXPECT_EQ(info.high, Printed(row.box.high));
      if (row.perObject) {
        ASSERT_EQ((long long)info.perMesh.size(), objects);
        for (size_t o = 0; o < info.perMesh.size(); ++o) {
          EXPECT_EQ(info.perMesh[o].first, (long long)obj.meshVertices[o]) << o;
          EXPECT_EQ(info.perMesh[o].second, objectTriangles[o]) << o;
        }
      }
    }
  }
}

}  // namespace
