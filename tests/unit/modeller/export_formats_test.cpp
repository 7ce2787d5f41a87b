// The scene export in every format, through the C API (in the win32 tree tsxapi.dll under Wine):
// what each file holds is read back with the small readers of tests/support/mesh_readers.h and
// compared with the OBJ of the same scene, whose values read back bit-exact.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "builders/build_sequence.h"
#include "modeller/tsxapi_probe.h"
#include "tests/support/mesh_readers.h"
#include "tests/support/temporary_files.h"

namespace fs = std::filesystem;

namespace {

// A picture in memory as the reader would leave it: bottom-up rows of 3W + W % 4 bytes.
struct Picture {
  std::vector<uint8_t> bytes;
  PixelGrid grid{};
  Picture(int32_t width, int32_t rows, uint8_t (*value)(int32_t c, int32_t r, int channel)) {
    grid.width = width;
    grid.rows = rows;
    grid.padding = width % 4;
    const size_t stride = size_t(3 * width + width % 4);
    bytes.assign(stride * size_t(rows), 0);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < width; ++c)
        for (int k = 0; k < 3; ++k)
          bytes[size_t(r) * stride + 3 * size_t(c) + size_t(k)] = value(c, r, k);
    grid.bits = bytes.data();
    grid.blockBytes = uint32_t(bytes.size());
  }
};

uint8_t Varied(int32_t c, int32_t r, int k) {
  return uint8_t((37 * c + 91 * r + 53 * k + c * r * 7) % 256);
}
uint8_t Flat(int32_t, int32_t, int) { return 128; }

const char* const kTypeNames[] = {"plane", "cylinder", "sphere"};

void Build(const Picture& picture, int32_t type, int32_t tessellate) {
  const BuildRequest request{&picture.grid, type, tessellate, 0, nullptr, nullptr};
  RunBuildSequence(request, nullptr);
}

std::string TempPath(const std::string& name) {
  const size_t tree = std::hash<std::string>{}(TELLUMORPH_BINARY_DIR);
  return (fs::temp_directory_path() / ("tellumorph_export_" + std::to_string(tree) + "_" + name))
      .string();
}

