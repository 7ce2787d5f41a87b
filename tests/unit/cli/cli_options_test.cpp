// tellumorph build's height options as a user runs them, in either tree: --height, --relief,
// --invert and --size with --solid, --tessellate and every format; 16-bit heights; and the
// messages for values the options do not take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "picture/picture_input.h"
#include "tests/support/cli_runner.h"
#include "tests/support/mesh_readers.h"

namespace fs = std::filesystem;

namespace {

// 5 by 3: black in the top-left corner, white in the bottom-right, greys between.
Rgba Corners(int32_t c, int32_t r) {
  // The greys between run from 60 at (1, 0) to 160 at (3, 2), so the two corner pixels alone hold
  // the extremes. A height range measured on the mesh therefore comes from one black and one white
  // vertex.
  const uint8_t g = uint8_t(c == 0 && r == 0 ? 0 : c == 4 && r == 2 ? 255 : 40 + 20 * c + 30 * r);
  return Rgba{g, g, g, 255};
}

// SetUp writes the shared picture before each test. Tests that need a mesh go through Build, while
// those that expect a refusal call Run and look at the exit code and stderr themselves.
class CliOptions : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestDirectory("cli_options");
    WriteBytes(dir_ / "corners.bmp", Bmp24(5, 3, Corners));
  }
  CliRun Run(const std::vector<std::string>& args) { return RunTellumorph(args, dir_); }
  std::string In(const std::string& name) { return ToolPath(dir_ / name); }

  // Builds with `options` into `output` and reads the file back in the host's Z-up axes (the
  // Y-up formats' (x, y, z) being the host's (x, -z, y)).
  MeshFile Build(const std::string& type, const std::vector<std::string>& options,
                 const std::string& output, const std::string& input = "corners.bmp") {
    // The options go after the input and the output, so these tests also rely on the tool taking
    // options behind its positional argument.
    std::vector<std::string> args = {"build", "--type", type, In(input), "-o", In(output)};
    args.insert(args.end(), options.begin(), options.end());
    const CliRun run = Run(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // A build that succeeds must leave stderr empty, so a stray warning fails the test even when
    // the mesh is right.
    EXPECT_EQ(run.err, "");
    MeshFile mesh;
    const std::string bytes = ReadText(dir_ / output);
    // The extension picks the reader and, below, the axes. It is compared as written, so output
    // names passed to Build have to be in lower case.
    const std::string extension = fs::path(output).extension().string();
    const std::string error = ReadMeshFile(bytes, extension, &mesh);
    EXPECT_EQ(error, "") << output;
    if (extension == ".obj" || extension == ".glb") {
      // Undoes the Y-up writing: a host vertex (1, 2, 3) is stored as (1, 3, -2), and {v.x, -v.z,
      // v.y} gives (1, 2, 3) back. The braces are evaluated before the assignment, so no component
      // is overwritten early.
      for (tsxVertex& v : mesh.positions) v = {v.x, -v.z, v.y};
    }
    return mesh;
  }

  fs::path dir_;
};

