// Texture coordinates and textures in the writers, read back with the tests' own readers: each
// format's v convention, the vt numbering across meshes, the embedded picture and its material,
// and the .mtl beside a textured OBJ.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "meshio/material_file.h"
#include "meshio/mesh_file.h"
#include "meshio/mesh_format.h"
#include "meshio/mesh_view.h"
#include "meshio/writers.h"
#include "tests/support/mesh_readers.h"

namespace {

namespace fs = std::filesystem;
using meshio::MeshView;
using meshio::TexturePoint;

// A grid of kColumns by kRows vertices, vertex c * kRows + n at (c, n), its cells as quads; each
// vertex samples the pixel centre of its column and of row n counted from the picture's top.
constexpr uint32_t kColumns = 4, kRows = 3;

struct Grid {
  std::vector<meshio::Vertex> vertices;
  std::vector<uint32_t> indices, offsets{0};
  Grid() {
    for (uint32_t c = 0; c < kColumns; ++c)
      for (uint32_t n = 0; n < kRows; ++n) vertices.push_back({float(c), float(n), 0.25f * n});
    for (uint32_t c = 0; c + 1 < kColumns; ++c) {
      for (uint32_t n = 0; n + 1 < kRows; ++n) {
        indices.insert(indices.end(), {c * kRows + n, (c + 1) * kRows + n, (c + 1) * kRows + n + 1,
                                       c * kRows + n + 1});
        offsets.push_back(uint32_t(indices.size()));
      }
    }
  }
};

TexturePoint PointOf(uint32_t vertex) {
  return {(vertex / kRows + 0.5) / kColumns, (vertex % kRows + 0.5) / kRows};
}

MeshView ViewOf(const Grid& grid, bool uvs, const meshio::Texture* texture, const char* name) {
  MeshView view;
  view.vertices = grid.vertices;
  view.faceIndices = grid.indices;
  view.faceOffsets = grid.offsets;
  view.name = name;
  if (uvs) {
    view.uvs = [](uint32_t first, std::span<TexturePoint> out) {
      for (size_t i = 0; i < out.size(); ++i) out[i] = PointOf(first + uint32_t(i));
    };
  }
  view.texture = texture;
  return view;
}

std::string Written(meshio::MeshFormat format, std::span<const MeshView> views) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return "";
  EXPECT_TRUE(meshio::RowOf(format)->write(file, views, meshio::RowOf(format)->up));
  std::string bytes;
  std::rewind(file);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

const char* ExtensionOf(meshio::MeshFormat format) { return meshio::RowOf(format)->extension; }

TEST(TextureCoordinates, ReadBackAsEachFormatCountsV) {
  struct Row {
    const char* label;
    meshio::MeshFormat format;
    bool downward;  // glTF: v from the top; OBJ and PLY: from the bottom
  };
  const Row rows[] = {
      {"obj", meshio::MeshFormat::kObj, false},
      {"ply", meshio::MeshFormat::kPly, false},
      {"glb", meshio::MeshFormat::kGlb, true},
  };
  const Grid grid;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const MeshView views[] = {ViewOf(grid, true, nullptr, "grid")};
    MeshFile mesh;
    ASSERT_EQ(ReadMeshFile(Written(row.format, views), ExtensionOf(row.format), &mesh), "");
    ASSERT_EQ(mesh.uvs.size(), grid.vertices.size());
    for (uint32_t i = 0; i < mesh.uvs.size(); ++i) {
      SCOPED_TRACE("vertex " + std::to_string(i));
      const TexturePoint point = PointOf(i);
      EXPECT_EQ(mesh.uvs[i].first, float(point.u));
      EXPECT_EQ(mesh.uvs[i].second, float(row.downward ? point.fromTop : 1.0 - point.fromTop));
    }
    // OBJ: each corner names its own vertex's texture vertex.
    if (row.format == meshio::MeshFormat::kObj) {
      EXPECT_EQ(mesh.uvFaces, mesh.faces);
    }
  }
}

// Without texture points a format's bytes do not change, and STL, which has no place for them,
// comes out alike with and without.
TEST(TextureCoordinates, AbsentLeaveTheFilesAsTheyWere) {
  struct Row {
    const char* label;
    meshio::MeshFormat format;
    bool carries;
  };
  const Row rows[] = {
      {"obj", meshio::MeshFormat::kObj, true},
      {"ply", meshio::MeshFormat::kPly, true},
      {"stl", meshio::MeshFormat::kStl, false},
      {"glb", meshio::MeshFormat::kGlb, true},
  };
  const Grid grid;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const MeshView plain[] = {ViewOf(grid, false, nullptr, "grid")};
    const MeshView textured[] = {ViewOf(grid, true, nullptr, "grid")};
    const std::string without = Written(row.format, plain), with = Written(row.format, textured);
    EXPECT_EQ(without == with, !row.carries);
    MeshFile mesh;
    ASSERT_EQ(ReadMeshFile(without, ExtensionOf(row.format), &mesh), "");
    EXPECT_TRUE(mesh.uvs.empty());
    EXPECT_TRUE(mesh.uvFaces.empty());
    EXPECT_EQ(without.find("TEXCOORD"), std::string::npos);
  }
}

