// tellumorph build --max-error and --max-triangles in either tree: every type in every format, the
// report, the kept vertices against the full build's as written, --solid under admesh, bad values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/admesh_report.h"
#include "tests/support/cli_runner.h"
#include "tests/support/mesh_readers.h"

namespace fs = std::filesystem;

namespace {

// A cliff, a spike and a slope: every kind of pixel the simplifier has to fit. Wide enough that
// the cylinder's and the sphere's rings need not keep every column to stay within the bound.
Rgba Relief(int32_t c, int32_t r) {
  // On the left the level climbs from 40 to 70 over the 11 rows, then jumps to 200 at column 30;
  // the single pixel (45, 4) stands at 255.
  uint8_t level = uint8_t(c < 30 ? 40 + 3 * r : 200);
  if (c == 45 && r == 4) level = 255;
  return Rgba{level, level, level, 255};
}

// Levels all over the place: no mesh of a few triangles fits it closely.
Rgba Rough(int32_t c, int32_t r) {
  // The products are computed in int, which is ample for the 15 by 12 picture used here; a row of
  // 144 or more would overflow, as 144 * 144 * 104729 passes 2147483647.
  const uint8_t level = uint8_t((c * c * 7919 + r * r * 104729 + c * r * 31) % 256);
  return Rgba{level, level, level, 255};
}

// Gives each test an emptied directory holding both pictures. Run starts the tool in it, and In
// turns a file name into the full path in the form the tool takes, so the tool and the readers
// below meet at the same files.
class CliSimplified : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestDirectory("cli_simplified");
    WriteBytes(dir_ / "relief.bmp", Bmp24(64, 11, Relief));
    WriteBytes(dir_ / "rough.bmp", Bmp24(15, 12, Rough));
  }
  CliRun Run(const std::vector<std::string>& args) { return RunTellumorph(args, dir_); }
  std::string In(const char* name) { return ToolPath(dir_ / name); }
  fs::path dir_;
};

// -1 marks a line that was not found in the output, a value no real report can have, so a check
// for zero or more also checks that the line is there.
struct Report {
  long long vertices = -1, faces = -1, triangles = -1;
  double largest = -1;
};

// "TYPE: V vertices, F faces -> OUT" then "simplified: T triangles, largest error X of ...".
Report Parse(const std::string& out) {
  // The two lines are looked for separately: a full build has only the first, which leaves
  // triangles and largest at -1.
  Report r;
  std::smatch m;
  if (std::regex_search(out, m, std::regex(R"(^\w+: (\d+) vertices, (\d+) faces -> )"))) {
    r.vertices = std::stoll(m[1]);
    r.faces = std::stoll(m[2]);
  }
  // The leading newline means this line has to follow another one. The number may carry an
  // exponent, such as 1.5e-05, which stod reads as well.
  if (std::regex_search(
          out, m,
          std::regex(
              R"(\nsimplified: (\d+) triangles, largest error ([0-9.e+-]+) of the height range at any pixel)"))) {
    r.triangles = std::stoll(m[1]);
    r.largest = std::stod(m[2]);
  }
  return r;
}

using Key = std::tuple<float, float, float>;

// A set, because a format may write one position several times: STL repeats the corners in every
// triangle. The sizes therefore count distinct positions, and the comparison is exact, without a
// tolerance.
std::set<Key> Positions(const MeshFile& mesh) {
  std::set<Key> keys;
  for (const tsxVertex& v : mesh.positions) keys.insert({v.x, v.y, v.z});
  return keys;
}

