// tellumorph build's outputs in either tree: the format by the output's extension, --solid, the
// size check before anything is read, and the help.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bmp_file.h"
#include "cli/build_size.h"
#include "picture/elevation_raster.h"
#include "picture/picture_input.h"
#include "tellumorph_version.h"
#include "tests/support/admesh_report.h"
#include "tests/support/cli_runner.h"
#include "tests/support/mesh_readers.h"

namespace fs = std::filesystem;

namespace {

Rgba Varied(int32_t c, int32_t r) {
  // The sums are cut to a byte and wrap: at r = 0, red goes from 253 at c = 11 to 20 at c = 12.
  // Neighbouring pixels therefore differ, in wide pictures too, and the surface is never flat by
  // accident.
  return Rgba{uint8_t(23 * c + 7 * r), uint8_t(61 * r + 3), uint8_t(c * r * 13 % 256), 255};
}

// Unlike a fixture with a shared picture, this one only prepares the directory; each test writes
// the pictures it needs and may overwrite them from row to row.
class CliOutputs : public testing::Test {
 protected:
  void SetUp() override { dir_ = TestDirectory("cli_outputs"); }
  CliRun Run(const std::vector<std::string>& args) { return RunTellumorph(args, dir_); }
  std::string In(const char* name) { return ToolPath(dir_ / name); }
  fs::path dir_;
};

// "TYPE: V vertices, F faces -> OUT" as the tool prints it.
struct Summary {
  // Output that does not match leaves -1 in both, a value no mesh's count can equal, so a failed
  // parse shows up in the comparisons with the file.
  long long vertices = -1, faces = -1;
};
Summary Parse(const std::string& out) {
  Summary s;
  std::smatch m;
  if (std::regex_search(out, m, std::regex(R"(^\w+: (\d+) vertices, (\d+) faces -> )"))) {
    s.vertices = std::stoll(m[1]);
    s.faces = std::stoll(m[2]);
  }
  return s;
}

// A polygon of n corners fans into n - 2 triangles: a quad gives 2, a triangle 1. Faces need at
// least two corners, since the subtraction is unsigned.
size_t FanCount(const MeshFile& mesh) {
  size_t triangles = 0;
  for (const auto& face : mesh.faces) triangles += face.size() - 2;
  return triangles;
}

TEST_F(CliOutputs, OutputExtensionChoosesTheFormatInAnyCase) {
  WriteBytes(dir_ / "picture.bmp", Bmp24(9, 6, Varied));
  struct Row {
    const char* type;
    bool tessellate;
    const char* output;
    // The reader is named by the row rather than found from the extension, so a.PLY must really
    // hold a PLY. The pointer also tells the checks below which format they are dealing with.
    std::string (*read)(const std::string&, MeshFile*);
  } rows[] = {
      {"plane", false, "a.PLY", ReadPly},    {"cylinder", true, "b.ply", ReadPly},
      {"sphere", false, "c.Stl", ReadStl},   {"plane", true, "d.stl", ReadStl},
      {"cylinder", false, "e.GLB", ReadGlb}, {"sphere", true, "f.glb", ReadGlb},
      {"sphere", false, "g.OBJ", ReadObj},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.output);
    std::vector<std::string> args = {"build",           "--type", row.type,
                                     In("picture.bmp"), "-o",     In(row.output)};
    if (row.tessellate) args.push_back("--tessellate");
    const CliRun run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The counts are taken from the same output, so this pins the wording and the path as it was
    // given; the counts themselves are held against the file further down.
    EXPECT_EQ(run.out, std::string(row.type) + ": " + std::to_string(Parse(run.out).vertices) +
                           " vertices, " + std::to_string(Parse(run.out).faces) + " faces -> " +
                           In(row.output) + "\n");
    MeshFile mesh;
    ASSERT_EQ(row.read(ReadText(dir_ / row.output), &mesh), "");
    const Summary s = Parse(run.out);
    if (row.read == ReadStl) {
      // The faces the host holds, each fanned: with Tessellate they already are triangles.
      if (row.tessellate) {
        EXPECT_EQ((long long)mesh.faces.size(), s.faces);
      }
      // The STL reader returns three corners of its own for each triangle, so its positions cannot
      // be compared with the vertex count that the tool prints.
      EXPECT_EQ(mesh.positions.size(), 3 * mesh.faces.size());
    } else if (row.read == ReadGlb) {
      // GLB keeps the shared vertices but holds triangles, so its vertex count always has to
      // agree, and its face count only when the mesh was tessellated before writing.
      EXPECT_EQ((long long)mesh.positions.size(), s.vertices);
      if (row.tessellate) {
        EXPECT_EQ((long long)mesh.faces.size(), s.faces);
      }
    } else {
      // PLY and OBJ store polygons as they are, so both counts must match with and without
      // --tessellate.
      EXPECT_EQ((long long)mesh.positions.size(), s.vertices);
      EXPECT_EQ((long long)mesh.faces.size(), s.faces);
    }
  }
  // The same mesh whatever the format: the STL's triangles are the PLY's polygons fanned.
  MeshFile ply, stl;
  // a.PLY is left from the first row, a plane without --tessellate, so its quads are still there
  // to be fanned and compared with a fresh STL of the same picture.
  ReadPly(ReadText(dir_ / "a.PLY"), &ply);
  ASSERT_EQ(Run({"build", "--type", "plane", In("picture.bmp"), "-o", In("a2.stl")}).exitCode, 0);
  ReadStl(ReadText(dir_ / "a2.stl"), &stl);
  EXPECT_EQ(stl.faces.size(), FanCount(ply));
  EXPECT_EQ(BoundsOf(stl.positions).low.z, BoundsOf(ply.positions).low.z);
  EXPECT_EQ(BoundsOf(stl.positions).high.x, BoundsOf(ply.positions).high.x);
}

