// The meshes tellumorph build writes, opened by the programs users open them with: every .glb
// through the Khronos glTF validator (Node), and every format imported into Blender headless,
// where the plane's heights must lie along +Z with the counts and the box expected. Natively only;
// scripts/setup installs both.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/assimp_info.h"
#include "tests/support/cli_runner.h"
#include "tests/support/mesh_readers.h"

namespace fs = std::filesystem;

namespace {

const std::string kSource = TELLUMORPH_SOURCE_DIR;

// Runs a shell command line; its stdout and stderr together, and its exit status.
struct Shell {
  int status = -1;
  std::string output;
};
Shell RunShell(const std::string& command) {
  Shell shell;
  std::FILE* pipe = popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (pipe == nullptr) return shell;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) shell.output.append(chunk, n);
  shell.status = pclose(pipe);
  return shell;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

Rgba Varied(int32_t c, int32_t r) {
  return Rgba{uint8_t(23 * c + 7 * r), uint8_t(61 * r + 3), uint8_t(c * r * 13 % 256), 255};
}

class Viewers : public testing::Test {
 protected:
  void SetUp() override { dir_ = TestDirectory("cli_viewers"); }
  void Build(const std::vector<std::string>& args) {
    const CliRun run = RunTellumorph(args, dir_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  std::string In(const std::string& name) { return ToolPath(dir_ / name); }
  fs::path dir_;
};

TEST_F(Viewers, EveryGlbPassesTheGltfValidatorWithNoErrorOrWarning) {
  const fs::path validator = fs::path(kSource) / ".cache" / "npm" / "node_modules";
  ASSERT_TRUE(fs::exists(validator / "gltf-validator"))
      << "no glTF validator in " << validator << ": run scripts/setup";
  WriteBytes(dir_ / "picture.bmp", Bmp24(9, 6, Varied));
  WriteBytes(dir_ / "deep.png",
             Png16(
                 7, 5,
                 [](int32_t c, int32_t r) {
                   return Rgb16{uint16_t(9000 * c + r), uint16_t(7000 * r), uint16_t(c * r * 3001)};
                 },
                 3));
  struct Row {
    const char* name;
    std::vector<std::string> options;
  } rows[] = {
      {"plane", {"--type", "plane"}},
      {"plane-tessellated", {"--type", "plane", "--tessellate"}},
      {"cylinder", {"--type", "cylinder"}},
      {"sphere-tessellated", {"--type", "sphere", "--tessellate"}},
      {"solid", {"--type", "plane", "--solid", "0.5", "--height", "0.3", "--size", "100"}},
      {"tube", {"--type", "cylinder", "--relief", "0.2", "--invert"}},
      {"globe-z-up", {"--type", "sphere", "--relief", "0.5", "--up", "z"}},
      {"deep", {"--type", "plane", "--height", "1"}},
      {"textured", {"--type", "plane", "--texture", In("colour.png")}},
      {"textured-sphere",
       {"--type", "sphere", "--max-error", "0.05", "--texture", In("colour.jpg")}},
  };
  WriteBytes(dir_ / "colour.png", Png(12, 8, Varied, 3));
  WriteBytes(dir_ / "colour.jpg", Jpeg(12, 8, Varied, false, 90));
  std::string files;
  for (const Row& row : rows) {
    std::vector<std::string> args = {
        "build", In(row.name == std::string("deep") ? "deep.png" : "picture.bmp"), "-o",
        In(std::string(row.name) + ".glb")};
    args.insert(args.begin() + 1, row.options.begin(), row.options.end());
    Build(args);
    files += " " + Quoted(dir_ / (std::string(row.name) + ".glb"));
  }
  const Shell run =
      RunShell("node " + Quoted(fs::path(kSource) / "tests/unit/cli/validate_gltf.js") + " " +
               Quoted(validator) + files);
  EXPECT_EQ(run.status, 0) << run.output;
  // One report per file, each clean.
  std::istringstream lines(run.output);
  int clean = 0;
  for (std::string line; std::getline(lines, line);) {
    clean += line.find(": 0 errors, 0 warnings,") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(clean, int(std::size(rows))) << run.output;
}

// Blender's own reading of each file: "vertices V faces F triangles T low X Y Z high X Y Z top X Y
// Z".
std::map<std::string, std::string> ImportIntoBlender(const std::vector<fs::path>& files,
                                                     std::string* log,
                                                     const std::string& mark = "blender_import: ") {
  std::string command = "blender -b --factory-startup --python " +
                        Quoted(fs::path(kSource) / "tests/unit/cli/blender_import.py") + " --";
  for (const fs::path& file : files) command += " " + Quoted(file);
  const Shell run = RunShell(command);
  *log = run.output;
  std::map<std::string, std::string> seen;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(mark, 0) != 0) continue;
    const std::string rest = line.substr(mark.size());
    const size_t space = rest.find(' ');
    seen[fs::path(rest.substr(0, space)).filename().string()] = rest.substr(space + 1);
  }
  return seen;
}

TEST_F(Viewers, BlenderImportsTheExtensionMeshInEveryFormatWithTheHeightsAlongPlusZ) {
  ASSERT_EQ(RunShell("command -v blender").status, 0) << "no blender: run scripts/setup";
  // 5 by 3, black but for a white top-left pixel: the longer side 2 units, the white vertex 1 unit
  // above the rest. The extension turns its plane a half turn about z, so that corner lies at +x,
  // -y.
  WriteBytes(dir_ / "mark.bmp", Bmp24(5, 3, [](int32_t c, int32_t r) {
               return c == 0 && r == 0 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
             }));
  std::vector<fs::path> files;
  for (const char* format : {"obj", "ply", "stl", "glb"}) {
    Build({"build", "--extension-mesh", "--type", "plane", In("mark.bmp"), "-o",
           In(std::string("mark.") + format)});
    files.push_back(dir_ / (std::string("mark.") + format));
  }
  // And with --up z the Y-up formats lie on their edge, as they did before they were written Y-up.
  Build({"build", "--extension-mesh", "--type", "plane", "--up", "z", In("mark.bmp"), "-o",
         In("edge.obj")});
  files.push_back(dir_ / "edge.obj");
  std::string log;
  const std::map<std::string, std::string> seen = ImportIntoBlender(files, &log);
  const std::string box =
      "low -1.000000 -0.500000 0.000000 high 1.000000 0.500000 1.000000 top 1.000000 -0.500000 "
      "1.000000";
  // W*H + (W-2)(H-2) = 18 vertices and 16 quads as written; STL has no shared vertices, and
  // Blender's importer merges those at one place (the twins of the flat interior too): 15.
  const std::map<std::string, std::string> expected = {
      {"mark.obj", "vertices 18 faces 16 triangles 32 " + box},
      {"mark.ply", "vertices 18 faces 16 triangles 32 " + box},
      {"mark.stl", "vertices 15 faces 32 triangles 32 " + box},
      {"mark.glb", "vertices 18 faces 32 triangles 32 " + box},
      {"edge.obj",
       "vertices 18 faces 16 triangles 32 low -1.000000 -1.000000 -0.500000 high 1.000000 0.000000 "
       "0.500000 "
       "top 1.000000 0.000000 0.500000"},
  };
  EXPECT_EQ(seen, expected) << log;
}

TEST_F(Viewers, BlenderImportsTheDefaultPlaneWithThePictureTopLeftAtMinusXPlusY) {
  ASSERT_EQ(RunShell("command -v blender").status, 0) << "no blender: run scripts/setup";
  // 5 by 3, black but for a white top-left pixel: seen from above as an image viewer shows it, that
  // corner is Blender's -x, +y, 1 unit up.
  WriteBytes(dir_ / "mark.bmp", Bmp24(5, 3, [](int32_t c, int32_t r) {
               return c == 0 && r == 0 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
             }));
  std::vector<fs::path> files;
  for (const char* format : {"obj", "ply", "stl", "glb"}) {
    Build({"build", "--type", "plane", In("mark.bmp"), "-o", In(std::string("mark.") + format)});
    files.push_back(dir_ / (std::string("mark.") + format));
  }
  std::string log;
  const std::map<std::string, std::string> seen = ImportIntoBlender(files, &log);
  const std::string box =
      "low -1.000000 -0.500000 0.000000 high 1.000000 0.500000 1.000000 top -1.000000 0.500000 "
      "1.000000";
  // One sheet: 15 vertices, 8 quads or 16 triangles.
  const std::map<std::string, std::string> expected = {
      {"mark.obj", "vertices 15 faces 8 triangles 16 " + box},
      {"mark.ply", "vertices 15 faces 8 triangles 16 " + box},
      {"mark.stl", "vertices 15 faces 16 triangles 16 " + box},
      {"mark.glb", "vertices 15 faces 16 triangles 16 " + box},
  };
  EXPECT_EQ(seen, expected) << log;
}

// The texture coordinates reach Blender in every format that has them, and a --texture picture
// with them: embedded in the .glb, through the .mtl beside the .obj.
TEST_F(Viewers, BlenderImportsTheTextureCoordinatesAndThePicture) {
  ASSERT_EQ(RunShell("command -v blender").status, 0) << "no blender: run scripts/setup";
  WriteBytes(dir_ / "picture.bmp", Bmp24(9, 6, Varied));
  WriteBytes(dir_ / "colour.png", Png(24, 16, Varied, 3));
  const std::vector<std::pair<std::string, std::vector<std::string>>> builds = {
      {"textured.glb", {"--texture", In("colour.png")}},
      {"textured.obj", {"--texture", In("colour.png")}},
      {"plain.ply", {}},
      {"plain.glb", {}},
      {"none.obj", {"--no-uvs"}},
  };
  std::vector<fs::path> files;
  for (const auto& [name, options] : builds) {
    std::vector<std::string> args = {"build", "--type", "plane", In("picture.bmp"), "-o", In(name)};
    args.insert(args.begin() + 3, options.begin(), options.end());
    Build(args);
    files.push_back(dir_ / name);
  }
  std::string log;
  const std::map<std::string, std::string> seen =
      ImportIntoBlender(files, &log, "blender_texture: ");
  const std::map<std::string, std::string> expected = {
      {"textured.glb", "uvs 1 image 24 16"}, {"textured.obj", "uvs 1 image 24 16"},
      {"plain.ply", "uvs 1 image 0 0"},      {"plain.glb", "uvs 1 image 0 0"},
      {"none.obj", "uvs 0 image 0 0"},
  };
  EXPECT_EQ(seen, expected) << log;
}

// Every kind of PLY the tool writes, read by assimp with the counts the file declares: the
// cylinder of 300 columns has caps wider than a uchar count, written as fans.
TEST_F(Viewers, AssimpReadsEveryPlyTheToolWrites) {
  ASSERT_TRUE(fs::exists(TELLUMORPH_ASSIMP)) << "no assimp: run scripts/setup";
  WriteBytes(dir_ / "picture.bmp", Bmp24(9, 6, Varied));
  WriteBytes(dir_ / "wide.bmp", Bmp24(300, 4, Varied));
  struct Row {
    const char* name;
    std::vector<std::string> options;
    const char* picture;
  };
  const Row rows[] = {
      {"plane", {"--type", "plane"}, "picture.bmp"},
      {"plane-tessellated", {"--type", "plane", "--tessellate"}, "picture.bmp"},
      {"solid", {"--type", "plane", "--solid", "0.2"}, "picture.bmp"},
      {"simplified-solid",
       {"--type", "plane", "--max-error", "0.05", "--solid", "0.2"},
       "picture.bmp"},
      {"cylinder-wide", {"--type", "cylinder"}, "wide.bmp"},
      {"cylinder-tessellated", {"--type", "cylinder", "--tessellate"}, "wide.bmp"},
      {"cylinder-simplified", {"--type", "cylinder", "--max-error", "0.05"}, "wide.bmp"},
      {"sphere", {"--type", "sphere"}, "picture.bmp"},
      {"sphere-simplified", {"--type", "sphere", "--max-error", "0.05"}, "picture.bmp"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = std::string(row.name) + ".ply";
    std::vector<std::string> args = {"build", In(row.picture), "-o", In(out)};
    args.insert(args.begin() + 1, row.options.begin(), row.options.end());
    Build(args);
    MeshFile mesh;
    ASSERT_EQ(ReadPly(ReadWholeFile((dir_ / out).string()), &mesh), "");
    EXPECT_EQ(mesh.plyCountType, "uchar");
    EXPECT_EQ(mesh.plyIndexType, "int");
    const AssimpInfo info = RunAssimpInfo(TELLUMORPH_ASSIMP, (dir_ / out).string(), true);
    EXPECT_EQ(info.vertices, static_cast<long long>(mesh.positions.size()));
    EXPECT_EQ(info.faces, static_cast<long long>(mesh.faces.size()));
  }
}

}  // namespace
