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
  GDALAllRegister();
  GDALDatasetH dataset =
      GDALCreate(GDALGetDriverByName("GTiff"), path.string().c_str(), 4, 3, 1, GDT_Int16, nullptr);
  ASSERT_NE(dataset, nullptr);
  double gt[6] = {500000, 30, 0, 5000000, 0, -30};
  GDALSetGeoTransform(dataset, gt);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 32633);
  GDALSetSpatialRef(dataset, srs);
  OSRDestroySpatialReference(srs);
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  GDALSetRasterNoDataValue(band, -32768);
  int16_t values[12] = {-32768, 12, 40, 7, -5, 300, 301, 302, 1000, -32768, 999, 3};
  ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 4, 3, values, 4, 3, GDT_Int16, 0, 0), CE_None);
  GDALClose(dataset);
}

TEST(CliRaster, InspectPrintsTheRastersLinesFromAFileAndFromStandardInput) {
  const fs::path dir = TestDirectory("cli-raster");
  WriteUtmTile(dir / "tile.tif");
  const std::string expected =
      "format elevation raster\n"
      "format: GTiff\n"
      "size: 4 x 3\n"
      "type: Int16\n"
      "bands: 1\n"
      "CRS: WGS 84 / UTM zone 33N\n"
      "pixel size: 30 x 30 metre (30.000 m x 30.000 m)\n"
      "value range: -5 to 1000\n"
      "no-data value: -32768\n"
      "no-data pixels: 2\n";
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
