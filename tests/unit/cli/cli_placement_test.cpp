// Where tellumorph build puts the mesh by default, in either tree: lengths in final units on every
// type, the plane as one upward sheet with the picture's top-left corner at -x +y, the round types
// read from outside, and the simplified build placed as the full one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/admesh_report.h"
#include "tests/support/cli_runner.h"
#include "tests/support/mesh_readers.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

// 5 by 3: black in the top-left corner, white in the bottom-right, greys between.
Rgba Corners(int32_t c, int32_t r) {
  const uint8_t g = uint8_t(c == 0 && r == 0 ? 0 : c == 4 && r == 2 ? 255 : 40 + 20 * c + 30 * r);
  return Rgba{g, g, g, 255};
}

// 5 by 3, black but for a white top-left pixel and a grey one to its right.
Rgba Marked(int32_t c, int32_t r) {
  const uint8_t g = uint8_t(r == 0 && c == 0 ? 255 : r == 0 && c == 1 ? 120 : 0);
  return Rgba{g, g, g, 255};
}

Rgba Varied(int32_t c, int32_t r) {
  return Rgba{uint8_t(23 * c + 7 * r), uint8_t(61 * r + 3), uint8_t(c * r * 13 % 256), 255};
}

double Radius(const tsxVertex& v, bool withZ) {
  return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + (withZ ? double(v.z) * v.z : 0.0));
}

class CliPlacement : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestDirectory("cli_placement");
    WriteBytes(dir_ / "corners.bmp", Bmp24(5, 3, Corners));
    WriteBytes(dir_ / "marked.bmp", Bmp24(5, 3, Marked));
    WriteBytes(dir_ / "varied.bmp", Bmp24(12, 9, Varied));
    WriteBytes(dir_ / "smooth.bmp", Bmp24(32, 24, [](int32_t c, int32_t r) {
                 const uint8_t g = uint8_t(128 + 100 * std::sin(c / 5.0) * std::cos(r / 4.0));
                 return Rgba{g, g, g, 255};
               }));
  }
  std::string In(const std::string& name) { return ToolPath(dir_ / name); }

  // Builds and reads the file back in Z-up axes: the Y-up formats' (x, y, z) are (x, -z, y).
  MeshFile Build(const std::string& type, const std::vector<std::string>& options,
                 const std::string& output, const std::string& input = "corners.bmp",
                 std::string* out = nullptr) {
    std::vector<std::string> args = {"build", "--type", type, In(input), "-o", In(output)};
    args.insert(args.end(), options.begin(), options.end());
    const CliRun run = RunTellumorph(args, dir_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    if (out != nullptr) *out = run.out;
    MeshFile mesh;
    const std::string extension = fs::path(output).extension().string();
    EXPECT_EQ(ReadMeshFile(ReadText(dir_ / output), extension, &mesh), "") << output;
    if (extension == ".obj" || extension == ".glb") {
      for (tsxVertex& v : mesh.positions) v = {v.x, -v.z, v.y};
      for (tsxVertex& v : mesh.normals) v = {v.x, -v.z, v.y};
    }
    return mesh;
  }

  fs::path dir_;
};

const char* const kFormats[] = {"out.obj", "out.ply", "out.stl", "out.glb"};

