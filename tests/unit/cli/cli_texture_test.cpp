// Texture coordinates and --texture through the tool: every type, full and simplified, in each
// format that carries them, read back and checked against the picture itself (each pixel has its
// own brightness, so a vertex's height or radius says which pixel it was built from, and its
// texture coordinate must name that pixel's centre); the .mtl beside an .obj; the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/cli_runner.h"
#include "tests/support/mesh_readers.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 9, kRows = 7;

// Blue 4k for pixel k in reading order: 63 brightnesses, all different.
Rgba Numbered(int32_t c, int32_t r) { return Rgba{0, 0, uint8_t(4 * (r * kWidth + c)), 255}; }

class CliTexture : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestDirectory("cli_texture");
    WriteBytes(dir_ / "numbered.bmp", Bmp24(kWidth, kRows, Numbered));
    WriteBytes(dir_ / "colour.png", Png(20, 12, Numbered, 3));
  }
  std::string In(const std::string& name) { return ToolPath(dir_ / name); }
  CliRun Build(std::vector<std::string> options, const std::string& out) {
    options.insert(options.begin(), "build");
    options.insert(options.end(), {In("numbered.bmp"), "-o", In(out)});
    return RunTellumorph(options, dir_);
  }
  fs::path dir_;
};

// What a vertex's height (the plane) or radius says of its pixel: larger for a brighter one. The
// up axis is the file's: y in .obj and .glb, z in .ply.
double Measure(const std::string& type, const tsxVertex& v, bool yUp) {
  const double up = yUp ? v.y : v.z, across = yUp ? -v.z : v.y;
  if (type == "plane") return up;
  if (type == "cylinder") return std::hypot(v.x, across);
  return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
}

TEST_F(CliTexture, EveryVertexSamplesTheCentreOfItsOwnPixel) {
  struct Row {
    const char* label;
    std::vector<std::string> options;
  };
  const Row rows[] = {
      {"plane", {"--type", "plane"}},
      {"plane tessellated", {"--type", "plane", "--tessellate"}},
      {"plane simplified", {"--type", "plane", "--max-error", "0.02"}},
      {"plane solid", {"--type", "plane", "--solid", "0.5"}},
      {"plane simplified solid", {"--type", "plane", "--max-error", "0.02", "--solid", "0.5"}},
      {"cylinder", {"--type", "cylinder"}},
      {"cylinder simplified", {"--type", "cylinder", "--max-error", "0.02"}},
      {"sphere", {"--type", "sphere", "--tessellate"}},
      {"sphere simplified", {"--type", "sphere", "--max-error", "0.02"}},
  };
  const char* formats[] = {".obj", ".ply", ".glb"};
  for (const Row& row : rows) {
    for (const std::string format : formats) {
      SCOPED_TRACE(std::string(row.label) + " " + format);
      const std::string type = row.options[1];
      const bool solid =
          std::find(row.options.begin(), row.options.end(), "--solid") != row.options.end();
      const CliRun run = Build(row.options, "out" + format);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      MeshFile mesh;
      ASSERT_EQ(ReadMeshFile(ReadWholeFile((dir_ / ("out" + format)).string()), format, &mesh), "");
      // OBJ: one texture vertex per vertex, each corner naming its own vertex's.
      if (format == ".obj") {
        ASSERT_EQ(mesh.uvFaces, mesh.faces);
      }
      ASSERT_EQ(mesh.uvs.size(), mesh.positions.size());
      const bool yUp = format != ".ply";
      // Per pixel the measures of the vertices that sample it; the solid's bottom aside.
      std::map<int32_t, std::vector<double>> measures;
      int offPixel = 0;
      for (size_t i = 0; i < mesh.uvs.size(); ++i) {
        const double column = mesh.uvs[i].first * kWidth - 0.5;
        const double fromTop =
            (format == ".glb" ? mesh.uvs[i].second : 1.0 - mesh.uvs[i].second) * kRows - 0.5;
        const bool onPixel = std::abs(column - std::round(column)) < 1e-4 &&
                             std::abs(fromTop - std::round(fromTop)) < 1e-4 && column > -0.5 &&
                             column < kWidth && fromTop > -0.5 && fromTop < kRows;
        const double measure = Measure(type, mesh.positions[i], yUp);
        if (!onPixel) {
          // Only the sphere's poles (the top and bottom edges' middle) have no pixel of their own;
          // the solid's bottom centre samples the picture's centre, here pixel (4, 3)'s.
          ++offPixel;
          EXPECT_FLOAT_EQ(mesh.uvs[i].first, 0.5f);
          continue;
        }
        if (solid && measure < 0) continue;  // the bottom: checked below
        measures[int32_t(std::lround(fromTop)) * kWidth + int32_t(std::lround(column))].push_back(
            measure);
      }
      EXPECT_EQ(offPixel, type == "sphere" ? 2 : 0);
      // Brighter pixels stand higher (or further out); the vertices of one pixel alike.
      double below = -1e30;
      for (const auto& [pixel, values] : measures) {
        SCOPED_TRACE("pixel " + std::to_string(pixel));
        for (double value : values) EXPECT_NEAR(value, values[0], 1e-5);
        EXPECT_GT(values[0], below);
        below = values[0];
      }
      // The full build has a vertex on every pixel; the simplified one keeps the corners at least.
      if (row.options.size() == 2 || row.label == std::string("plane tessellated")) {
        EXPECT_EQ(measures.size(), size_t(kWidth * kRows));
      } else {
        EXPECT_GE(measures.size(), 4u);
      }
      // A solid's bottom rim samples the pixel of the rim vertex straight above it.
      if (solid) {
        for (size_t i = 0; i < mesh.positions.size(); ++i) {
          if (Measure(type, mesh.positions[i], yUp) >= 0) continue;
          if (mesh.uvs[i].first == 0.5f && mesh.uvs[i].second == 0.5f) continue;  // the centre
          bool above = false;
          for (size_t j = 0; j < mesh.positions.size(); ++j) {
            above = above || (Measure(type, mesh.positions[j], yUp) >= 0 &&
                              mesh.positions[j].x == mesh.positions[i].x &&
                              (yUp ? mesh.positions[j].z == mesh.positions[i].z
                                   : mesh.positions[j].y == mesh.positions[i].y) &&
                              mesh.uvs[j] == mesh.uvs[i]);
          }
          EXPECT_TRUE(above) << "bottom vertex " << i;
        }
      }
    }
  }
}

