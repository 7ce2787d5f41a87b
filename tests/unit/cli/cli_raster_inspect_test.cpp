// tellumorph inspect on an elevation raster, from a file and from standard input: its lines
// exactly, and a damaged raster's one line; natively, where GDAL reads them.
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/cli_runner.h"
#include "tests/support/geotiff_fixture.h"

namespace fs = std::filesystem;

namespace {

// The tool with `arguments`, standard input from the file `input` of `directory`.
CliRun RunWithInput(const std::string& arguments, const std::string& input, const fs::path& dir) {
  const fs::path out = dir / "piped-stdout.txt", err = dir / "piped-stderr.txt";
  const std::string command =
      "cd '" + dir.string() + "' && '" TELLUMORPH_BINARY_DIR "/bin/tellumorph' " + arguments +
      " < '" + input + "' > '" + out.string() + "' 2> '" + err.string() + "'";
  const int status = std::system(command.c_str());
  CliRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadText(out);
  run.err = ReadText(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

// A 4 by 3 Int16 GeoTIFF in UTM zone 33N, 30 m pixels, -32768 its no-data value in two pixels.
void WriteUtmTile(const fs::path& path) {
  GeoTiffSpec spec;
  spec.width = 4;
  spec.rows = 3;
  spec.noData = -32768;
  spec.values = {-32768, 12, 40, 7, -5, 300, 301, 302, 1000, -32768, 999, 3};
  ASSERT_EQ(WriteGeoTiff(path, spec), "");
}

TEST(CliRaster, InspectPrintsTheRastersLinesFromAFileAndFromStandardInput) {
  const fs::path dir = TestDirectory("cli-raster");
  WriteUtmTile(dir / "tile.tif");
  // The counts are a 4 by 3 picture's, as inspect prints them for a BMP of that size.
  WriteBytes(dir / "same-size.bmp", Bmp24(4, 3, [](int32_t, int32_t) {
               return Rgba{1, 2, 3, 255};
             }));
  const CliRun bmp = RunTellumorph({"inspect", "same-size.bmp"}, dir);
  ASSERT_EQ(bmp.exitCode, 0) << bmp.err;
  const std::string counts = bmp.out.substr(bmp.out.find('\n') + 1);
  ASSERT_EQ(counts.rfind("plane verts:", 0), 0u) << bmp.out;
  fs::remove(dir / "same-size.bmp");
  const std::string expected =
      "format GTiff (elevation raster)\n"
      "size 4 3\n"
      "type Int16\n"
      "bands 1\n"
      "crs WGS 84 / UTM zone 33N\n"
      "pixel-size 30 x 30 metre (30.000 m x 30.000 m)\n"
      "values -5 1000\n"
      "no-data -32768 (2 pixels)\n" +
      counts;
  const CliRun file = RunTellumorph({"inspect", "tile.tif"}, dir);
  EXPECT_EQ(file.exitCode, 0) << file.err;
  EXPECT_EQ(file.out, expected);
  EXPECT_EQ(file.err, "");
  const CliRun piped = RunWithInput("inspect -", "tile.tif", dir);
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out, expected);
  // Nothing is written beside the file.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"tile.tif"});
}

TEST(CliRaster, DamagedRasterGivesOneLineAndExitOne) {
  const fs::path dir = TestDirectory("cli-raster-damaged");
  WriteUtmTile(dir / "tile.tif");
  std::ifstream in(dir / "tile.tif", std::ios::binary);
  std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  const struct {
    const char* label;
    size_t length;
  } cases[] = {{"header only", 8}, {"pixels cut", bytes.size() - 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteBytes(dir / "cut.tif",
               std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(c.length)));
    for (const bool piped : {false, true}) {
      SCOPED_TRACE(piped ? "standard input" : "file");
      const CliRun run = piped ? RunWithInput("inspect -", "cut.tif", dir)
                               : RunTellumorph({"inspect", "cut.tif"}, dir);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.out, "");
      const std::string name = piped ? "-" : "cut.tif";
      EXPECT_EQ(run.err.rfind("tellumorph: cannot read '" + name + "': ", 0), 0u) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
  }
}

}  // namespace

namespace {

TEST(CliRaster, BuildFromStandardInputGivesTheFilesOwnMesh) {
  const fs::path dir = TestDirectory("cli-raster-piped-build");
  WriteUtmTile(dir / "tile.tif");
  for (const char* options : {"--true-scale", "--true-scale --max-error 1", "--height 2"}) {
    SCOPED_TRACE(options);
    const std::string args = std::string("build --quiet --type plane ") + options;
    const CliRun fromFile = RunWithInput(args + " tile.tif -o file.ply", "tile.tif", dir);
    const CliRun piped = RunWithInput(args + " - -o piped.ply", "tile.tif", dir);
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    // A pipe given by name is read as standard input is: once, from its bytes.
    fs::remove(dir / "fifo");
    const std::string named =
        "cd '" + dir.string() + "' && mkfifo fifo && (cat tile.tif > fifo &) && '" +
        TELLUMORPH_BINARY_DIR "/bin/tellumorph' " + args + " fifo -o named.ply >/dev/null 2>&1";
    EXPECT_EQ(std::system(named.c_str()), 0);
    fs::remove(dir / "fifo");
    std::ifstream a(dir / "file.ply", std::ios::binary), b(dir / "piped.ply", std::ios::binary),
        c(dir / "named.ply", std::ios::binary);
    const std::string fileBytes(std::istreambuf_iterator<char>(a), {});
    const std::string pipedBytes(std::istreambuf_iterator<char>(b), {});
    const std::string namedBytes(std::istreambuf_iterator<char>(c), {});
    EXPECT_FALSE(fileBytes.empty());
    EXPECT_EQ(fileBytes, pipedBytes);
    EXPECT_EQ(fileBytes, namedBytes);
  }
}

}  // namespace