// --verbose adds the steps' times on stderr, one line each, and changes nothing else.
TEST_F(CliOutputs, VerboseTellsHowLongEachStepTook) {
  WriteBytes(dir_ / "picture.bmp", Bmp24(40, 30, Varied));
  // The order matters: one line of stderr is read for each name in turn, and the total must come
  // last.
  const char* const steps[] = {"read",  "create",       "displace", "tessellate", "adjacency",
                               "other", "post-process", "export",   "total"};
  for (const char* format : {"ply", "obj"}) {
    SCOPED_TRACE(format);
    const std::string quiet = std::string("quiet.") + format,
                      verbose = std::string("verbose.") + format;
    const CliRun plain = Run(
        {"build", "--type", "sphere", "--tessellate", In("picture.bmp"), "-o", In(quiet.c_str())});
    const CliRun timed = Run({"build", "--verbose", "--type", "sphere", "--tessellate",
                              In("picture.bmp"), "-o", In(verbose.c_str())});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(timed.exitCode, 0) << timed.err;
    EXPECT_EQ(plain.err, "");
    // The whole files are compared, so timing the steps must not change a single byte of what is
    // written.
    EXPECT_EQ(ReadText(dir_ / verbose), ReadText(dir_ / quiet));
    std::istringstream lines(timed.err);
    std::string line;
    double total = -1, sum = 0;
    for (const char* step : steps) {
      ASSERT_TRUE(std::getline(lines, line)) << "no line for " << step;
      std::smatch m;
      // The name must be followed by a space and a time with exactly three decimals. A minus sign
      // is allowed, and so is further text after the unit.
      ASSERT_TRUE(std::regex_match(
          line, m, std::regex(std::string("tellumorph: ") + step + R"( +(-?\d+\.\d{3}) s.*)")))
          << line;
      const double seconds = std::stod(m[1]);
      if (std::string(step) == "total") {
        total = seconds;
      } else {
        sum += seconds;
      }
    }
    EXPECT_FALSE(std::getline(lines, line)) << "more than the steps: " << line;
    // Eight times are summed and compared with a ninth. Rounding to three decimals puts each off
    // by at most 0.0005, 0.0045 together, so the tolerance of 0.018 leaves room and still catches
    // a step that is not counted.
    EXPECT_NEAR(sum, total, 0.002 * 9) << "the steps make up the whole (to the printed digits)";
  }
}

// The solid's faces as an edge list: every edge must be used exactly twice, once in each direction.
std::string EdgeProblems(const MeshFile& mesh) {
  // Keys are ordered pairs, so a triangle 0, 1, 2 enters 0-1, 1-2 and 2-0, and the modulo closes
  // the loop. The check depends on faces sharing vertex indices, so it suits the PLY and not an
  // STL's separate corners.
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  for (const auto& face : mesh.faces)
    for (size_t k = 0; k < face.size(); ++k) ++directed[{face[k], face[(k + 1) % face.size()]}];
  for (const auto& [edge, count] : directed) {
    // Two faces that run along an edge in the same direction mean that one is turned over, or that
    // more than two faces meet there.
    if (count != 1)
      return "edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) + " used " +
             std::to_string(count) + " times one way";
    // An edge without its reverse borders a hole. With each direction present exactly once, every
    // edge has two faces that agree on which side is out.
    if (!directed.count({edge.second, edge.first}))
      return "edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) +
             " has no twin";
  }
  // Empty means closed and consistently turned; otherwise the text names the first bad edge in
  // index order, which makes a failure easy to find.
  return "";
}

