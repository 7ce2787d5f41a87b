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
  GeoTiffRaster tiff;
  tiff.width = 4;
  tiff.rows = 3;
  tiff.noData = -32768;
  tiff.values = {-32768, 12, 40, 7, -5, 300, 301, 302, 1000, -32768, 999, 3};
  ASSERT_EQ(WriteGeoTiff(path, tiff), "");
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

namespace {

// A damaged 7 x 5 GeoTIFF, from the fuzzer, whose keys name a unit PROJ does not know: PROJ printed
// its own line on stderr before the tool's.
const uint8_t kUnknownUnit[] = {
    0x49, 0x49, 0x2a, 0x00, 0x08, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x01, 0x03, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x01, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00,
    0x00, 0x00, 0x02, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x03, 0x01,
    0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x11, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x7b, 0x81,
    0x00, 0x00, 0x15, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x16, 0x00, 0x00, 0x03,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x17, 0x01, 0x04, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x46, 0x37, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x53, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0e, 0x83,
    0x0c, 0x00, 0x03, 0x00, 0x00, 0x00, 0xce, 0x00, 0x00, 0x00, 0x76, 0x84, 0x0c, 0x00, 0x06, 0x00,
    0x00, 0x00, 0xe6, 0x00, 0x00, 0x00, 0xaf, 0x87, 0x03, 0x00, 0x20, 0x00, 0x00, 0x00, 0x16, 0x01,
    0x00, 0x00, 0xb1, 0x87, 0x02, 0x00, 0x1e, 0x00, 0x00, 0x00, 0x56, 0x01, 0x00, 0x00, 0x81, 0xa4,
    0x02, 0x00, 0x07, 0x00, 0x00, 0x00, 0x74, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x3e, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3e, 0x40, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x80, 0x84, 0x1e, 0x01, 0x00, 0x00, 0x00, 0x00, 0xd0, 0x12, 0x53, 0x41, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x04,
    0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x14, 0x00, 0x00, 0x01, 0x00, 0x01, 0xff, 0x05, 0x04,
    0xb1, 0x87, 0x16, 0x00, 0x00, 0x00, 0x01, 0x08, 0xb1, 0x87, 0x07, 0x00, 0x16, 0x00, 0x06, 0x08,
    0x00, 0x00, 0x01, 0x00, 0x8e, 0x22, 0xf8, 0x0c, 0x00, 0x00, 0x01, 0x00, 0x79, 0x7f, 0x04, 0x0c,
    0x00, 0x00, 0x01, 0x00, 0x29, 0x23, 0x57, 0x47, 0x53, 0x20, 0x33, 0x38, 0x20, 0x2f, 0x20, 0x55,
    0x54, 0x4d, 0x20, 0x7a, 0x6f, 0x6e, 0x65, 0x20, 0x33, 0x33, 0x4e, 0x7c, 0x7c, 0x00, 0x2d, 0x33,
    0x32, 0x37, 0x36, 0x38, 0x00, 0x24, 0x74, 0x00, 0xc4, 0x00, 0x00, 0x80, 0x63, 0x01, 0xb3, 0x01,
    0x55, 0x04, 0xa5, 0x04, 0xf5, 0x04, 0x45, 0x05, 0x94, 0x05, 0xe4, 0x05, 0x34, 0x06,
};

TEST(CliRaster, ADamagedRasterWithAnUnknownUnitStillGivesOneLine) {
  const fs::path dir = TestDirectory("cli-raster-unknown-unit");
  WriteBytes(dir / "unit.tif",
             std::vector<uint8_t>(std::begin(kUnknownUnit), std::end(kUnknownUnit)));
  for (const char* command : {"inspect", "build"}) {
    SCOPED_TRACE(command);
    const std::vector<std::string> args =
        std::string(command) == "inspect"
            ? std::vector<std::string>{"inspect", "unit.tif"}
            : std::vector<std::string>{"build",    "--quiet", "--type",  "plane",
                                       "unit.tif", "-o",      "unit.ply"};
    const CliRun run = RunTellumorph(args, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("tellumorph: cannot read 'unit.tif': ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_FALSE(fs::exists(dir / "unit.ply"));
  }
}

}  // namespace