// Builds the same picture twice for each type and format, in full and with a bound, and reads both
// files back. The full build is the reference for where a vertex may lie, so both must be written
// in the same format, with the same rounding.
TEST_F(CliSimplified, EveryTypeInEveryFormatKeepsTheFullBuildsVerticesAndReportsItsError) {
  struct Format {
    const char* extension;
    // A reader returns an empty string on success and fills the mesh; anything else fails the
    // assertion and is printed as the reason.
    std::string (*read)(const std::string&, MeshFile*);
  } const formats[] = {{"obj", ReadObj}, {"ply", ReadPly}, {"stl", ReadStl}, {"glb", ReadGlb}};
  for (const char* type : {"plane", "cylinder", "sphere"}) {
    for (const Format& format : formats) {
      SCOPED_TRACE(std::string(type) + " ." + format.extension);
      const std::string full = std::string("full.") + format.extension;
      const std::string simple = std::string("simple.") + format.extension;
      ASSERT_EQ(Run({"build", "--type", type, In("relief.bmp"), "-o", In(full.c_str())}).exitCode,
                0);
      const CliRun run = Run({"build", "--type", type, "--max-error", "0.02", In("relief.bmp"),
                              "-o", In(simple.c_str())});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const Report report = Parse(run.out);
      // Without --solid the file holds nothing but the simplified surface, so both counts of the
      // report must agree, and further down they must match the file itself.
      EXPECT_EQ(report.faces, report.triangles) << run.out;
      // Fails too when the report line is missing, since largest is then -1 and would pass the
      // upper limit alone.
      EXPECT_GE(report.largest, 0.0) << run.out;
      EXPECT_LE(report.largest, 0.02);
      EXPECT_NE(run.out.find("(bound 0.02)"), std::string::npos) << run.out;
      MeshFile fullMesh, simpleMesh;
      ASSERT_EQ(format.read(ReadText(dir_ / full), &fullMesh), "");
      ASSERT_EQ(format.read(ReadText(dir_ / simple), &simpleMesh), "");
      EXPECT_EQ((long long)simpleMesh.faces.size(), report.triangles);
      for (const auto& face : simpleMesh.faces) EXPECT_EQ(face.size(), 3u);
      // Fewer vertices than one per pixel, each exactly where the full build writes it.
      const std::set<Key> kept = Positions(simpleMesh), all = Positions(fullMesh);
      // For the plane the full build has one vertex per pixel, 64 * 11 = 704, so fewer than 352
      // may be left.
      EXPECT_LT(kept.size(), all.size() / 2);
      for (const Key& k : kept)
        EXPECT_EQ(all.count(k), 1u)
            << std::get<0>(k) << " " << std::get<1>(k) << " " << std::get<2>(k);
      // The outline does not shrink.
      const Box a = BoundsOf(fullMesh.positions), b = BoundsOf(simpleMesh.positions);
      // Only the plane has a straight outline whose extent in x and y must survive exactly. On the
      // round types the box depends on which of the ring's vertices were kept. The plane's z is
      // left out, since heights may change within the bound.
      if (std::string(type) == "plane") {
        EXPECT_EQ(a.low.x, b.low.x);
        EXPECT_EQ(a.high.x, b.high.x);
        EXPECT_EQ(a.low.y, b.low.y);
        EXPECT_EQ(a.high.y, b.high.y);
      }
    }
  }
}