// --up overrides each format's own up axis: every format written with --up z holds the Z-up PLY's
// positions, and with --up y the host's (x, y, z) as (x, z, -y), solid or not.
TEST_F(CliOutputs, UpAxisOverridesTheFormatsOwn) {
  WriteBytes(dir_ / "picture.bmp", Bmp24(6, 4, Varied));
  // Returns the positions exactly as the file stores them, without turning Y-up formats back,
  // because the stored axes are what is being tested.
  const auto Positions = [&](const std::vector<std::string>& options, const char* output) {
    std::vector<std::string> args = {"build",           "--type", "plane",
                                     In("picture.bmp"), "-o",     In(output)};
    args.insert(args.end(), options.begin(), options.end());
    const CliRun run = Run(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    MeshFile mesh;
    const std::string bytes = ReadText(dir_ / output);
    const std::string extension = fs::path(output).extension().string();
    const std::string error = ReadMeshFile(bytes, extension, &mesh);
    EXPECT_EQ(error, "") << output;
    return mesh.positions;
  };
  for (const std::vector<std::string>& solid : {std::vector<std::string>{}, {"--solid", "0.5"}}) {
    SCOPED_TRACE(solid.empty() ? "sheet" : "solid");
    // Built without --up, this PLY is the reference for both loops. It is held in memory, so the
    // later build that writes z.ply again does not disturb it.
    const std::vector<tsxVertex> zUp = Positions(solid, "z.ply");
    ASSERT_FALSE(zUp.empty());
    for (const char* output : {"z.obj", "z.glb", "z.ply"}) {
      std::vector<std::string> options = solid;
      options.insert(options.end(), {"--up", "z"});
      const std::vector<tsxVertex> got = Positions(options, output);
      ASSERT_EQ(got.size(), zUp.size()) << output;
      for (size_t v = 0; v < got.size(); ++v) {
        // Exact equality is meant: choosing an axis may swap and negate coordinates but must not
        // round them.
        EXPECT_TRUE(got[v].x == zUp[v].x && got[v].y == zUp[v].y && got[v].z == zUp[v].z)
            << output << " " << v;
      }
    }
    for (const char* output : {"y.ply", "y.obj"}) {
      std::vector<std::string> options = solid;
      options.insert(options.end(), {"--up", "y"});
      const std::vector<tsxVertex> got = Positions(options, output);
      ASSERT_EQ(got.size(), zUp.size()) << output;
      for (size_t v = 0; v < got.size(); ++v) {
        // A host vertex (1, 2, 3) has to be stored as (1, 3, -2). A y of 0 may come out as -0,
        // which still compares equal.
        EXPECT_TRUE(got[v].x == zUp[v].x && got[v].y == zUp[v].z && got[v].z == -zUp[v].y)
            << output << " " << v;
      }
    }
  }
  // STL with --up y: its facets' corners are the Y-up positions too.
  const std::vector<tsxVertex> stl = Positions({"--up", "y"}, "y.stl");
  // OBJ is Y-up by default and so needs no option. The STL repeats corners and cannot be matched
  // vertex by vertex, so the highest y stands for the axis: in a Z-up file it would be a side of
  // the plane instead of its height.
  const std::vector<tsxVertex> obj = Positions({}, "default.obj");
  float highStl = -1, highObj = -1;
  for (const tsxVertex& v : stl) highStl = std::max(highStl, v.y);
  for (const tsxVertex& v : obj) highObj = std::max(highObj, v.y);
  // Rules out a match between two values that say nothing, such as the starting -1 of both loops
  // or the 0 of a flat surface.
  EXPECT_GT(highObj, 0.0f);
  EXPECT_EQ(highStl, highObj);
}

TEST_F(CliOutputs, SolidIsClosedWithItsBottomBaseBelowZero) {
  struct Row {
    const char* label;
    int32_t width, rows;
    bool tessellate;
    const char* base;
    // The same number as base, as a float, so that the bottom's z can be compared exactly with
    // what the tool makes of the text.
    float baseValue;
  } rows[] = {
      {"smallest", 3, 3, false, "0.5", 0.5f},
      {"wide, tessellated", 11, 4, true, "0.05", 0.05f},
      {"tall, deep base", 5, 9, false, "3", 3.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    WriteBytes(dir_ / "picture.bmp", Bmp24(row.width, row.rows, Varied));
    std::vector<std::string> args = {"build",  "--type",          "plane", "--solid",
                                     row.base, In("picture.bmp"), "-o",    In("solid.ply")};
    if (row.tessellate) args.push_back("--tessellate");
    const CliRun run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    MeshFile solid;
    ASSERT_EQ(ReadPly(ReadText(dir_ / "solid.ply"), &solid), "");
    // The rim is the number of vertices around the border, each corner counted once: 3 by 3 has 2
    // * 2 + 2 * 2 = 8.
    const size_t w = size_t(row.width), h = size_t(row.rows), rim = 2 * (w - 1) + 2 * (h - 1);
    // The top's grid, a copy of the rim for the bottom, and one centre: 3 by 3 gives 9 + 8 + 1 =
    // 18.
    EXPECT_EQ(solid.positions.size(), w * h + rim + 1);
    // Each rim edge carries a wall quad and a bottom triangle to the centre, and tessellating
    // splits the quad. 3 by 3 gives 4 + 2 * 8 = 20 faces; 11 by 4 tessellated has a rim of 26 and
    // gives 2 * 30 + 3 * 26 = 138.
    EXPECT_EQ(solid.faces.size(),
              (row.tessellate ? 2 : 1) * (w - 1) * (h - 1) + (row.tessellate ? 3 : 2) * rim);
    EXPECT_EQ(Parse(run.out).vertices, (long long)solid.positions.size());
    EXPECT_EQ(Parse(run.out).faces, (long long)solid.faces.size());
    EXPECT_EQ(EdgeProblems(solid), "");
    // The top is the plane as the normal build writes it, vertex for vertex.
    ASSERT_EQ(Run({"build", "--type", "plane", In("picture.bmp"), "-o", In("sheet.ply")}).exitCode,
              0);
    MeshFile sheet;
    ASSERT_EQ(ReadPly(ReadText(dir_ / "sheet.ply"), &sheet), "");
    // The comparison stops at w * h because the normal plane is two-sided and has further
    // vertices, while the solid goes on with its bottom. Both start with the top's grid in the
    // same order.
    for (size_t v = 0; v < w * h; ++v) {
      EXPECT_EQ(solid.positions[v].x, sheet.positions[v].x) << v;
      EXPECT_EQ(solid.positions[v].y, sheet.positions[v].y) << v;
      EXPECT_EQ(solid.positions[v].z, sheet.positions[v].z) << v;
    }
    // All vertices after the grid, the rim's copies and the centre, lie at one depth whatever the
    // heights above them.
    for (size_t v = w * h; v < solid.positions.size(); ++v)
      EXPECT_EQ(solid.positions[v].z, -row.baseValue) << v;
    // Every face faces out: the walls are upright, so the top's vertices lean up and the bottom's
    // down, and the bottom's centre points straight down.
    for (size_t v = 0; v < solid.positions.size(); ++v) {
      if (v < w * h) {
        EXPECT_GT(solid.normals[v].z, 0.0f) << v;
      } else {
        EXPECT_LT(solid.normals[v].z, 0.0f) << v;
      }
    }
    // The centre is stored last. It touches no wall, so its normal is not tilted like those of the
    // bottom's rim.
    EXPECT_EQ(solid.normals.back().z, -1.0f);
  }
}

TEST_F(CliOutputs, SolidPassesAdmeshChecks) {
#if defined(_WIN32)
  GTEST_SKIP() << "admesh runs natively";
#else
  // The shell's own lookup tells whether the program is installed; a machine without it skips the
  // test rather than failing it.
  if (std::system("command -v admesh >/dev/null 2>&1") != 0) GTEST_SKIP() << "admesh not installed";
  struct Row {
    const char* label;
    int32_t width, rows;
    bool tessellate;
    const char* base;
  } rows[] = {
      {"3 by 3", 3, 3, false, "0.2"},
      {"16 by 9 tessellated", 16, 9, true, "0.01"},
      {"7 by 12", 7, 12, false, "5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    WriteBytes(dir_ / "picture.png", Png(row.width, row.rows, Varied, 3));
    std::vector<std::string> args = {"build", "--type",        "plane",   In("picture.png"),
                                     "-o",    In("solid.stl"), "--solid", row.base};
    if (row.tessellate) args.push_back("--tessellate");
    ASSERT_EQ(Run(args).exitCode, 0);
    const std::string text = RunAdmesh((dir_ / "solid.stl").string());
    // Stops the row here, since without a report every field below would fail for the same reason.
    ASSERT_NE(text, "") << "admesh did not run";
    const auto field = [&](const std::string& label) { return AdmeshField(text, label); };
    const size_t w = size_t(row.width), h = size_t(row.rows), rim = 2 * (w - 1) + 2 * (h - 1);
    // STL holds triangles in any case, so the number does not depend on --tessellate: two per grid
    // cell, and per rim edge two for the wall and one for the bottom. 3 by 3 gives 8 + 24 = 32.
    const std::string facets = std::to_string(2 * (w - 1) * (h - 1) + 3 * rim);
    // The report gives this count before and after admesh's repairs. Two equal numbers, together
    // with the zeros below, mean that it found nothing to mend.
    EXPECT_EQ(field("Number of facets"), facets + " " + facets) << text;
    EXPECT_EQ(field("Degenerate facets"), "0");
    EXPECT_EQ(field("Facets with 1 disconnected edge"), "0 0");
    EXPECT_EQ(field("Facets with 2 disconnected edges"), "0 0");
    EXPECT_EQ(field("Facets with 3 disconnected edges"), "0 0");
    EXPECT_EQ(field("Total disconnected facets"), "0 0");
    // One part shows that top, walls and bottom hang together instead of being closed shells of
    // their own.
    EXPECT_EQ(field("Number of parts"), "1");
    EXPECT_EQ(field("Edges fixed"), "0");
    EXPECT_EQ(field("Facets removed"), "0");
    EXPECT_EQ(field("Facets added"), "0");
    EXPECT_EQ(field("Facets reversed"), "0");
    EXPECT_EQ(field("Backwards edges"), "0");
    EXPECT_EQ(field("Normals fixed"), "0");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(Min Z = (-?[0-9.]+))")));
    EXPECT_EQ(std::stod(m[1]), -std::stod(row.base));
    // The pattern has no minus sign, so a negative volume would not match and would end the test
    // here.
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(Volume\s*:\s*([0-9.]+))")));
    EXPECT_GT(std::stod(m[1]), 0.0);
  }
#endif
}

TEST_F(CliOutputs, SolidIsRefusedForOtherTypesAndBadBases) {
  WriteBytes(dir_ / "picture.bmp", Bmp24(4, 4, Varied));
  struct Row {
    // The first two rows have a valid base and the wrong type; the others have the right type and
    // a bad base. 1e39 is a proper number but lies beyond the largest float, about 3.4e38.
    const char* label;
    const char* type;
    const char* base;
    std::string message;
  } rows[] = {
      {"cylinder", "cylinder", "1",
       "tellumorph: --solid closes a plane; it does not apply to the cylinder"},
      {"sphere", "sphere", "1",
       "tellumorph: --solid closes a plane; it does not apply to the sphere"},
      {"zero", "plane", "0", "tellumorph: --solid takes a positive BASE below 1e9, not '0'"},
      {"negative", "plane", "-1", "tellumorph: --solid takes a positive BASE below 1e9, not '-1'"},
      {"not a number", "plane", "deep",
       "tellumorph: --solid takes a positive BASE below 1e9, not 'deep'"},
      {"trailing text", "plane", "2mm",
       "tellumorph: --solid takes a positive BASE below 1e9, not '2mm'"},
      {"infinite", "plane", "inf",
       "tellumorph: --solid takes a positive BASE below 1e9, not 'inf'"},
      {"not a number at all", "plane", "nan",
       "tellumorph: --solid takes a positive BASE below 1e9, not 'nan'"},
      {"past a float", "plane", "1e39",
       "tellumorph: --solid takes a positive BASE below 1e9, not '1e39'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const CliRun run = Run(
        {"build", "--type", row.type, "--solid", row.base, In("picture.bmp"), "-o", In("out.stl")});
    EXPECT_EQ(run.exitCode, 2);
    // The whole of stderr is compared, so these refusals come without the usage text, unlike the
    // repeated option below.
    EXPECT_EQ(run.err, row.message + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dir_ / "out.stl"));
  }
  const CliRun twice = Run({"build", "--type", "plane", "--solid", "1", "--solid", "2",
                            In("picture.bmp"), "-o", In("out.stl")});
  EXPECT_EQ(twice.exitCode, 2);
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // beginning of the text and leaves the rest of the usage open.
  EXPECT_EQ(twice.err.rfind(
                "tellumorph: --solid given twice (expected it once)\nusage: tellumorph build ", 0),
            0u);
}

TEST_F(CliOutputs, HugeDeclaredPictureIsRefusedBeforeAnythingIsRead) {
  // Only the headers: the files are tiny, the pictures they declare are not.
  std::vector<uint8_t> bmp = Bmp24(3, 3, Varied);
  // The header's numbers are little-endian: 0x20, 0x4E is 0x4E20 = 20000. The pixels behind it are
  // still those of the 3 by 3 picture.
  bmp[18] = 0x20, bmp[19] = 0x4E, bmp[20] = 0, bmp[21] = 0;  // biWidth 20000
  bmp[22] = 0x20, bmp[23] = 0x4E, bmp[24] = 0, bmp[25] = 0;  // biHeight 20000
  // 20000 rows of 60000 bytes, three per pixel. A row is already a multiple of four bytes and
  // needs no padding, so the block comes to 1.2e9 bytes.
  const uint32_t declared = 20000u * 60000u;  // bfSize - 54: the reader would take it
  // Writes the size lowest byte first, from offset 2 on. 54 + 1.2e9 still fits the field's 32
  // bits.
  for (int i = 0; i < 4; ++i) bmp[2 + size_t(i)] = uint8_t((54 + declared) >> (8 * i));
  WriteBytes(dir_ / "huge.bmp", bmp);
  std::vector<uint8_t> vast = bmp;
  // 0xC350 is 50000. The two upper bytes of each field are already zero in the copied header.
  vast[18] = 0x50, vast[19] = 0xC3;  // biWidth 50000
  vast[22] = 0x50, vast[23] = 0xC3;  // biHeight 50000
  WriteBytes(dir_ / "vast.bmp", vast);
  WriteBytes(dir_ / "huge.png", PngHeaderOnly(20000, 20000));
  // A PNG of 10 MB that declares 60000 by 60000 pixels (14 GB of them decoded).
  const std::vector<uint8_t> giant = PngHeaderOnly(60000, 60000, size_t(10) << 20);
  WriteBytes(dir_ / "giant.png", giant);

  // The probe reads the headers and allocates no pixel block.
  const int32_t blocks = LivePixelBlockCount();
  const PictureProbe probe = ProbePicture(bmp.data(), bmp.size());
  EXPECT_EQ(probe.format, PictureFormat::kBmp);
  EXPECT_EQ(probe.width, 20000);
  EXPECT_EQ(probe.rows, 20000);
  if (ReadsPngAndJpeg()) {
    const PictureProbe png = ProbePicture(giant.data(), giant.size());
    EXPECT_EQ(png.format, PictureFormat::kPng);
    EXPECT_EQ(png.width, 60000);
    EXPECT_EQ(png.rows, 60000);
  }
  // The count is compared with its value before the probes, not with zero, so blocks held
  // elsewhere in the process do not matter.
  EXPECT_EQ(LivePixelBlockCount(), blocks);

  // The loop needs a known limit to tell a row that must be refused from one that this machine
  // could really build.
  const MemoryLimit limit = AvailableMemory();
  ASSERT_TRUE(limit.known);
  struct Row {
    const char* label;
    const char* name;
    const char* type;
    bool decoded;
    int64_t size;
    // The limit is 2^31 - 1. A two-sided plane of 20000 squared has 20000^2 + 19998^2 = 799920004
    // vertices and stays below it; a sphere of 50000 squared has 50000^2 + 2 = 2500000002 and does
    // not.
    bool numbered;  // within the host's numbers: refused for its memory, which the message gives
    std::string start;
  } rows[] = {
      {"24-bit BMP", "huge.bmp", "plane", false, 20000, true,
       "tellumorph: a 20000 x 20000 picture gives a plane of 799920004 vertices and 799920002 "
       "faces, which needs "},
      {"PNG", "huge.png", "plane", true, 20000, true,
       "tellumorph: a 20000 x 20000 picture gives a plane of 799920004 vertices and 799920002 "
       "faces, which needs "},
      {"past the host's numbers", "vast.bmp", "sphere", false, 50000, false,
       "tellumorph: a 50000 x 50000 picture gives a sphere of 2500000002 vertices and 2500050000 "
       "faces, more "
       "than the host can number (2147483647 at most): use a smaller picture\n"},
      {"PNG past the host's numbers", "giant.png", "plane", true, 60000, false,
       "tellumorph: a 60000 x 60000 picture gives a plane of 7199760004 vertices and 7199760002 "
       "faces, more "
       "than the host can number (2147483647 at most): use a smaller picture\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.decoded && !ReadsPngAndJpeg()) continue;  // refused for its format (cli_pictures_test)
    const int32_t type = std::string(row.type) == "plane"      ? 0
                         : std::string(row.type) == "cylinder" ? 1
                                                               : 2;
    const BuildShape shape = {type, 0, false, MeshFormat::kObj, row.size, row.size, row.decoded};
    const BuildFootprint footprint = EstimateBuild(shape);
    // Without this check a machine with enough memory would start the real build, taking
    // gigabytes, and then fail the test for succeeding. Rows past the host's numbers never fit and
    // so are never skipped here.
    if (footprint.fitsHost && footprint.peakBytes <= limit.bytes) {
      // This machine could build it: there is no refusal to see, but the other rows still run.
      std::printf("row \"%s\" skipped: this machine could build it\n", row.label);
      continue;
    }
    EXPECT_EQ(footprint.fitsHost, row.numbered);
    const CliRun run = Run({"build", "--type", row.type, In(row.name), "-o", In("out.obj")});
    // The command line itself is right, so the code is 1; refused options and values end with 2.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(row.start, 0), 0u) << run.err;
    // The first line break must be the last character, which rules out a second line and any usage
    // text.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
    if (row.numbered) {
      // Gigabytes: the need is not worked out here again with the estimate the command uses.
      const std::string need = run.err.substr(std::min(row.start.size(), run.err.size()));
      EXPECT_TRUE(std::regex_search(need, std::regex("^[0-9]+\\.[0-9] GiB; "))) << run.err;
      // A 20000 x 20000 picture is one the simplifier takes: the way out is --max-error.
      EXPECT_TRUE(run.err.find(" of memory available: use --max-error, or a smaller picture\n") !=
                      std::string::npos ||
                  run.err.find(" address space of this 32-bit process: use --max-error, or a "
                               "smaller picture\n") != std::string::npos)
          << run.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.obj"));
  }

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
  // With an address space far too small for the 1.2 GB block the BMP declares or the 14 GB of
  // pixels the PNG declares, the refusal is still the size check's: neither was ever asked for.
  // (Sanitizers need more address space.)
  for (const Row& row : {rows[0], rows[3]}) {
    SCOPED_TRACE(row.label);
    // The limit counts units of 1024 bytes, so the tool gets about 410 MB. It is set in the shell
    // started for this command and does not touch the test process. The type is fixed as plane,
    // which both chosen rows use.
    const std::string command =
        "ulimit -v 400000 && '" + std::string(TELLUMORPH_BINARY_DIR) +
        "/bin/tellumorph' build --type plane '" + (dir_ / row.name).string() + "' -o '" +
        (dir_ / "out.obj").string() + "' 2>'" + (dir_ / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_NE(status, 0);
    // An allocation that failed would leave a different message, so the row's own wording at the
    // start shows that the size check spoke first.
    EXPECT_EQ(ReadText(dir_ / "err.txt").rfind(row.start, 0), 0u) << ReadText(dir_ / "err.txt");
    EXPECT_FALSE(fs::exists(dir_ / "out.obj"));
  }
#endif
}

TEST_F(CliOutputs, FootprintGrowsWithWhatTheCommandDoes) {
  // A larger grid, tessellation and the solid each need more.
  const auto bytes = [](int32_t type, int32_t tessellate, bool solid, MeshFormat format,
                        int64_t size) {
    // Square pictures that need no decoding, so that each comparison below changes one thing at a
    // time.
    return EstimateBuild({type, tessellate, solid, format, size, size, false}).peakBytes;
  };
  for (int32_t type = 0; type < 3; ++type) {
    SCOPED_TRACE(type);
    EXPECT_LT(bytes(type, 0, false, MeshFormat::kObj, 100),
              bytes(type, 0, false, MeshFormat::kObj, 200));
    EXPECT_LT(bytes(type, 0, false, MeshFormat::kObj, 100),
              bytes(type, 1, false, MeshFormat::kObj, 100));
    // At least the vertex array and the pixel block.
    const int64_t vertices =
        EstimateBuild({type, 0, false, MeshFormat::kObj, 100, 100, false}).vertices;
    // A lower bound worked out by hand: 12 bytes for a vertex's three floats, and 100 rows of 300
    // bytes, which need no padding.
    EXPECT_GT(bytes(type, 0, false, MeshFormat::kObj, 100), uint64_t(12 * vertices + 100 * 300));
  }
  // No writer copies the mesh: at 4096 x 4096 every format needs the pixel block, the vertex array
  // and the faces (4 bytes a corner and a face) and at most a tenth more.
  const uint64_t block = 4096 * 4096 * 3, vertices = 4096 * 4096 + 4094 * 4094,
                 faces = 2 * 4095 * 4095;
  // Four corners of 4 bytes per quad, and one 4-byte offset per face plus a closing one. With
  // 33538052 vertices and 33538050 faces this comes to about 1.12 GB.
  const uint64_t stored = block + 12 * vertices + 4 * (4 * faces) + 4 * (faces + 1);
  for (MeshFormat format :
       {MeshFormat::kObj, MeshFormat::kPly, MeshFormat::kStl, MeshFormat::kGlb}) {
    SCOPED_TRACE(meshio::RowOf(format)->extension);
    EXPECT_GE(bytes(0, 0, false, format, 4096), stored);
    // The tenth leaves about 112 MB for a writer's buffers. A second vertex array alone would take
    // about 402 MB, so a writer that copied the mesh would break the bound.
    EXPECT_LE(bytes(0, 0, false, format, 4096), stored + stored / 10);
    // Tessellation holds the quads and their triangles at once.
    EXPECT_GE(bytes(0, 1, false, format, 4096), stored + 4 * (6 * faces) + 4 * (2 * faces + 1));
  }
  // Large enough that both writers use every thread (a small mesh's writer starts only as many
  // as it has chunks, and the two-sided plane has more faces than its solid).
  EXPECT_LE(bytes(0, 0, false, MeshFormat::kStl, 2000), bytes(0, 0, true, MeshFormat::kStl, 2000));
  // A BMP may declare a pixel block far larger than its grid: the reader allocates all of it.
  const uint64_t gib = uint64_t(1) << 30;
  // The last field is the size of the declared pixel block. A 3 by 3 grid needs next to nothing
  // itself, so the estimate passes 1 GiB only if that block is counted; with 0 it stays below 64
  // MiB.
  EXPECT_GT(EstimateBuild({0, 0, false, MeshFormat::kObj, 3, 3, false, gib}).peakBytes, gib);
  EXPECT_LT(EstimateBuild({0, 0, false, MeshFormat::kObj, 3, 3, false, 0}).peakBytes, uint64_t(64)
                                                                                          << 20);
  // A small picture fits anywhere.
  EXPECT_EQ(CheckBuildSize({0, 1, true, MeshFormat::kGlb, 64, 64, true}, AvailableMemory()), "");
}

TEST_F(CliOutputs, HelpNamesEveryCommandAndOption) {
  const CliRun help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.err, "");
  // The word "examples:" is needed further down as well: the examples are cut out from there, and
  // substr throws if the heading is not found.
  for (const char* word :
       {"inspect", "build", "--type", "plane", "cylinder", "sphere", "--tessellate", "--solid BASE",
        "-o OUT", "--help", "--version", ".obj", ".ply", ".stl", ".glb", "PNG", "examples:"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  // Which pictures this build reads, in both helps.
  const CliRun buildHelp = Run({"build", "--help"});
  EXPECT_EQ(buildHelp.exitCode, 0);
  // The richest build is asked first, then one with PNG and JPEG, then BMP alone. "o other format
  // is read" leaves out its first letter so that it matches with a capital or a small n.
  const std::vector<std::string> formats =
      ReadsElevationRasters()
          ? std::vector<std::string>{"24-bit uncompressed BMP",        "PNG",
                                     "16 bits kept at full precision", "JPEG",
                                     "elevation raster (GeoTIFF",      "no-data pixels holes"}
      : ReadsPngAndJpeg()
          ? std::vector<std::string>{"24-bit uncompressed BMP", "PNG",
                                     "16 bits kept at full precision", "JPEG",
                                     "o other format is read"}
          : std::vector<std::string>{"24-bit uncompressed BMP", "no PNG or JPEG decoder"};
  for (const std::string& text : formats) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
    EXPECT_NE(buildHelp.out.find(text), std::string::npos) << text;
  }
  // These are searched as plain substrings, so no part of the help may contain them, not even
  // within a longer word. "24-bit" contains none of them.
  for (const char* dropped : {"TGA", "8-bit", "32-bit"}) {
    EXPECT_EQ(help.out.find(dropped), std::string::npos) << dropped;
    EXPECT_EQ(buildHelp.out.find(dropped), std::string::npos) << dropped;
  }
  // Every example line is a command the tool takes.
  std::istringstream lines(help.out.substr(help.out.find("examples:")));
  // Counts the lines that begin with two spaces and the tool's name; other lines under the
  // heading, such as explanations, are passed over.
  int examples = 0;
  for (std::string line; std::getline(lines, line);)
    examples += line.rfind("  tellumorph ", 0) == 0 ? 1 : 0;
  EXPECT_GE(examples, 5);
  const CliRun version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // The macro has to be a string literal, since it is joined to its neighbours at compile time.
  // The whole output is compared, line break included.
  EXPECT_EQ(version.out, "tellumorph " TELLUMORPH_VERSION "\n");
}

}  // namespace
