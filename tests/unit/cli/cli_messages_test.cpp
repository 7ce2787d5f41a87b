// tellumorph build's messages as a user meets them, in either tree: each line names the file or the
// option, gives the reason, and states a limit with its number and a way out; a tessellation that
// runs out of memory is a failure, never a mesh of quads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/build_options.h"
#include "cli/build_size.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/cli_runner.h"
#include "tests/support/mesh_readers.h"

namespace fs = std::filesystem;

namespace {

Rgba Ramp(int32_t c, int32_t r) {
  const uint8_t g = uint8_t((13 * c + 7 * r) % 256);
  return Rgba{g, g, g, 255};
}

TEST(CliMessages, EachLineNamesTheFileOrOptionAndTheReason) {
  const fs::path dir = TestDirectory("cli_messages");
  WriteBytes(dir / "ramp.bmp", Bmp24(6, 5, Ramp));
  fs::create_directory(dir / "pics");
  fs::create_directory(dir / "models");
  // A 3 by 3 BMP whose header claims another size: only the header is read before the refusal.
  const auto claiming = [](uint32_t width, uint32_t rows) {
    std::vector<uint8_t> bmp = Bmp24(3, 3, Ramp);
    bmptest::PutLE32(bmp, 18, width);
    bmptest::PutLE32(bmp, 22, rows);
    return bmp;
  };
  WriteBytes(dir / "claims.bmp", claiming(2147483647, 2147483647));
  WriteBytes(dir / "wide.bmp", claiming(50000, 50000));
#if !defined(_WIN32)
  std::vector<uint8_t> cut = Jpeg(16, 16, Ramp, false, 90);
  cut.resize(40);  // past the markers' start, before the frame header
  WriteBytes(dir / "cut.jpg", cut);
#endif
  const std::string usage = "\n" + BuildUsageLine();
  struct Row {
    const char* label;
    std::vector<std::string> args;  // after "build"
    int exitCode;
    std::string err;  // the whole of stderr, without its last newline
  } rows[] = {
    {"a missing picture",
     {"--type", "plane", "x.png", "-o", "out.ply"},
     1,
     "tellumorph: cannot read 'x.png': No such file or directory"},
    {"a folder as the picture",
     {"--type", "plane", "pics", "-o", "out.ply"},
     1,
     "tellumorph: cannot read 'pics': it is a folder"},
    {"a folder as the output",
     {"--type", "plane", "ramp.bmp", "-o", "models"},
     1,
     "tellumorph: cannot write models: it is a folder"},
    {"a height past a float",
     {"--type", "plane", "--height", "1e39", "ramp.bmp", "-o", "out.ply"},
     2,
     "tellumorph: --height takes a positive number H below 1e9, not '1e39'" + usage},
    {"a size at the top",
     {"--type", "sphere", "--size", "1e9", "ramp.bmp", "-o", "out.ply"},
     2,
     "tellumorph: --size takes a positive number L below 1e9, not '1e9'" + usage},
    {"a solid of nothing",
     {"--type", "plane", "--solid", "0", "ramp.bmp", "-o", "out.ply"},
     2,
     "tellumorph: --solid takes a positive BASE below 1e9, not '0'"},
    {"a relief past 1",
     {"--type", "cylinder", "--relief", "1.5", "ramp.bmp", "-o", "out.ply"},
     2,
     "tellumorph: --relief takes a number D with 0 < D <= 1, not '1.5'" + usage},
    {"a size whose triangles vanish in float",
     {"--type", "plane", "--size", "1e-30", "ramp.bmp", "-o", "out.stl"},
     2,
     "tellumorph: --size 1e-30 is too small for this picture: some of its triangles have no "
     "area in 32-bit floats (take a larger --size)"},
    {"a claimed picture whose tessellated count passes 64 signed bits",
     {"--type", "plane", "--tessellate", "claims.bmp", "-o", "out.ply"},
     1,
     "tellumorph: a 2147483647 x 2147483647 picture gives a plane of 9223372019674906634 "
     "vertices and 18446744039349813264 faces, more than the host can number (2147483647 at "
     "most): use a smaller picture"},
    {"a picture too large to simplify, from its header",
     {"--type", "plane", "--max-error", "0.01", "wide.bmp", "-o", "out.ply"},
     1,
     "tellumorph: a 50000 x 50000 picture is too large to simplify (at most about 46339 x 46339 "
     "pixels): use a smaller picture"},
#if !defined(_WIN32)
    {"a JPEG cut before its size",
     {"--type", "plane", "cut.jpg", "-o", "out.ply"},
     1,
     "tellumorph: cannot read ./cut.jpg: the file is truncated before the JPEG's size"},
#endif
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::string> args = {"build"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const CliRun run = RunTellumorph(args, dir);
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_EQ(run.err, row.err + "\n");
    EXPECT_EQ(run.out, "");
    for (const char* output : {"out.ply", "out.stl"}) EXPECT_FALSE(fs::exists(dir / output));
  }
}

TEST(CliMessages, GlbPastItsLimitIsRefusedWithTheBytesAndAWayOut) {
  struct Row {
    const char* label;
    std::string output;
    uint64_t vertices, faces, corners, triangles;
    std::string refusal;
  } rows[] = {
      {"a small glb", "a.glb", 1000, 998, 3992, 1996, ""},
      // 24 bytes a vertex and 12 a triangle: 120 M vertices and 240 M triangles pass 4 GiB.
      {"a glb past 4 GiB", "big.glb", 120000000, 120000000, 480000000, 240000000,
       "tellumorph: cannot write big.glb: .glb holds at most 4 GiB; this mesh needs 5.4 GiB: "
       "write .ply, or use --max-error"},
      {"the same mesh as PLY", "big.ply", 120000000, 120000000, 480000000, 240000000, ""},
      {"the extension in any case", "BIG.GLB", 120000000, 120000000, 480000000, 240000000,
       "tellumorph: cannot write BIG.GLB: .glb holds at most 4 GiB; this mesh needs 5.4 GiB: "
       "write .ply, or use --max-error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(CheckGlbSize(row.output, row.vertices, row.faces, row.corners, row.triangles),
              row.refusal);
  }
}

// A header claiming 7000 x 7000 pixels: the .glb limit is known from the counts alone, and the
// refusal comes before anything is built.
TEST(CliMessages, GlbPastItsLimitIsRefusedFromThePicturesHeader) {
  const fs::path dir = TestDirectory("cli_messages_glb");
  std::vector<uint8_t> bmp = Bmp24(3, 3, Ramp);
  bmptest::PutLE32(bmp, 18, 7000);
  bmptest::PutLE32(bmp, 22, 7000);
  WriteBytes(dir / "claims.bmp", bmp);
  const BuildShape shape = {0, 0, false, MeshFormat::kGlb, 7000, 7000, false};
  if (EstimateBuild(shape).peakBytes > AvailableMemory().bytes) {
    std::printf("skipped: this machine refuses the build for its memory first\n");
    return;
  }
  // Natively the address space is held far below what the build would take: only a refusal made
  // before the build can then name the .glb limit. (Sanitizers need more address space.)
#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
  const std::string limit = "ulimit -v 1000000 && ";
#else
  const std::string limit;
#endif
  const CliRun run = RunTellumorph(
      {"build", "--type", "plane", "--extension-mesh", "claims.bmp", "-o", "big.glb"}, dir, limit);
  EXPECT_EQ(run.exitCode, 1);
  // The extension's two-sided plane: 97972004 vertices of 24 bytes (no texture coordinates) and
  // 195944004 triangles of 12. (The default one sheet of half the faces would fit.)
  EXPECT_EQ(run.err,
            "tellumorph: cannot write big.glb: .glb holds at most 4 GiB; this mesh needs 4.4 GiB: "
            "write .ply, or use --max-error\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(dir / "big.glb"));
}

TEST(CliMessages, DecodedPictureWhosePixelsPassTwoGiBIsRefusedWithTheBytes) {
  struct Row {
    const char* label;
    bool decoded;
    int64_t width, rows;
    std::string refusal;
  } rows[] = {
      {"a PNG just under", true, 26754, 26754, ""},  // 80264 bytes a row, 2147383056 in all
      {"a PNG just over", true, 26755, 26755,
       "tellumorph: a 26755 x 26755 picture takes 2.0 GiB of pixels; a picture's pixels must fit "
       "in 2 GiB: use a smaller picture"},
      {"a wide one", true, 30000, 30000,
       "tellumorph: a 30000 x 30000 picture takes 2.5 GiB of pixels; a picture's pixels must fit "
       "in 2 GiB: use a smaller picture"},
      {"a BMP: its reader's own refusal", false, 30000, 30000, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(CheckDecodedBlock(row.decoded, row.width, row.rows), row.refusal);
  }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// Under address-space limits from plenty down to too little, a tessellated build either writes
// every face as a triangle or fails with one line that says what memory was missing; just below the
// limit it builds at, it is the tessellation that fails, and it says so with the triangles it
// needed. (Sanitizers need more address space than any limit here.)
TEST(CliMessages, TessellationOutOfMemoryIsAFailureThatSaysSo) {
  const fs::path dir = TestDirectory("cli_messages_memory");
  WriteBytes(dir / "square.bmp", Bmp24(512, 512, Ramp));
  const std::vector<std::string> args = {
      "build",   "--type",     "plane", "--tessellate", "--extension-mesh",
      "--quiet", "square.bmp", "-o",    "out.ply"};
  // The extension's plane, all of it written: its 2 * 511 * 511 quads, each fanned into two
  // triangles.
  const std::string tessellation =
      "tellumorph: cannot tessellate: not enough memory for 1044484 triangles";
  const std::string host =
      "tellumorph: not enough memory for the host's plane of 522244 vertices and 522242 faces";
  enum class Outcome { kBuilt, kTessellation, kOther };
  // One run under the limit, checked whatever it gives.
  const auto run = [&](int limitMiB) {
    SCOPED_TRACE(std::to_string(limitMiB) + " MiB");
    const CliRun r = RunTellumorph(
        args, dir,
        // One malloc arena: the limit then follows the data, not the threads.
        "export MALLOC_ARENA_MAX=1 && ulimit -v " + std::to_string(limitMiB * 1024) + " && ");
    if (r.exitCode == 0) {
      MeshFile mesh;
      EXPECT_EQ(ReadMeshFile(ReadText(dir / "out.ply"), ".ply", &mesh), "");
      EXPECT_EQ(mesh.faces.size(), 1044484u);
      size_t triangles = 0;
      for (const std::vector<uint32_t>& face : mesh.faces) triangles += face.size() == 3 ? 1 : 0;
      EXPECT_EQ(triangles, mesh.faces.size());
      fs::remove(dir / "out.ply");
      return Outcome::kBuilt;
    }
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir / "out.ply"));
    const std::string line = r.err.substr(0, r.err.size() - 1);
    // Less still, and the host's create, the reading or the writing runs out: each says memory.
    EXPECT_TRUE(line == tessellation || line == host ||
                line == "tellumorph: cannot write out.ply: Cannot allocate memory" ||
                line.find("memory") != std::string::npos)
        << line;
    return line == tessellation ? Outcome::kTessellation : Outcome::kOther;
  };
  // The least limit it builds at, to 2 MiB, and then the limits just below it.
  int fails = 8, builds = 1024;
  ASSERT_EQ(run(builds), Outcome::kBuilt);
  while (builds - fails > 2) {
    const int middle = (fails + builds) / 2;
    (run(middle) == Outcome::kBuilt ? builds : fails) = middle;
  }
  bool tessellationFailed = false;
  for (int limitMiB = builds - 2; limitMiB >= 8 && !tessellationFailed; limitMiB -= 2)
    tessellationFailed = run(limitMiB) == Outcome::kTessellation;
  EXPECT_TRUE(tessellationFailed) << "no limit below " << builds << " MiB failed in tessellation";
}
#endif

}  // namespace