// These options move the vertices, so the full and the simplified build get the same ones; only
// then can positions be compared exactly.
TEST_F(CliSimplified, HeightLawsInvertAndSizeApplyAsToTheFullBuild) {
  struct Row {
    const char* type;
    std::vector<std::string> options;
  } const rows[] = {
      {"plane", {"--height", "2.5", "--invert", "--size", "40"}},
      {"cylinder", {"--relief", "0.2", "--size", "3"}},
      {"sphere", {"--relief", "0.5", "--invert"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    std::vector<std::string> full = {"build",          "--type", row.type,
                                     In("relief.bmp"), "-o",     In("full.ply")};
    full.insert(full.end(), row.options.begin(), row.options.end());
    std::vector<std::string> simple = {"build", "--type",         row.type, "--max-error",
                                       "0.01",  In("relief.bmp"), "-o",     In("simple.ply")};
    simple.insert(simple.end(), row.options.begin(), row.options.end());
    ASSERT_EQ(Run(full).exitCode, 0);
    const CliRun run = Run(simple);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The error is a fraction of the height range, so the same 0.01 applies whatever height,
    // relief or size was asked for.
    EXPECT_LE(Parse(run.out).largest, 0.01) << run.out;
    MeshFile fullMesh, simpleMesh;
    ASSERT_EQ(ReadPly(ReadText(dir_ / "full.ply"), &fullMesh), "");
    ASSERT_EQ(ReadPly(ReadText(dir_ / "simple.ply"), &simpleMesh), "");
    const std::set<Key> all = Positions(fullMesh);
    for (const Key& k : Positions(simpleMesh)) EXPECT_EQ(all.count(k), 1u);
  }
}

// The same comparison with levels finer than 8 bits can hold, under a bound tight enough for them
// to matter.
TEST_F(CliSimplified, SixteenBitPngKeepsTheFullBuildsVertices) {
#if defined(_WIN32)
  GTEST_SKIP() << "the Windows tool reads BMP only";
#else
  WriteBytes(dir_ / "ramp16.png", Png16(
                                      40, 9,
                                      [](int32_t c, int32_t r) {
                                        // The slope reaches 700 * 24 + 90 * 8 = 17520 and the
                                        // plateau is 60000, both within 16 bits. A thousandth of
                                        // that span is 60 levels, less than the step of 90 from
                                        // row to row.
                                        const uint16_t v =
                                            uint16_t(c < 25 ? 700 * c + 90 * r : 60000);
                                        return Rgb16{v, v, v};
                                      },
                                      1));
  for (const char* type : {"plane", "cylinder"}) {
    SCOPED_TRACE(type);
    ASSERT_EQ(Run({"build", "--type", type, In("ramp16.png"), "-o", In("full.ply")}).exitCode, 0);
    const CliRun run = Run({"build", "--type", type, "--max-error", "0.001", In("ramp16.png"), "-o",
                            In("simple.ply")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_LE(Parse(run.out).largest, 0.001) << run.out;
    MeshFile fullMesh, simpleMesh;
    ASSERT_EQ(ReadPly(ReadText(dir_ / "full.ply"), &fullMesh), "");
    ASSERT_EQ(ReadPly(ReadText(dir_ / "simple.ply"), &simpleMesh), "");
    const std::set<Key> all = Positions(fullMesh);
    for (const Key& k : Positions(simpleMesh)) EXPECT_EQ(all.count(k), 1u);
  }
#endif
}

// Three builds per type show which of the two limits ends the work: the count alone, the bound
// before the count, and the count before the bound.
TEST_F(CliSimplified, MaxTrianglesIsHonouredAloneAndWithMaxError) {
  for (const char* type : {"plane", "cylinder", "sphere"}) {
    SCOPED_TRACE(type);
    const CliRun limited = Run(
        {"build", "--type", type, "--max-triangles", "40", In("relief.bmp"), "-o", In("few.stl")});
    ASSERT_EQ(limited.exitCode, 0) << limited.err;
    MeshFile mesh;
    ASSERT_EQ(ReadStl(ReadText(dir_ / "few.stl"), &mesh), "");
    EXPECT_LE(mesh.faces.size(), 40u);
    EXPECT_EQ((long long)mesh.faces.size(), Parse(limited.out).triangles);
    // Without --max-error there is no bound, so the report must not mention one.
    EXPECT_EQ(limited.out.find("bound"), std::string::npos) << limited.out;
    // A loose bound reached first, then a tight one that the limit stops.
    const Report loose =
        Parse(Run({"build", "--type", type, "--max-error", "0.4", "--max-triangles", "300",
                   In("relief.bmp"), "-o", In("loose.stl")})
                  .out);
    // Strictly below 300: the bound was reached first, and the count did not end the work.
    EXPECT_LT(loose.triangles, 300);
    EXPECT_LE(loose.largest, 0.4);
    // The rough picture's full plane would be 2 * 14 * 11 = 308 triangles, and 0.0001 is far less
    // than one of 255 levels, so 60 triangles cannot meet the bound. The tool must still succeed
    // and write the mesh.
    const CliRun tightRun = Run({"build", "--type", type, "--max-error", "0.0001",
                                 "--max-triangles", "60", In("rough.bmp"), "-o", In("tight.stl")});
    ASSERT_EQ(tightRun.exitCode, 0) << tightRun.err;
    MeshFile tightMesh;
    ASSERT_EQ(ReadStl(ReadText(dir_ / "tight.stl"), &tightMesh), "");
    EXPECT_LE(tightMesh.faces.size(), 60u);
    // The bound is not met, and the report says so: an error above it, or (so few triangles round a
    // sphere) a ray that meets none of them.
    const Report tight = Parse(tightRun.out);
    EXPECT_TRUE(tight.largest > 0.0001 ||
                tightRun.out.find("meets none of them") != std::string::npos)
        << tightRun.out;
  }
}

// Checks that the walls and the bottom close the simplified surface without gaps. Three bounds
// from loose to tight give outlines with different numbers of edges for the walls to join.
TEST_F(CliSimplified, SimplifiedSolidPassesAdmeshChecks) {
#if defined(_WIN32)
  GTEST_SKIP() << "admesh runs natively";
#else
  // The shell's "command -v" succeeds only if admesh is on the path; without it the test is
  // skipped, not failed.
  if (std::system("command -v admesh >/dev/null 2>&1") != 0) GTEST_SKIP() << "admesh not installed";
  for (const char* e : {"0.3", "0.05", "0.001"}) {
    SCOPED_TRACE(e);
    const CliRun run = Run({"build", "--type", "plane", "--max-error", e, "--solid", "0.25",
                            In("relief.bmp"), "-o", In("solid.stl")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string text = RunAdmesh((dir_ / "solid.stl").string());
    ASSERT_NE(text, "") << "admesh did not run";
    const auto field = [&](const std::string& label) { return AdmeshField(text, label); };
    EXPECT_EQ(field("Degenerate facets"), "0") << text;
    // admesh prints this count twice, before and after its own repairs, so both must be zero.
    EXPECT_EQ(field("Total disconnected facets"), "0 0") << text;
    EXPECT_EQ(field("Number of parts"), "1") << text;
    // admesh mends what it finds, so a count other than 0 here or below means the file as written
    // needed mending.
    EXPECT_EQ(field("Edges fixed"), "0") << text;
    EXPECT_EQ(field("Facets reversed"), "0") << text;
    EXPECT_EQ(field("Backwards edges"), "0") << text;
    EXPECT_EQ(field("Normals fixed"), "0") << text;
    // The walls and bottom on top of the surface's own triangles.
    const Report r = Parse(run.out);
    // faces counts the whole solid, while triangles counts only the simplified surface.
    EXPECT_GT(r.faces, r.triangles);
  }
#endif
}

// Each row is one bad option on an otherwise good command line, so the refusal can only come from
// that option.
TEST_F(CliSimplified, BadValuesAreRefusedAndNothingIsWritten) {
  struct Row {
    std::vector<std::string> options;
    // 2 is for a value that is missing or out of range, 1 for a valid count that is too small for
    // the shape, such as 1 triangle for a plane or 8 for a cylinder.
    int exitCode;
    // Any part of the error text; the first row for a kind of value holds the full sentence, later
    // ones just the value quoted back.
    const char* message;
  } const rows[] = {
      {{"--type", "plane", "--max-error", "0"},
       2,
       "--max-error takes a fraction of the height range between 0 and 1, not '0'"},
      {{"--type", "plane", "--max-error", "1.5"}, 2, "not '1.5'"},
      {{"--type", "plane", "--max-error", "abc"}, 2, "not 'abc'"},
      {{"--type", "plane", "--max-triangles", "0"},
       2,
       "--max-triangles takes a whole number from 1 to 2147483647, not '0'"},
      {{"--type", "plane", "--max-triangles", "-3"}, 2, "not '-3'"},
      {{"--type", "plane", "--max-triangles", "2.5"}, 2, "not '2.5'"},
      {{"--type", "plane", "--max-triangles"}, 2, "--max-triangles needs a value"},
      {{"--type", "cylinder", "--max-triangles", "8"}, 1, "more than --max-triangles 8"},
      {{"--type", "plane", "--max-triangles", "1"}, 1, "more than --max-triangles 1"},
      {{"--type", "plane", "--max-error", "0.01", "--threads", "0"},
       2,
       "--threads takes a whole number from 1 to 1024, not '0'"},
      {{"--type", "plane", "--max-error", "0.01", "--threads", "1025"}, 2, "not '1025'"},
      {{"--type", "sphere", "--threads", "-2"}, 2, "not '-2'"},
      {{"--type", "plane", "--threads", "two"}, 2, "not 'two'"},
      {{"--type", "plane", "--threads"}, 2, "--threads needs a value"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    std::vector<std::string> args = {"build", In("relief.bmp"), "-o", In("refused.obj")};
    // The options go last, so in the rows without a value the option's name ends the command line
    // and nothing after it can be taken as its value.
    args.insert(args.end(), row.options.begin(), row.options.end());
    const CliRun run = Run(args);
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    // The directory was emptied before the test, so this file could only come from a row that was
    // not refused.
    EXPECT_FALSE(fs::exists(dir_ / "refused.obj"));
  }
}

// Compares whole files, so the order of vertices and triangles has to be independent of the thread
// count, not just the shape.
TEST_F(CliSimplified, AnyThreadCountWritesTheSameBytes) {
  WriteBytes(dir_ / "wide.bmp", Bmp24(700, 300, [](int32_t c, int32_t r) {
               // Slopes that wrap at 256, with a further step of 17 or more between blocks of 40
               // by 30 pixels, spread cliffs over the whole picture. Its 210000 pixels give the
               // threads far more to share than the 704 of relief.bmp.
               const uint8_t level = uint8_t((c * 3 + r * 5 + (c / 40) * (r / 30) * 17) % 256);
               return Rgba{level, level, level, 255};
             }));
  for (const char* type : {"plane", "cylinder", "sphere"}) {
    for (const char* format : {"stl", "ply"}) {
      SCOPED_TRACE(std::string(type) + " ." + format);
      // Holds the bytes of the single-thread run, and starts empty again for each type and format.
      std::string first;
      for (const char* threads : {"1", "3", "8"}) {
        const std::string out = std::string("threads.") + format;
        const CliRun run = Run({"build", "--type", type, "--max-error", "0.02", "--threads",
                                threads, In("wide.bmp"), "-o", In(out.c_str())});
        // The output name is reused, so a failed run must stop here, before the previous run's
        // file is read as its result.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string bytes = ReadText(dir_ / out);
        // An empty file would also leave `first` empty and let the next run become the reference.
        ASSERT_FALSE(bytes.empty());
        // The later comparison is a plain true or false, so a mismatch prints the thread count and
        // not two whole files.
        if (first.empty())
          first = bytes;
        else
          EXPECT_TRUE(bytes == first) << threads << " threads";
      }
    }
  }
}

}  // namespace