// A 5 by 3 picture spans 4 by 2 pixel steps, hence sides of 2 and 1. The --solid rows fix the
// order of the steps: with --size 10 the bottom lies at -1, not at -5, because the base is added
// after scaling.
TEST_F(CliOptions, ExtensionMeshHeightInvertAndSizeComposeWithSolidTessellateAndEveryFormat) {
  // The extension's mesh: its plane's longer side is 2 units, and --size 10 scales everything by
  // 5, so --height 2 becomes 10.
  struct Row {
    const char* label;
    std::vector<std::string> options;
    // The sides are extents, while low and high are absolute z values. Without --solid low stays
    // 0, also under --invert, since white then takes the place of black at the bottom.
    float xSide, ySide, low, high;  // the box after the options
  } rows[] = {
      {"the extension's law", {}, 2, 1, 0, 1},
      {"--height 2", {"--height", "2"}, 2, 1, 0, 2},
      {"--height 0.25 --invert", {"--height", "0.25", "--invert"}, 2, 1, 0, 0.25f},
      {"--size 10", {"--size", "10"}, 10, 5, 0, 5},
      {"--height 2 --size 10 --tessellate",
       {"--height", "2", "--size", "10", "--tessellate"},
       10,
       5,
       0,
       10},
      {"--solid 1 --size 10: the base in final units",
       {"--solid", "1", "--size", "10"},
       10,
       5,
       -1,
       5},
      {"--invert --height 3 --solid 0.5 --tessellate",
       {"--invert", "--height", "3", "--solid", "0.5", "--tessellate"},
       2,
       1,
       -0.5f,
       3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    for (const char* output : {"out.obj", "out.ply", "out.stl", "out.glb"}) {
      SCOPED_TRACE(output);
      std::vector<std::string> options = row.options;
      options.push_back("--extension-mesh");
      const MeshFile mesh = Build("plane", options, output);
      // Fatal on purpose: the bounds of an empty mesh would say nothing, and the checks below
      // would only add noise.
      ASSERT_FALSE(mesh.positions.empty());
      const Box box = BoundsOf(mesh.positions);
      EXPECT_NEAR(box.high.x - box.low.x, row.xSide, 1e-5 * row.xSide);
      EXPECT_NEAR(box.high.y - box.low.y, row.ySide, 1e-5 * row.ySide);
      // The lower bound may be 0, where a relative tolerance would shrink to nothing, so this one
      // is absolute while the others scale with the expected value.
      EXPECT_NEAR(box.low.z, row.low, 1e-5);
      EXPECT_NEAR(box.high.z, row.high, 1e-5 * row.high);
    }
  }
}

TEST_F(CliOptions, InvertPutsTheDarkPixelOnTop) {
  const MeshFile plain = Build("plane", {"--height", "1"}, "plain.ply");
  const MeshFile inverted = Build("plane", {"--height", "1", "--invert"}, "inverted.ply");
  ASSERT_EQ(plain.positions.size(), inverted.positions.size());
  // Inverting mirrors each height within 0 .. H, so with H = 1 the two heights of a vertex add up
  // to 1: the black corner gives 0 + 1. The x check makes sure that the same vertices are being
  // paired.
  for (size_t v = 0; v < plain.positions.size(); ++v) {
    EXPECT_FLOAT_EQ(plain.positions[v].z + inverted.positions[v].z, 1.0f) << v;
    EXPECT_EQ(plain.positions[v].x, inverted.positions[v].x) << v;
  }
}

TEST_F(CliOptions, ExtensionMeshReliefSetsTheRadiusOfCylinderAndSphere) {
  for (const char* type : {"cylinder", "sphere"}) {
    for (bool tessellate : {false, true}) {
      SCOPED_TRACE(std::string(type) + (tessellate ? " tessellated" : ""));
      std::vector<std::string> options = {"--relief", "0.4", "--extension-mesh"};
      if (tessellate) options.push_back("--tessellate");
      const MeshFile mesh = Build(type, options, "round.glb");
      double low = 1e9, high = 0;
      // The sphere's first two vertices are left out of the range, so low and high come from the
      // vertices after them; the cylinder is measured from its first vertex.
      for (size_t v = std::string(type) == "sphere" ? 2 : 0; v < mesh.positions.size(); ++v) {
        const tsxVertex& p = mesh.positions[v];
        // The cylinder's radius is the distance from the z axis, so its z must not count; the
        // sphere's is the distance from the origin. This works for the GLB because Build has
        // already turned it back to Z-up.
        const double z = std::string(type) == "sphere" ? double(p.z) : 0.0;
        const double radius = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + z * z);
        low = std::min(low, radius), high = std::max(high, radius);
      }
      EXPECT_NEAR(low, 0.6, 1e-6) << "black: 1 - D";
      EXPECT_NEAR(high, 1.0, 1e-6) << "white: 1";
      // --size 3 makes the cylinder's (or sphere's) widest horizontal extent 3.
      options.insert(options.end(), {"--size", "3"});
      // The options still carry the relief and, in the second pass, --tessellate, so --size is
      // tested together with both. The larger of x and y is taken because a coarse ring need not
      // be equally wide in both directions.
      const Box box = BoundsOf(Build(type, options, "sized.ply").positions);
      EXPECT_NEAR(std::max(box.high.x - box.low.x, box.high.y - box.low.y), 3.0, 3e-6);
    }
  }
}

TEST_F(CliOptions, SixteenBitRampGivesEverySampleItsOwnHeight) {
  if (!ReadsPngAndJpeg()) GTEST_SKIP() << "this build reads BMP only";
  // 256 by 256 grey samples 0 .. 65535, one per pixel: 65536 distinct heights.
  WriteBytes(dir_ / "ramp16.png", Png16(
                                      256, 256,
                                      [](int32_t c, int32_t r) {
                                        // Runs through the rows without a gap: the last pixel, c =
                                        // 255 and r = 255, gets 255 * 256 + 255 = 65535, which
                                        // still fits the 16 bits.
                                        const uint16_t v = uint16_t(r * 256 + c);
                                        return Rgb16{v, v, v};
                                      },
                                      1));
  const MeshFile mesh = Build("plane", {"--height", "1"}, "ramp.ply", "ramp16.png");
  // Has to be fatal, as the loops below index up to 65535 without a further check.
  ASSERT_EQ(mesh.positions.size(), size_t(256 * 256));  // one sheet, a vertex per pixel
  std::set<float> heights;
  for (size_t v = 0; v < size_t(256 * 256); ++v) heights.insert(mesh.positions[v].z);
  // Neighbouring heights are about 1.5e-5 apart, far more than a float's spacing near 1, so none
  // of them may merge. Samples cut to 8 bits would leave 256 heights here.
  EXPECT_EQ(heights.size(), 65536u);
  EXPECT_EQ(*heights.begin(), 0.0f);
  EXPECT_EQ(*heights.rbegin(), 1.0f);
  // Vertex c*H + n is column c, row n from the bottom: sample (255 - n) * 256 + c.
  for (int32_t c : {0, 17, 255}) {
    for (int32_t n : {0, 100, 255}) {
      // Column 17, row 100 from the bottom is picture row 155, so its sample is 155 * 256 + 17 =
      // 39697 and its height about 0.6057.
      const double sample = (255.0 - n) * 256 + c;
      // The sum of the three equal channels on a 0 .. 255 scale, divided by 765. It is worked out
      // in double and rounded to float once at the end, because the comparison is exact.
      EXPECT_EQ(mesh.positions[size_t(c * 256 + n)].z, float(sample * 3 / 65535 * 255 / 765))
          << c << "," << n;
    }
  }
}