TEST_F(CliTexture, NoUvsLeavesThemOut) {
  for (const std::string format : {".obj", ".ply", ".glb"}) {
    SCOPED_TRACE(format);
    const CliRun run = Build({"--type", "plane", "--no-uvs"}, "plain" + format);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    MeshFile mesh;
    ASSERT_EQ(ReadMeshFile(ReadWholeFile((dir_ / ("plain" + format)).string()), format, &mesh), "");
    EXPECT_TRUE(mesh.uvs.empty());
    EXPECT_FALSE(mesh.positions.empty());
  }
}

TEST_F(CliTexture, ObjGetsAnMtlNamingThePictureAndGlbEmbedsIt) {
  fs::create_directories(dir_ / "out");
  const CliRun obj = Build({"--type", "plane", "--texture", In("colour.png")},
                           (fs::path("out") / "t.obj").string());
  ASSERT_EQ(obj.exitCode, 0) << obj.err;
  MeshFile mesh;
  ASSERT_EQ(ReadObj(ReadWholeFile((dir_ / "out" / "t.obj").string()), &mesh), "");
  EXPECT_EQ(mesh.materialLibrary, "t.mtl");
  ASSERT_EQ(mesh.materialsUsed.size(), 1u);
  const std::string mtl = ReadWholeFile((dir_ / "out" / "t.mtl").string());
  EXPECT_NE(mtl.find("newmtl " + mesh.materialsUsed[0] + "\n"), std::string::npos) << mtl;
  EXPECT_NE(mtl.find("\nmap_Kd ../colour.png\n"), std::string::npos) << mtl;
  EXPECT_FALSE(fs::exists(dir_ / "out" / "t.mtl.tmp"));

  const CliRun glb = Build({"--type", "sphere", "--texture", In("colour.png")}, "t.glb");
  ASSERT_EQ(glb.exitCode, 0) << glb.err;
  MeshFile embedded;
  ASSERT_EQ(ReadGlb(ReadWholeFile((dir_ / "t.glb").string()), &embedded), "");
  ASSERT_EQ(embedded.images.size(), 1u);
  EXPECT_EQ(embedded.images[0].first, "image/png");
  EXPECT_EQ(embedded.images[0].second, ReadWholeFile((dir_ / "colour.png").string()));
  EXPECT_EQ(embedded.meshMaterials, std::vector<int>{0});
}

TEST_F(CliTexture, RefusalsSayWhyAndLeaveNothing) {
  WriteBytes(dir_ / "notes.txt", std::vector<uint8_t>{'h', 'i', '\n'});
  struct Row {
    const char* label;
    std::vector<std::string> options;
    std::string out;
    int exitCode;
    std::string says;
    long lines = 1;  // an empty value is bad usage: the usage line follows
  };
  const Row rows[] = {
      {"ply", {"--texture", "numbered.bmp"}, "t.ply", 2, ".ply and .stl have no material"},
      {"stl", {"--texture", "numbered.bmp"}, "t.stl", 2, ".ply and .stl have no material"},
      {"bmp in glb", {"--texture", "numbered.bmp"}, "t.glb", 2, "is a BMP"},
      {"without uvs", {"--texture", "colour.png", "--no-uvs"}, "t.obj", 2, "--no-uvs"},
      {"missing", {"--texture", "none.png"}, "t.obj", 1, "No such file or directory"},
      {"not a picture", {"--texture", "notes.txt"}, "t.glb", 1, "not a PNG, JPEG or BMP"},
      {"empty", {"--texture", ""}, "t.obj", 2, "--texture needs a picture file", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::string> options = {"--type", "plane"};
    options.insert(options.end(), row.options.begin(), row.options.end());
    for (std::string& option : options) {
      if (option.find('.') != std::string::npos) option = In(option);
    }
    const CliRun run = Build(options, row.out);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), row.lines) << run.err;
    EXPECT_FALSE(fs::exists(dir_ / row.out));
    EXPECT_FALSE(fs::exists(dir_ / "t.mtl"));
  }
}

// A mesh that cannot be written takes its .mtl with it: under a file size limit of 1 KiB the small
// .mtl is written, the mesh then fails (natively, where a shell sets the limit).
#if !defined(_WIN32)
TEST_F(CliTexture, AFailedObjLeavesNoMtl) {
  const CliRun run = RunTellumorph({"build", "--type", "plane", "--texture", In("colour.png"),
                                    In("numbered.bmp"), "-o", In("t.obj")},
                                   dir_, "ulimit -f 1 && ");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("t.obj: File too large"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "t.obj"));
  EXPECT_FALSE(fs::exists(dir_ / "t.mtl"));
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}
#endif

}  // namespace