TEST_F(CliPlacement, PlaneLengthsAreInFinalUnitsInEveryFormat) {
  // The 5 by 3 plane is 2 by 1 units as built, white 1 unit above black.
  struct Row {
    const char* label;
    std::vector<std::string> options;
    float xSide, ySide, low, high;
  } rows[] = {
      {"no option", {}, 2, 1, 0, 1},
      {"--size 10: the heights follow", {"--size", "10"}, 10, 5, 0, 5},
      {"--height 3", {"--height", "3"}, 2, 1, 0, 3},
      {"--size 100 --height 2.2: the height stays",
       {"--size", "100", "--height", "2.2"},
       100,
       50,
       0,
       2.2f},
      {"--size 100 --height 2.2 --solid 0.8 --tessellate",
       {"--size", "100", "--height", "2.2", "--solid", "0.8", "--tessellate"},
       100,
       50,
       -0.8f,
       2.2f},
      {"--solid 1 --size 10", {"--solid", "1", "--size", "10"}, 10, 5, -1, 5},
      {"--height 0.5 --invert --solid 0.25",
       {"--height", "0.5", "--invert", "--solid", "0.25"},
       2,
       1,
       -0.25f,
       0.5f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    for (const char* output : kFormats) {
      SCOPED_TRACE(output);
      const MeshFile mesh = Build("plane", row.options, output);
      ASSERT_FALSE(mesh.positions.empty());
      const Box box = BoundsOf(mesh.positions);
      EXPECT_NEAR(box.high.x - box.low.x, row.xSide, 1e-5 * row.xSide);
      EXPECT_NEAR(box.high.y - box.low.y, row.ySide, 1e-5 * row.ySide);
      EXPECT_NEAR(box.low.x + box.high.x, 0.0, 1e-5 * row.xSide) << "centred in x";
      EXPECT_NEAR(box.low.y + box.high.y, 0.0, 1e-5 * row.ySide) << "centred in y";
      EXPECT_NEAR(box.low.z, row.low, 1e-5);
      EXPECT_NEAR(box.high.z, row.high, 1e-5 * row.high);
    }
  }
}

TEST_F(CliPlacement, RoundTypesTakeSizeAsTheOuterDiameterAndTheCylinderThePictureProportions) {
  // 5 by 3 with --relief 0.5: radii from half the outer radius (black) to the outer one (white).
  struct Row {
    const char* label;
    const char* type;
    std::vector<std::string> options;
    double outer;   // the white radius
    double height;  // the cylinder's z span; 0: the sphere
  } rows[] = {
      {"cylinder", "cylinder", {"--relief", "0.5"}, 1, 2 * 2 * kPi / 5},
      {"cylinder --size 30",
       "cylinder",
       {"--relief", "0.5", "--size", "30"},
       15,
       2 * 2 * kPi * 15 / 5},
      {"cylinder tessellated --size 4",
       "cylinder",
       {"--relief", "0.5", "--size", "4", "--tessellate"},
       2,
       2 * 2 * kPi * 2 / 5},
      {"sphere", "sphere", {"--relief", "0.5"}, 1, 0},
      {"sphere --size 7", "sphere", {"--relief", "0.5", "--size", "7"}, 3.5, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const bool sphere = row.height == 0;
    for (const char* output : {"out.ply", "out.glb"}) {
      SCOPED_TRACE(output);
      const MeshFile mesh = Build(row.type, row.options, output);
      double low = 1e30, high = 0;
      // The sphere's two poles take the mean height of their rings: left out.
      for (size_t v = sphere ? 2 : 0; v < mesh.positions.size(); ++v) {
        const double r = Radius(mesh.positions[v], sphere);
        low = std::min(low, r), high = std::max(high, r);
      }
      EXPECT_NEAR(high, row.outer, 1e-6 * row.outer) << "white at the outer radius";
      EXPECT_NEAR(low, row.outer / 2, 1e-6 * row.outer) << "black at 1 - D of it";
      if (!sphere) {
        const Box box = BoundsOf(mesh.positions);
        // Pixels square round the outer surface: 2 row spacings of 2 pi R / 5 each, centred.
        EXPECT_NEAR(box.high.z - box.low.z, row.height, 1e-5 * row.height);
        EXPECT_NEAR(box.high.z + box.low.z, 0.0, 1e-5 * row.height);
      }
    }
  }
}

TEST_F(CliPlacement, LithophaneIsThinWhereWhiteThickWhereBlackAndWatertight) {
  // Left half white, right half black: --invert puts the black up.
  WriteBytes(dir_ / "halves.bmp", Bmp24(8, 6, [](int32_t c, int32_t) {
               const uint8_t g = c < 4 ? 255 : 0;
               return Rgba{g, g, g, 255};
             }));
  const std::vector<std::string> options = {"--invert", "--size",  "100", "--height",
                                            "2.2",      "--solid", "0.8"};
  const MeshFile mesh = Build("plane", options, "litho.stl", "halves.bmp");
  const Box box = BoundsOf(mesh.positions);
  EXPECT_NEAR(box.high.x - box.low.x, 100.0, 1e-4);
  EXPECT_NEAR(box.low.z, -0.8, 1e-6) << "the flat bottom";
  EXPECT_NEAR(box.high.z, 2.2, 1e-6);
  // Every top vertex above a white pixel (x < 0) lies at z = 0, 0.8 above the bottom; above a black
  // one (x > 0) at 2.2, 3.0 above it.
  std::set<std::pair<bool, float>> tops;
  for (const tsxVertex& v : mesh.positions) {
    if (v.z > -0.8f) tops.insert({v.x > 0, v.z});
  }
  EXPECT_EQ(tops, (std::set<std::pair<bool, float>>{{false, 0.0f}, {true, 2.2f}}));
#if !defined(_WIN32)
  if (std::system("command -v admesh >/dev/null 2>&1") != 0) GTEST_SKIP() << "admesh not installed";
  const std::string text = RunAdmesh((dir_ / "litho.stl").string());
  ASSERT_NE(text, "") << "admesh did not run";
  for (const char* label : {"Facets with 1 disconnected edge", "Facets with 2 disconnected edges",
                            "Facets with 3 disconnected edges", "Total disconnected facets"}) {
    EXPECT_EQ(AdmeshField(text, label), "0 0") << label;
  }
  for (const char* label : {"Number of parts", "Edges fixed", "Facets reversed", "Backwards edges",
                            "Normals fixed", "Degenerate facets"}) {
    EXPECT_EQ(AdmeshField(text, label), label == std::string("Number of parts") ? "1" : "0")
        << label;
  }
#endif
}

// The face's normal by its winding, from its first three corners.
tsxVertex WindingNormal(const MeshFile& mesh, const std::vector<uint32_t>& face) {
  const tsxVertex& a = mesh.positions[face[0]];
  const tsxVertex& b = mesh.positions[face[1]];
  const tsxVertex& c = mesh.positions[face[2]];
  const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
  const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
  return {float(uy * vz - uz * vy), float(uz * vx - ux * vz), float(ux * vy - uy * vx)};
}

TEST_F(CliPlacement, PlaneIsOneUpwardSheetWithThePictureTopLeftAtMinusXPlusY) {
  struct Row {
    const char* label;
    const char* output;
    std::vector<std::string> options;
  } rows[] = {
      {"obj, read Y-up", "out.obj", {}},
      {"ply", "out.ply", {}},
      {"stl", "out.stl", {}},
      {"glb, read Y-up", "out.glb", {}},
      {"ply tessellated", "out.ply", {"--tessellate"}},
      {"obj written Z-up", "edge.obj", {"--up", "z"}},
      {"simplified ply", "simple.ply", {"--max-error", "0.001"}},
      {"simplified glb", "simple.glb", {"--max-error", "0.001"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    MeshFile mesh = Build("plane", row.options, row.output, "marked.bmp");
    if (row.options.size() == 2 && row.options[1] == "z") {
      for (tsxVertex& v : mesh.positions) v = {v.x, v.z, -v.y};  // undo the read's Y-up turn
    }
    ASSERT_FALSE(mesh.positions.empty());
    const auto top =
        std::max_element(mesh.positions.begin(), mesh.positions.end(),
                         [](const tsxVertex& a, const tsxVertex& b) { return a.z < b.z; });
    EXPECT_EQ(top->x, -1.0f) << "the picture's left edge at -x";
    EXPECT_EQ(top->y, 0.5f) << "its top edge at +y";
    EXPECT_EQ(top->z, 1.0f);
    if (fs::path(row.output).extension() != ".stl" && row.options.empty()) {
      EXPECT_EQ(mesh.positions.size(), 15u) << "one vertex per pixel";
    }
    // One sheet: every face faces up, and no two faces share their corners.
    std::set<std::vector<uint32_t>> corners;
    for (const std::vector<uint32_t>& face : mesh.faces) {
      EXPECT_GT(WindingNormal(mesh, face).z, 0.0f);
      std::vector<uint32_t> sorted = face;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_TRUE(corners.insert(sorted).second) << "a face twice";
    }
    for (const tsxVertex& n : mesh.normals) EXPECT_GT(n.z, 0.0f);
  }
}

TEST_F(CliPlacement, RoundTypesReadFromOutsideWithTheTopUpAndNotMirrored) {
  for (const char* type : {"cylinder", "sphere"}) {
    for (const char* output : {"round.ply", "round.obj"}) {
      SCOPED_TRACE(std::string(type) + " " + output);
      const bool sphere = std::string(type) == "sphere";
      const MeshFile mesh = Build(type, {"--relief", "0.5"}, output, "marked.bmp");
      // The white vertex is the top-left pixel, the grey one the pixel to its right.
      std::vector<std::pair<double, size_t>> byRadius;
      for (size_t v = sphere ? 2 : 0; v < mesh.positions.size(); ++v)
        byRadius.push_back({Radius(mesh.positions[v], sphere), v});
      std::sort(byRadius.rbegin(), byRadius.rend());
      const tsxVertex& left = mesh.positions[byRadius[0].second];
      const tsxVertex& right = mesh.positions[byRadius[1].second];
      // Height on the surface: the cylinder's z, the sphere's z / r (the cosine of its polar
      // angle).
      const auto up = [sphere](const tsxVertex& v) { return sphere ? v.z / Radius(v, true) : v.z; };
      double highest = -1e30;
      for (size_t v = sphere ? 2 : 0; v < mesh.positions.size(); ++v)
        highest = std::max(highest, up(mesh.positions[v]));
      EXPECT_NEAR(up(left), highest, 1e-6) << "the picture's top row is the top ring";
      EXPECT_NEAR(up(right), up(left), 1e-6);
      // Seen from outside with z up, the viewer's right is counter-clockwise seen from above.
      EXPECT_GT(double(left.x) * right.y - double(left.y) * right.x, 0.0) << "not mirrored";
    }
  }
}

TEST_F(CliPlacement, SimplifiedMeshIsPlacedAsTheFullOneInEveryMode) {
  struct Row {
    const char* label;
    const char* type;
    std::vector<std::string> options;
  } rows[] = {
      {"plane", "plane", {}},
      {"plane --size 100 --height 2.2", "plane", {"--size", "100", "--height", "2.2"}},
      {"plane --size 10 --invert", "plane", {"--size", "10", "--invert"}},
      {"plane --extension-mesh --size 10", "plane", {"--extension-mesh", "--size", "10"}},
      {"cylinder --size 30 --relief 0.9", "cylinder", {"--size", "30", "--relief", "0.9"}},
      {"cylinder --extension-mesh", "cylinder", {"--extension-mesh"}},
      {"sphere --size 7", "sphere", {"--size", "7"}},
      {"sphere --extension-mesh --relief 0.3", "sphere", {"--extension-mesh", "--relief", "0.3"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const MeshFile full = Build(row.type, row.options, "full.ply", "smooth.bmp");
    std::vector<std::string> simplified = row.options;
    simplified.insert(simplified.end(), {"--max-error", "0.02"});
    const MeshFile simple = Build(row.type, simplified, "simple.ply", "smooth.bmp");
    ASSERT_LT(simple.positions.size(), full.positions.size());
    const auto key = [](const tsxVertex& v) { return std::make_tuple(v.x, v.y, v.z); };
    std::set<std::tuple<float, float, float>> placed;
    for (const tsxVertex& v : full.positions) placed.insert(key(v));
    for (const tsxVertex& v : simple.positions)
      EXPECT_TRUE(placed.count(key(v))) << v.x << " " << v.y << " " << v.z;
    // Beyond every vertex being one of the full build's: the plane keeps its four corners, the
    // cylinder its top and bottom rings' heights. (The sphere's highest and widest vertices are
    // ones no bound requires: its poles are the means of their rings, not the extremes.)
    const Box a = BoundsOf(full.positions), b = BoundsOf(simple.positions);
    if (std::string(row.type) == "plane") {
      EXPECT_EQ(std::make_tuple(a.low.x, a.low.y, a.high.x, a.high.y),
                std::make_tuple(b.low.x, b.low.y, b.high.x, b.high.y))
          << "the same corners";
    } else if (std::string(row.type) == "cylinder") {
      EXPECT_EQ(std::make_tuple(a.low.z, a.high.z), std::make_tuple(b.low.z, b.high.z))
          << "the same top and bottom";
    }
  }
}

TEST_F(CliPlacement, MaxErrorStaysAFractionOfTheReliefWhateverSize) {
  // The same triangles and the same measured error with or without --size; only x and y grow.
  struct Row {
    const char* label;
    const char* type;
    std::vector<std::string> options;
    double xy, z;  // what --size 50 does to x and y, and to z
  } rows[] = {
      {"plane --height 2.2", "plane", {"--height", "2.2"}, 25, 1},
      {"plane", "plane", {}, 25, 25},
      {"sphere", "sphere", {"--relief", "0.4"}, 25, 25},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::string> plain = row.options;
    plain.insert(plain.end(), {"--max-error", "0.02"});
    std::vector<std::string> sized = plain;
    sized.insert(sized.end(), {"--size", "50"});
    std::string plainOut, sizedOut;
    const MeshFile a = Build(row.type, plain, "a.ply", "varied.bmp", &plainOut);
    const MeshFile b = Build(row.type, sized, "b.ply", "varied.bmp", &sizedOut);
    EXPECT_EQ(plainOut.substr(plainOut.find('\n')), sizedOut.substr(sizedOut.find('\n')))
        << "the report's simplified line";
    EXPECT_EQ(a.faces, b.faces);
    ASSERT_EQ(a.positions.size(), b.positions.size());
    for (size_t v = 0; v < a.positions.size(); ++v) {
      EXPECT_EQ(b.positions[v].x, float(a.positions[v].x * row.xy)) << v;
      EXPECT_EQ(b.positions[v].y, float(a.positions[v].y * row.xy)) << v;
      EXPECT_NEAR(b.positions[v].z, a.positions[v].z * row.z, 1e-6 * row.z) << v;
    }
  }
}

}  // namespace