// OBJ numbers its texture vertices on their own: a mesh without them before one with them must
// not shift the latter's.
TEST(TextureCoordinates, ObjNumbersTextureVerticesAcrossMeshes) {
  struct Row {
    const char* label;
    bool first, second;
    size_t uvLines;
  };
  const Row rows[] = {
      {"both", true, true, 2 * kColumns * kRows},
      {"only the second", false, true, kColumns * kRows},
      {"only the first", true, false, kColumns * kRows},
  };
  const Grid grid;
  const uint32_t faces = (kColumns - 1) * (kRows - 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const MeshView views[] = {ViewOf(grid, row.first, nullptr, "a"),
                              ViewOf(grid, row.second, nullptr, "b")};
    MeshFile mesh;
    ASSERT_EQ(ReadObj(Written(meshio::MeshFormat::kObj, views), &mesh), "");
    ASSERT_EQ(mesh.uvs.size(), row.uvLines);
    ASSERT_EQ(mesh.uvFaces.size(), (row.first ? faces : 0) + (row.second ? faces : 0));
    // The texture vertices of the second mesh follow the first's, if it has any.
    size_t next = 0;
    for (uint32_t f = 0; f < mesh.faces.size(); ++f) {
      const bool ofSecond = f >= faces;
      if (!(ofSecond ? row.second : row.first)) continue;
      const uint32_t uvBase = ofSecond && row.first ? kColumns * kRows : 0;
      const std::vector<uint32_t>& corners = mesh.uvFaces.at(next++);
      ASSERT_EQ(corners.size(), mesh.faces[f].size());
      for (size_t k = 0; k < corners.size(); ++k) {
        const uint32_t vertex = mesh.faces[f][k] - (ofSecond ? kColumns * kRows : 0);
        EXPECT_EQ(corners[k], uvBase + vertex);
        EXPECT_EQ(mesh.uvs.at(corners[k]).first, float(PointOf(vertex).u));
        EXPECT_EQ(mesh.uvs.at(corners[k]).second, float(1.0 - PointOf(vertex).fromTop));
      }
    }
    EXPECT_EQ(next, mesh.uvFaces.size());
  }
}

// The picture goes into a .glb as it is, with a material for the textured mesh only; an OBJ names
// its library once and its material per textured mesh.
TEST(Textures, EmbeddedInGlbAndNamedInObj) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "seven";  // 13 bytes: padded
  const meshio::Texture texture = {
      .materialLibrary = "terrain.mtl",
      .image = {reinterpret_cast<const uint8_t*>(png.data()), png.size()},
      .mimeType = "image/png"};
  const Grid grid;
  const MeshView views[] = {ViewOf(grid, true, &texture, "textured"),
                            ViewOf(grid, false, nullptr, "plain")};
  MeshFile glb;
  ASSERT_EQ(ReadGlb(Written(meshio::MeshFormat::kGlb, views), &glb), "");
  ASSERT_EQ(glb.images.size(), 1u);
  EXPECT_EQ(glb.images[0].first, "image/png");
  EXPECT_EQ(glb.images[0].second, png);
  EXPECT_EQ(glb.meshMaterials, (std::vector<int>{0, -1}));

  MeshFile obj;
  const std::string text = Written(meshio::MeshFormat::kObj, views);
  ASSERT_EQ(ReadObj(text, &obj), "");
  EXPECT_EQ(obj.materialLibrary, "terrain.mtl");
  EXPECT_EQ(obj.materialsUsed, std::vector<std::string>{meshio::kObjMaterialName});
  EXPECT_LT(text.find("usemtl"), text.find("o plain"));
}

TEST(MaterialFile, NamesSitBesideTheObjAndThePictureRelativeToIt) {
  struct Row {
    const char* label;
    std::string obj, picture, material, reference;
  };
  const Row rows[] = {
      {"same folder", "out/terrain.obj", "out/terrain.png", "out/terrain.mtl", "terrain.png"},
      {"sibling folder", "out/terrain.obj", "pictures/colour.jpg", "out/terrain.mtl",
       "../pictures/colour.jpg"},
      {"upper case", "TERRAIN.OBJ", "a/b.png", "TERRAIN.MTL", "a/b.png"},
      {"mixed case", "t.Obj", "b.png", "t.mtl", "b.png"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(meshio::MaterialPathOf(row.obj), row.material);
    EXPECT_EQ(meshio::PictureReferenceOf(row.material, row.picture), row.reference);
  }
}

TEST(MaterialFile, IsWrittenWholeOrNotAtAll) {
  const fs::path dir = fs::temp_directory_path() / ("meshio_mtl_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = (dir / "t.mtl").string();

  int error = -1;
  ASSERT_EQ(meshio::WriteMaterialFile(path, "t.png", &error), 0);
  EXPECT_EQ(error, 0);
  const std::string text = ReadWholeFile(path);
  EXPECT_NE(text.find("newmtl " + std::string(meshio::kObjMaterialName) + "\n"), std::string::npos);
  EXPECT_NE(text.find("\nmap_Kd t.png\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(meshio::TemporaryPathOf(path)));

  // A file of the user's where the temporary one would go: kept, and nothing written.
  const std::string other = (dir / "u.mtl").string();
  {
    std::FILE* f = std::fopen(meshio::TemporaryPathOf(other).c_str(), "w");
    std::fclose(f);
  }
  EXPECT_EQ(meshio::WriteMaterialFile(other, "t.png", &error), -1);
  EXPECT_EQ(error, EEXIST);
  EXPECT_FALSE(fs::exists(other));
  EXPECT_TRUE(fs::exists(meshio::TemporaryPathOf(other)));

  // A folder that is not there.
  EXPECT_EQ(meshio::WriteMaterialFile((dir / "none" / "v.mtl").string(), "t.png", &error), -1);
  EXPECT_EQ(error, ENOENT);
  fs::remove_all(dir);
}

}  // namespace