bool SameBits(const tsxVertex& a, const tsxVertex& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// The same values: as SameBits, except that 0 and -0 match (the Y-up files negate a coordinate).
bool SameValues(const tsxVertex& a, const tsxVertex& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

// OBJ and glTF are written Y-up: the host's (x, y, z) is the file's (x, -z, y)... read back here.
tsxVertex FromYUp(const tsxVertex& v) { return {v.x, -v.z, v.y}; }

double Length(const tsxVertex& v) {
  return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
}

// Every format of the current scene, read back; OBJ is the reference for positions and faces.
struct Exported {
  MeshFile obj, ply, stl, glb;
};

// With `hostAxes`, the Y-up formats are turned back into the host's axes.
Exported ExportAll(const std::string& stem, bool hostAxes = true) {
  Exported e;
  const struct {
    const char* extension;
    MeshFile* mesh;
    std::string (*read)(const std::string&, MeshFile*);
  } formats[] = {{".obj", &e.obj, ReadObj},
                 {".ply", &e.ply, ReadPly},
                 {".stl", &e.stl, ReadStl},
                 {".glb", &e.glb, ReadGlb}};
  for (const auto& format : formats) {
    SCOPED_TRACE(format.extension);
    const std::string path = TempPath(stem + format.extension);
    EXPECT_EQ(tsxProbeExportScene(path.c_str()), 0);
    EXPECT_EQ(format.read(ReadWholeFile(path), format.mesh), "");
    fs::remove(path);
  }
  if (hostAxes) {
    for (MeshFile* yUp : {&e.obj, &e.glb}) {
      for (tsxVertex& v : yUp->positions) v = FromYUp(v);
      for (tsxVertex& n : yUp->normals) n = FromYUp(n);
    }
  }
  return e;
}

// The fan of every face from its first corner, as triangles of positions.
std::vector<std::array<tsxVertex, 3>> Fans(const MeshFile& mesh) {
  std::vector<std::array<tsxVertex, 3>> triangles;
  for (const auto& face : mesh.faces)
    for (size_t k = 1; k + 1 < face.size(); ++k)
      triangles.push_back(
          {mesh.positions[face[0]], mesh.positions[face[k]], mesh.positions[face[k + 1]]});
  return triangles;
}

class ExportFormats : public testing::Test {
 protected:
  void SetUp() override { tsxProbeReset(); }
  void TearDown() override { tsxProbeReset(); }
};

TEST_F(ExportFormats, EveryFormatHoldsWhatTheSceneHolds) {
  // 7 by 5: odd width (row padding 3) and not square.
  const Picture picture(7, 5, Varied);
  for (int32_t type = 0; type < 3; ++type) {
    for (int32_t tessellate = 0; tessellate < 2; ++tessellate) {
      SCOPED_TRACE(std::string(kTypeNames[type]) + (tessellate ? " tessellated" : ""));
      tsxProbeReset();
      Build(picture, type, tessellate);
      ASSERT_EQ(tsxProbeSceneCount(), 1);
      tsxPolyhedron* object = tsxProbeSceneObject(0);
      const Exported e = ExportAll("each");
      ASSERT_EQ(e.obj.positions.size(), size_t(tsxProbeVertexCount(object)));
      ASSERT_EQ(e.obj.faces.size(), size_t(tsxProbeFaceCount(object)));

      // PLY: the same vertices (bit for bit but for the sign of a 0) and the same polygons,
      // untriangulated.
      ASSERT_EQ(e.ply.positions.size(), e.obj.positions.size());
      for (size_t v = 0; v < e.obj.positions.size(); ++v)
        EXPECT_TRUE(SameValues(e.ply.positions[v], e.obj.positions[v])) << v;
      EXPECT_EQ(e.ply.faces, e.obj.faces);
      EXPECT_EQ(e.ply.plyCountType, "uchar");

      // STL and glTF: each face as its fan of triangles, in face order.
      const auto fans = Fans(e.obj);
      const auto stl = Fans(e.stl);
      ASSERT_EQ(stl.size(), fans.size());
      for (size_t t = 0; t < fans.size(); ++t)
        for (int k = 0; k < 3; ++k)
          EXPECT_TRUE(SameValues(stl[t][size_t(k)], fans[t][size_t(k)])) << t;
      EXPECT_NE(e.stl.header.rfind("solid", 0), 0u)
          << "a binary STL must not start like a text one";

      ASSERT_EQ(e.glb.meshNames, std::vector<std::string>{"polyhedron_1"});
      ASSERT_EQ(e.glb.positions.size(), e.obj.positions.size());
      for (size_t v = 0; v < e.obj.positions.size(); ++v)
        EXPECT_TRUE(SameBits(e.glb.positions[v], e.obj.positions[v])) << v;
      const auto glb = Fans(e.glb);
      ASSERT_EQ(glb.size(), fans.size());
      for (size_t t = 0; t < fans.size(); ++t)
        for (int k = 0; k < 3; ++k)
          EXPECT_TRUE(SameBits(glb[t][size_t(k)], fans[t][size_t(k)])) << t;

      // Normals: unit length per vertex, the same in PLY and glTF.
      ASSERT_EQ(e.glb.normals.size(), e.ply.normals.size());
      for (size_t v = 0; v < e.ply.normals.size(); ++v) {
        EXPECT_NEAR(Length(e.ply.normals[v]), 1.0, 1e-6) << v;
        EXPECT_TRUE(SameValues(e.ply.normals[v], e.glb.normals[v])) << v;
      }
    }
  }
}

TEST_F(ExportFormats, StlFacetNormalsFollowTheWinding) {
  const Picture picture(6, 4, Varied);
  for (int32_t type = 0; type < 3; ++type) {
    SCOPED_TRACE(kTypeNames[type]);
    tsxProbeReset();
    Build(picture, type, 0);
    const Exported e = ExportAll("facets");
    ASSERT_EQ(e.stl.normals.size(), e.stl.faces.size());
    for (size_t t = 0; t < e.stl.faces.size(); ++t) {
      const tsxVertex& a = e.stl.positions[3 * t];
      const tsxVertex& b = e.stl.positions[3 * t + 1];
      const tsxVertex& c = e.stl.positions[3 * t + 2];
      const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
      const double w[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
      const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                           u[0] * w[1] - u[1] * w[0]};
      const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      ASSERT_GT(length, 0) << "no triangle of these primitives is degenerate: " << t;
      EXPECT_NEAR(e.stl.normals[t].x, n[0] / length, 1e-6) << t;
      EXPECT_NEAR(e.stl.normals[t].y, n[1] / length, 1e-6) << t;
      EXPECT_NEAR(e.stl.normals[t].z, n[2] / length, 1e-6) << t;
    }
  }
}

// With an even grey picture the shapes are a flat sheet, a round cylinder and a round sphere, so
// the direction every vertex normal must take is known.
TEST_F(ExportFormats, VertexNormalsPointOutOfTheShape) {
  const Picture picture(8, 6, Flat);
  for (int32_t type = 0; type < 3; ++type) {
    for (int32_t tessellate = 0; tessellate < 2; ++tessellate) {
      SCOPED_TRACE(std::string(kTypeNames[type]) + (tessellate ? " tessellated" : ""));
      tsxProbeReset();
      Build(picture, type, tessellate);
      const Exported e = ExportAll("normals");
      const std::vector<tsxVertex>& p = e.ply.positions;
      const std::vector<tsxVertex>& n = e.ply.normals;
      ASSERT_EQ(p.size(), n.size());
      const size_t grid = 8 * 6;
      for (size_t v = 0; v < p.size(); ++v) {
        SCOPED_TRACE(v);
        if (type == kPlane) {
          // The grid's interior faces up, the back's own interior vertices face down. The rim is
          // shared by both sides: untessellated their areas cancel and the first face (the upper)
          // gives the direction; tessellated, the sides split their cells on different diagonals
          // and a corner may touch more of the lower side's area.
          const size_t c = v / 6, row = v % 6;
          const bool rim = v < grid && (c == 0 || c == 7 || row == 0 || row == 5);
          EXPECT_EQ(n[v].x, 0.0f);
          EXPECT_EQ(n[v].y, 0.0f);
          if (rim && tessellate) {
            EXPECT_EQ(std::fabs(n[v].z), 1.0f);
          } else {
            EXPECT_EQ(n[v].z, v < grid ? 1.0f : -1.0f);
          }
        } else {
          // Outward: away from the axis (or the centre), and on the caps up or down.
          const double centreZ = 0.0;
          const double out = double(n[v].x) * p[v].x + double(n[v].y) * p[v].y +
                             (type == kSphere ? double(n[v].z) * (p[v].z - centreZ) : 0.0);
          EXPECT_GT(out, 0.0);
          const bool capRing = type == kCylinder && (v < 8 || v >= 5 * 8);
          if (capRing) {
            EXPECT_GT(double(n[v].z) * p[v].z, 0.0) << "the rings at the caps lean to their cap";
          }
        }
      }
    }
  }
}

// The heights of a plane run along the file's up axis: +y in OBJ and glTF, +z in PLY and STL, and
// the picture's top edge (the host's +y) points away from the viewer (-z) in the Y-up files.
TEST_F(ExportFormats, HeightsRunAlongEachFormatsUpAxis) {
  const Picture picture(4, 3, Flat);
  Build(picture, kPlane, 0);
  const float height = tsxProbeVertices(tsxProbeSceneObject(0))[0].z;
  ASSERT_GT(height, 0.0f);
  const Exported e = ExportAll("up", false);
  const size_t grid = 4 * 3;
  for (const MeshFile* yUp : {&e.obj, &e.glb}) {
    for (size_t v = 0; v < grid; ++v) EXPECT_EQ(yUp->positions[v].y, height) << v;
  }
  for (size_t v = 0; v < grid; ++v) {
    EXPECT_EQ(e.ply.positions[v].z, height) << v;
    EXPECT_EQ(e.glb.normals[v].y, 1.0f) << v;
    EXPECT_EQ(e.ply.normals[v].z, 1.0f) << v;
  }
  for (size_t t = 0; t < e.stl.faces.size(); ++t)
    EXPECT_EQ(std::fabs(e.stl.normals[t].z), 1.0f) << t;
  // The host's +y (as the Z-up PLY holds it) is the Y-up files' -z; x stays x.
  for (size_t v = 0; v < grid; ++v) {
    EXPECT_EQ(e.obj.positions[v].z, -e.ply.positions[v].y) << v;
    EXPECT_EQ(e.obj.positions[v].x, e.ply.positions[v].x) << v;
  }
}

TEST_F(ExportFormats, WholeSceneGoesIntoOneFile) {
  const Picture picture(5, 4, Varied);
  Build(picture, kPlane, 0);
  Build(picture, kCylinder, 1);
  Build(picture, kSphere, 0);
  tsxSceneAddObject(tsxProbeSceneObject(0), 0);  // an object added twice is written twice
  ASSERT_EQ(tsxProbeSceneCount(), 4);
  size_t vertices = 0, faces = 0;
  for (int32_t i = 0; i < 4; ++i) {
    vertices += size_t(tsxProbeVertexCount(tsxProbeSceneObject(i)));
    faces += size_t(tsxProbeFaceCount(tsxProbeSceneObject(i)));
  }
  const Exported e = ExportAll("scene");
  EXPECT_EQ(e.obj.meshNames, (std::vector<std::string>{"polyhedron_1", "polyhedron_2",
                                                       "polyhedron_3", "polyhedron_1"}));
  EXPECT_EQ(e.glb.meshNames, e.obj.meshNames);
  EXPECT_EQ(e.glb.meshVertices, e.obj.meshVertices);
  EXPECT_EQ(e.ply.positions.size(), vertices);
  EXPECT_EQ(e.ply.faces, e.obj.faces) << "indices run on across the objects";
  EXPECT_EQ(e.ply.faces.size(), faces);
  EXPECT_EQ(e.stl.faces.size(), Fans(e.obj).size());
  EXPECT_EQ(Fans(e.glb).size(), Fans(e.obj).size());
  // The fourth object repeats the first, after the others' vertices.
  const size_t first = e.obj.meshVertices[0];
  const size_t last = vertices - first;
  for (size_t v = 0; v < first; ++v)
    EXPECT_TRUE(SameBits(e.glb.positions[last + v], e.glb.positions[v])) << v;
}

TEST_F(ExportFormats, ExtensionChoosesTheFormatInAnyCase) {
  const Picture picture(3, 3, Varied);
  Build(picture, kCylinder, 0);
  struct Row {
    const char* name;
    const char* magic;  // first bytes, or null when the export must fail
  } rows[] = {
      {"upper.PLY", "ply\nformat binary_little_endian 1.0\n"},
      {"mixed.Stl", "tellumorph scene"},
      {"upper.GLB", "glTF"},
      {"mixed.Obj", "# tellumorph scene"},
      {"other.gltf", nullptr},
      {"other.ply2", nullptr},
      {"noextension", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = TempPath(row.name);
    fs::remove(path);
    if (row.magic == nullptr) {
      EXPECT_EQ(tsxProbeExportScene(path.c_str()), -1);
      EXPECT_FALSE(fs::exists(path));
      EXPECT_EQ(TemporariesBeside(path), std::vector<std::string>{});
    } else {
      EXPECT_EQ(tsxProbeExportScene(path.c_str()), 0);
      EXPECT_EQ(ReadWholeFile(path).rfind(row.magic, 0), 0u);
      fs::remove(path);
    }
  }
}

TEST_F(ExportFormats, TargetIsReplacedWholeOrNotAtAll) {
  const Picture picture(4, 3, Varied);
  Build(picture, kSphere, 0);
  for (const char* extension : {".ply", ".stl", ".glb"}) {
    SCOPED_TRACE(extension);
    // An older file of the same name is replaced.
    const std::string path = TempPath(std::string("replace") + extension);
    { std::ofstream(path, std::ios::binary) << "old"; }
    ASSERT_EQ(tsxProbeExportScene(path.c_str()), 0);
    EXPECT_NE(ReadWholeFile(path), "old");
    EXPECT_EQ(TemporariesBeside(path), std::vector<std::string>{});
    fs::remove(path);
    // A target that cannot be replaced (a directory) stays, and no temporary file is left.
    const std::string directory = TempPath(std::string("taken") + extension);
    fs::create_directories(directory);
    EXPECT_EQ(tsxProbeExportScene(directory.c_str()), -1);
    EXPECT_TRUE(fs::is_directory(directory));
    EXPECT_EQ(TemporariesBeside(directory), std::vector<std::string>{});
    fs::remove_all(directory);
    // A directory that does not exist.
    const std::string missing =
        (fs::path(TempPath("absent_dir")) / (std::string("x") + extension)).string();
    EXPECT_EQ(tsxProbeExportScene(missing.c_str()), -1);
    EXPECT_FALSE(fs::exists(missing));
  }
}

// A cylinder of 300 columns has caps of 300 corners: more than PLY's uchar count holds, so each is
// written as its fan of triangles from its first corner, and every other face as it stands.
TEST_F(ExportFormats, PlyCapsWiderThan255CornersBecomeFans) {
  tsxPolyhedron* cylinder = tsxCreateCylinder(300, 3, 1.0f, 1.0f, 2.0f);
  ASSERT_NE(cylinder, nullptr);
  tsxSceneAddObject(cylinder, 0);
  const Exported e = ExportAll("wide");
  EXPECT_EQ(e.ply.plyCountType, "uchar");
  EXPECT_EQ(e.ply.plyIndexType, "int");
  std::vector<std::vector<uint32_t>> expected;
  for (const auto& face : e.obj.faces) {
    if (face.size() <= 255) {
      expected.push_back(face);
      continue;
    }
    for (size_t k = 1; k + 1 < face.size(); ++k)
      expected.push_back({face[0], face[k], face[k + 1]});
  }
  EXPECT_EQ(e.ply.faces, expected);
  EXPECT_EQ(e.ply.faces.size(), size_t(2 * 300 + 2 * 298)) << "side quads, caps in 298 each";
  EXPECT_EQ(e.stl.faces.size(), size_t(2 * 300 * 2 + 2 * 298)) << "side quads in two, caps in 298";
}

}  // namespace