TEST_F(CliOptions, ValuesTheOptionsDoNotTakeAreNamed) {
  // Each message quotes the value as typed, so '10mm' must be refused whole rather than read as
  // 10. The nan row matters because nan fails every ordered comparison, so a test for values out
  // of range alone would miss it.
  struct Row {
    const char* label;
    const char* type;
    std::vector<std::string> options;
    std::string message;
  } rows[] = {
      {"height zero",
       "plane",
       {"--height", "0"},
       "tellumorph: --height takes a positive number H below 1e9, not '0'"},
      {"height negative",
       "plane",
       {"--height", "-1"},
       "tellumorph: --height takes a positive number H below 1e9, not '-1'"},
      {"height text",
       "plane",
       {"--height", "tall"},
       "tellumorph: --height takes a positive number H below 1e9, not 'tall'"},
      {"height infinite",
       "plane",
       {"--height", "inf"},
       "tellumorph: --height takes a positive number H below 1e9, not 'inf'"},
      {"relief zero",
       "cylinder",
       {"--relief", "0"},
       "tellumorph: --relief takes a number D with 0 < D <= 1, not '0'"},
      {"relief past 1",
       "sphere",
       {"--relief", "1.5"},
       "tellumorph: --relief takes a number D with 0 < D <= 1, not '1.5'"},
      {"relief nan",
       "sphere",
       {"--relief", "nan"},
       "tellumorph: --relief takes a number D with 0 < D <= 1, not 'nan'"},
      {"size zero",
       "plane",
       {"--size", "0"},
       "tellumorph: --size takes a positive number L below 1e9, not '0'"},
      {"size with unit",
       "plane",
       {"--size", "10mm"},
       "tellumorph: --size takes a positive number L below 1e9, not '10mm'"},
      {"height without value",
       "plane",
       {"--height"},
       "tellumorph: --height needs a value (expected a positive number)"},
      {"invert twice",
       "plane",
       {"--invert", "--invert"},
       "tellumorph: --invert given twice (expected it once)"},
  };
  // Compared in full after each message, so any change to the tool's usage text has to be made
  // here as well.
  const std::string usage =
      "usage: tellumorph build --type plane|cylinder|sphere [--tessellate] [--solid BASE] "
      "[--height H] "
      "[--relief D] [--invert] [--size L] [--level [LO:HI]] [--true-scale] [--exaggerate F] "
      "[--fill] [--quiet] [--up y|z] [--max-error E] "
      "[--max-triangles N] [--threads N] [--verbose] [--extension-mesh] [--texture PICTURE] "
      "[--no-uvs] IN -o OUT\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::string> args = {"build",           "--type", row.type,
                                     In("corners.bmp"), "-o",     In("out.obj")};
    // The row's options come last so that a bare --height ends the command line; placed earlier,
    // it would find the next argument and take that as its value.
    args.insert(args.end(), row.options.begin(), row.options.end());
    const CliRun run = Run(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, row.message + "\n" + usage);
    // The rows share one output name, so a file left by one wrongly accepted row would make the
    // later rows fail too.
    EXPECT_FALSE(fs::exists(dir_ / "out.obj"));
  }
  // Options for the other types: one line, no usage.
  struct TypeRow {
    const char* type;
    std::vector<std::string> options;
    std::string message;
  } typeRows[] = {
      {"cylinder",
       {"--height", "2"},
       "tellumorph: --height sets the plane's heights; the cylinder takes --relief D"},
      {"sphere",
       {"--height", "2"},
       "tellumorph: --height sets the plane's heights; the sphere takes --relief D"},
      {"plane",
       {"--relief", "0.5"},
       "tellumorph: --relief sets the radius of the cylinder and the sphere; the plane takes "
       "--height H"},
  };
  for (const TypeRow& row : typeRows) {
    SCOPED_TRACE(row.message);
    std::vector<std::string> args = {"build",           "--type", row.type,
                                     In("corners.bmp"), "-o",     In("out.obj")};
    args.insert(args.end(), row.options.begin(), row.options.end());
    const CliRun run = Run(args);
    EXPECT_EQ(run.exitCode, 2);
    // Here the value is fine and the type is wrong, so stderr must hold the message alone; an
    // added usage text would fail the exact comparison.
    EXPECT_EQ(run.err, row.message + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "out.obj"));
  }
}

}  // namespace
