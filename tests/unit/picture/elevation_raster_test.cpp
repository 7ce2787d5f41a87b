// Elevation rasters read through GDAL from small rasters GDAL writes here: every height type bit
// for bit, the pixel order, no-data, the ground spacing per CRS, damaged and hostile files, the
// formats that are not rasters, and the other drivers' files.
#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "picture/elevation_raster.h"
#include "tests/support/cli_runner.h"
#include "tests/support/geotiff_fixture.h"

namespace fs = std::filesystem;

namespace {

using TiffRaster = GeoTiffRaster;

void WriteRaster(const fs::path& path, const TiffRaster& tiff) {
  ASSERT_EQ(WriteGeoTiff(path, tiff), "");
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::set<std::string> FilesIn(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void ExpectRefused(bool ok, const ElevationRaster& raster, const std::string& message,
                   const std::string& name) {
  EXPECT_FALSE(ok);
  EXPECT_EQ(message.rfind("tellumorph: cannot read '" + name + "': ", 0), 0u) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  EXPECT_GT(message.size(), ("tellumorph: cannot read '" + name + "': ").size()) << message;
  EXPECT_TRUE(raster.values.empty());
  EXPECT_EQ(raster.width, 0);
  EXPECT_EQ(raster.rows, 0);
}

class ElevationRasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ReadsElevationRasters()) GTEST_SKIP() << "this build reads no elevation raster";
    dir_ = TestDirectory("elevation");
  }
  fs::path dir_;
};

TEST_F(ElevationRasterTest, EveryTypeGivesTheFloatOfItsStoredValueInTheRastersOrder) {
  // Each type's value is one only that type holds; the float it becomes is the nearest float of
  // the stored value, which is what a read in float from the start would not always give.
  const struct {
    const char* label;
    GDALDataType type;
    double special;
  } cases[] = {
      {"Int16", GDT_Int16, -32767},          {"UInt16", GDT_UInt16, 65535},
      {"Int32", GDT_Int32, 16777217},        {"Float32", GDT_Float32, double(1234.5677f)},
      {"Float64", GDT_Float64, 0.1 + 1e-12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TiffRaster tiff;
    tiff.type = c.type;
    tiff.width = 4;
    tiff.rows = 3;
    for (int r = 0; r < tiff.rows; ++r) {
      for (int col = 0; col < tiff.width; ++col) tiff.values.push_back(100 * r + col);
    }
    tiff.values[1 * 4 + 2] = c.special;  // row 1 from the top, column 2 from the left
    const fs::path path = dir_ / (std::string(c.label) + ".tif");
    WriteRaster(path, tiff);
    ElevationRaster raster;
    std::string message;
    ASSERT_TRUE(ReadElevationRaster(path.string(), "t.tif", &raster, &message)) << message;
    EXPECT_EQ(raster.dataType, c.label);
    EXPECT_EQ(raster.driver, "GTiff");
    EXPECT_EQ(raster.bands, 1);
    ASSERT_EQ(raster.width, 4);
    ASSERT_EQ(raster.rows, 3);
    ASSERT_EQ(raster.values.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
      EXPECT_EQ(Bits(raster.values[i]), Bits(float(tiff.values[i]))) << "pixel " << i;
    }
    EXPECT_EQ(raster.noDataPixels, 0u);
    EXPECT_EQ(raster.low, std::min(0.0, double(float(c.special))));
    EXPECT_EQ(raster.high, std::max(203.0, double(float(c.special))));
  }
}

TEST_F(ElevationRasterTest, NoDataAndNanBecomeNanAndAreLeftOutOfTheRange) {
  const double nan = std::nan("");
  const struct {
    const char* label;
    GDALDataType type;
    std::optional<double> noData;
    std::vector<double> values;
    uint64_t noDataPixels;
    double low, high;
  } cases[] = {
      {"int16 -32768", GDT_Int16, -32768, {-32768, 5, 7, -32768, -3, 9}, 2, -3, 9},
      {"float32 NaN and -9999", GDT_Float32, -9999, {nan, 2.5, -9999, 4, -1, 8}, 2, -1, 8},
      {"float32 NaN, no no-data value", GDT_Float32, std::nullopt, {1, nan, 3, 4, 5, nan}, 2, 1, 5},
      {"float64 NaN as the no-data value", GDT_Float64, nan, {nan, 1, 2, 3, 4, nan}, 2, 1, 4},
      {"nothing valid", GDT_Int16, 0, {0, 0, 0, 0, 0, 0}, 6, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TiffRaster tiff;
    tiff.type = c.type;
    tiff.noData = c.noData;
    tiff.values = c.values;
    const fs::path path = dir_ / "nodata.tif";
    fs::remove(path);
    WriteRaster(path, tiff);
    ElevationRaster raster;
    std::string message;
    ASSERT_TRUE(ReadElevationRaster(path.string(), "n.tif", &raster, &message)) << message;
    EXPECT_EQ(raster.hasNoData, c.noData.has_value());
    EXPECT_EQ(raster.noDataPixels, c.noDataPixels);
    for (size_t i = 0; i < c.values.size(); ++i) {
      const bool missing = std::isnan(c.values[i]) || (c.noData && c.values[i] == *c.noData);
      EXPECT_EQ(std::isnan(raster.values[i]), missing) << "pixel " << i;
    }
    EXPECT_EQ(raster.low, c.low);
    EXPECT_EQ(raster.high, c.high);
  }
}

// The ground spacing a geographic CRS gives at `latitude` on WGS 84, from the radii of curvature.
void Wgs84Spacing(double latitudeDegrees, double stepDegrees, double* x, double* y) {
  const double a = 6378137, f = 1 / 298.257223563, e2 = f * (2 - f);
  const double pi = std::acos(-1.0);
  const double phi = latitudeDegrees * pi / 180, step = stepDegrees * pi / 180;
  const double w = 1 - e2 * std::sin(phi) * std::sin(phi);
  *y = a * (1 - e2) / std::pow(w, 1.5) * step;
  *x = a / std::sqrt(w) * std::cos(phi) * step;
}

TEST_F(ElevationRasterTest, SpacingIsTheGroundDistanceInMetresPerCrs) {
  const double arcSecond = 1.0 / 3600;
  double geoX = 0, geoY = 0;
  Wgs84Spacing(45, arcSecond, &geoX, &geoY);
  const double usFoot = 1200.0 / 3937;
  const struct {
    const char* label;
    int epsg;
    double gt[6];
    double x, y;  // metres
    bool geographic;
    const char* crs;
  } cases[] = {
      {"UTM 33N, 30 m",
       32633,
       {500000, 30, 0, 5000000, 0, -30},
       30,
       30,
       false,
       "WGS 84 / UTM zone 33N"},
      {"California zone 3, 10 US feet by 20",
       2227,
       {6000000, 10, 0, 2000000, 0, -20},
       10 * usFoot,
       20 * usFoot,
       false,
       "NAD83 / California zone 3 (ftUS)"},
      // Two rows by three columns centred on latitude 45: the centre is one row below the top.
      {"WGS 84, one arc-second at 45 N",
       4326,
       {6, arcSecond, 0, 45 + arcSecond, 0, -arcSecond},
       geoX,
       geoY,
       true,
       "WGS 84"},
      {"UTM 33N rotated, steps 30 m",
       32633,
       {500000, 18, 24, 5000000, 24, -18},
       30,
       30,
       false,
       "WGS 84 / UTM zone 33N"},
      {"no CRS", 0, {0, 30, 0, 0, 0, -30}, 0, 0, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TiffRaster tiff;
    tiff.epsg = c.epsg;
    std::memcpy(tiff.geoTransform, c.gt, sizeof c.gt);
    tiff.values = {1, 2, 3, 4, 5, 6};
    const fs::path path = dir_ / "crs.tif";
    fs::remove(path);
    WriteRaster(path, tiff);
    ElevationRaster raster;
    std::string message;
    ASSERT_TRUE(ReadElevationRaster(path.string(), "c.tif", &raster, &message)) << message;
    EXPECT_EQ(raster.crsName, c.crs);
    EXPECT_EQ(raster.geographic, c.geographic);
    EXPECT_TRUE(raster.hasGeoTransform);
    EXPECT_NEAR(raster.spacingX, c.x, c.x * 1e-3 + 1e-9);
    EXPECT_NEAR(raster.spacingY, c.y, c.y * 1e-3 + 1e-9);
    if (c.geographic) {
      EXPECT_LT(raster.spacingX, raster.spacingY);
    }
  }
}

// A GeoTIFF cut short, a TIFF header declaring a huge size, and garbage behind a TIFF signature:
// each refused with one line, never read past its end.
// A little-endian TIFF of one IFD and nothing else: an uncompressed grey image of `width` by `rows`
// pixels, `bits` per sample and `samples` per pixel, in strips of `rowsPerStrip` rows whose first
// strip would lie at offset 200 and take `stripBytes`.
std::vector<uint8_t> TiffHeader(uint32_t width, uint32_t rows, uint32_t bits, uint32_t samples,
                                uint32_t rowsPerStrip, uint32_t stripBytes) {
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put16 = [&](uint32_t v) {
    tiff.push_back(uint8_t(v));
    tiff.push_back(uint8_t(v >> 8));
  };
  const auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) tiff.push_back(uint8_t(v >> (8 * i)));
  };
  const auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    put16(tag);
    put16(type);
    put32(1);
    if (type == 3) {
      put16(value);
      put16(0);
    } else {
      put32(value);
    }
  };
  put16(9);
  entry(256, 4, width);
  entry(257, 4, rows);
  entry(258, 3, bits);     // bits per sample
  entry(259, 3, 1);        // no compression
  entry(262, 3, 1);        // black is zero
  entry(273, 4, 200);      // strip offset
  entry(277, 3, samples);  // samples per pixel
  entry(278, 4, rowsPerStrip);
  entry(279, 4, stripBytes);
  put32(0);
  return tiff;
}

TEST_F(ElevationRasterTest, DamagedAndHostileFilesAreRefusedWithOneLine) {
  TiffRaster tiff;
  tiff.width = 64;
  tiff.rows = 64;
  tiff.values.resize(64 * 64);
  for (size_t i = 0; i < tiff.values.size(); ++i) tiff.values[i] = double(i % 1000);
  const fs::path whole = dir_ / "whole.tif";
  WriteRaster(whole, tiff);
  const std::vector<uint8_t> bytes = ReadAll(whole);
  ASSERT_GT(bytes.size(), 64u * 64u * 2u);
  for (size_t length : {size_t(0), size_t(4), size_t(8), size_t(100), size_t(1000),
                        bytes.size() / 2, bytes.size() - 100, bytes.size() - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(length));
    WriteBytes(dir_ / "cut.tif", cut);
    ElevationRaster raster;
    std::string message;
    ExpectRefused(ReadElevationRaster((dir_ / "cut.tif").string(), "cut.tif", &raster, &message),
                  raster, message, "cut.tif");
    ExpectRefused(ReadElevationRasterBytes(cut.data(), cut.size(), "-", &raster, &message), raster,
                  message, "-");
  }

  // 1,000,000 by 1,000,000 16-bit pixels in one strip that is not there.
  const std::vector<uint8_t> huge = TiffHeader(1000000, 1000000, 16, 1, 1000000, 2000000);
  // 17510 by 5 32-bit pixels of 26112 samples each, interleaved: band 1 is small, but a block of
  // it holds every other band's samples too, 1.8 GB of them.
  const std::vector<uint8_t> interleaved = TiffHeader(17510, 5, 32, 26112, 1, 1000);
  std::vector<uint8_t> garbage = {'I', 'I', 42, 0, 8, 0, 0, 0};
  for (int i = 0; i < 500; ++i) garbage.push_back(uint8_t(i * 167 + 13));
  const struct {
    const char* label;
    std::vector<uint8_t> bytes;
    const char* reason;  // part of the message, or "" for any
  } cases[] = {
      {"huge declared size", huge, "too large"},
      {"thousands of interleaved bands", interleaved, "bands interleaved"},
      {"garbage after a TIFF signature", garbage, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteBytes(dir_ / "hostile.tif", c.bytes);
    ElevationRaster raster;
    std::string message;
    ExpectRefused(
        ReadElevationRaster((dir_ / "hostile.tif").string(), "hostile.tif", &raster, &message),
        raster, message, "hostile.tif");
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    ExpectRefused(ReadElevationRasterBytes(c.bytes.data(), c.bytes.size(), "-", &raster, &message),
                  raster, message, "-");
  }
}

TEST_F(ElevationRasterTest, PicturesAndOtherFilesAreNotTakenAsRasters) {
  const Pixels grey = [](int32_t c, int32_t r) {
    return Rgba{uint8_t(c * 40), uint8_t(r * 40), 0, 255};
  };
  const struct {
    const char* label;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"p.png", Png(4, 4, grey, 1)},
      {"p.bmp", Bmp24(4, 4, grey)},
      {"p.txt", {'h', 'e', 'l', 'l', 'o', '\n'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path path = dir_ / c.label;
    WriteBytes(path, c.bytes);
    EXPECT_FALSE(IsElevationRaster(path.string()));
    EXPECT_FALSE(IsElevationRasterBytes(c.bytes.data(), c.bytes.size()));
    ElevationRaster raster;
    std::string message;
    ExpectRefused(ReadElevationRaster(path.string(), c.label, &raster, &message), raster, message,
                  c.label);
  }
  // Names GDAL would take as its own virtual or network files are not opened for the user.
  for (const char* name : {"/vsicurl/http://127.0.0.1:9/x.tif", "/vsimem/x.tif"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsElevationRaster(name));
    ElevationRaster raster;
    std::string message;
    ExpectRefused(ReadElevationRaster(name, name, &raster, &message), raster, message, name);
  }
  EXPECT_FALSE(IsElevationRaster((dir_ / "missing.tif").string()));
}

TEST_F(ElevationRasterTest, BytesReaderGivesThePathReadersRasterAndNothingIsWrittenBeside) {
  TiffRaster tiff;
  tiff.width = 5;
  tiff.rows = 3;
  tiff.noData = -9999;
  tiff.values = {1, 2, -9999, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, -9999};
  const fs::path path = dir_ / "same.tif";
  WriteRaster(path, tiff);
  const std::set<std::string> before = FilesIn(dir_);
  EXPECT_TRUE(IsElevationRaster(path.string()));
  ElevationRaster fromPath, fromBytes;
  std::string message;
  std::atomic<uint64_t> rowsDone{0};
  ASSERT_TRUE(ReadElevationRaster(path.string(), "same.tif", &fromPath, &message, &rowsDone))
      << message;
  EXPECT_EQ(rowsDone.load(), 3u);
  const std::vector<uint8_t> bytes = ReadAll(path);
  EXPECT_TRUE(IsElevationRasterBytes(bytes.data(), bytes.size()));
  ASSERT_TRUE(ReadElevationRasterBytes(bytes.data(), bytes.size(), "-", &fromBytes, &message))
      << message;
  EXPECT_EQ(FilesIn(dir_), before);  // no .aux.xml or anything else
  EXPECT_EQ(fromBytes.width, fromPath.width);
  EXPECT_EQ(fromBytes.rows, fromPath.rows);
  ASSERT_EQ(fromBytes.values.size(), fromPath.values.size());
  for (size_t i = 0; i < fromPath.values.size(); ++i) {
    EXPECT_EQ(Bits(fromBytes.values[i]), Bits(fromPath.values[i])) << "pixel " << i;
  }
  EXPECT_EQ(fromBytes.noDataPixels, 2u);
  EXPECT_EQ(fromPath.noDataPixels, 2u);
  EXPECT_EQ(fromBytes.crsName, fromPath.crsName);
  EXPECT_EQ(fromBytes.spacingX, fromPath.spacingX);
  EXPECT_EQ(fromBytes.spacingY, fromPath.spacingY);
  EXPECT_EQ(DescribeElevationRaster(fromBytes), DescribeElevationRaster(fromPath));
  // A read restricted to another driver does not take the GeoTIFF.
  ElevationReadOptions asciiOnly;
  asciiOnly.onlyDriver = "AAIGrid";
  EXPECT_FALSE(
      ReadElevationRasterBytes(bytes.data(), bytes.size(), "-", &fromBytes, &message, asciiOnly));
}

// Inspect's read keeps no values: the range and the holes must still be those of every strip.
// 5000 rows of 64 doubles are three strips of the double path; the float types read in one.
TEST_F(ElevationRasterTest, AReadWithoutValuesGivesTheFullReadsRangeAndHoles) {
  for (GDALDataType type : {GDT_Int16, GDT_Float32, GDT_Int32, GDT_Float64}) {
    SCOPED_TRACE(GDALGetDataTypeName(type));
    TiffRaster tiff;
    tiff.type = type;
    tiff.width = 64;
    tiff.rows = 5000;
    tiff.noData = -9999;
    for (int i = 0; i < tiff.width * tiff.rows; ++i) tiff.values.push_back(i * 37 % 1000 - 300);
    tiff.values[size_t(4999 * 64 + 5)] = -5000;  // the lowest in the last strip
    tiff.values[size_t(2100 * 64 + 63)] = 9000;  // the highest in the second
    for (int row : {0, 2047, 2048, 4999}) tiff.values[size_t(row * 64 + 7)] = -9999;
    const fs::path path = dir_ / "strips.tif";
    WriteRaster(path, tiff);
    ElevationRaster full, unkept, unkeptBytes;
    std::string message;
    ASSERT_TRUE(ReadElevationRaster(path.string(), "strips.tif", &full, &message)) << message;
    ElevationReadOptions noValues;
    noValues.keepValues = false;
    std::atomic<uint64_t> rowsDone{0};
    ASSERT_TRUE(
        ReadElevationRaster(path.string(), "strips.tif", &unkept, &message, &rowsDone, noValues))
        << message;
    const std::vector<uint8_t> bytes = ReadAll(path);
    ASSERT_TRUE(
        ReadElevationRasterBytes(bytes.data(), bytes.size(), "-", &unkeptBytes, &message, noValues))
        << message;
    EXPECT_EQ(full.values.size(), size_t(64 * 5000));
    EXPECT_EQ(rowsDone.load(), 5000u);
    EXPECT_EQ(full.low, -5000);
    EXPECT_EQ(full.high, 9000);
    EXPECT_EQ(full.noDataPixels, 4u);
    for (const ElevationRaster* read : {&unkept, &unkeptBytes}) {
      EXPECT_TRUE(read->values.empty());
      EXPECT_EQ(read->width, 64);
      EXPECT_EQ(read->rows, 5000);
      EXPECT_EQ(DescribeElevationRaster(*read), DescribeElevationRaster(full));
    }
  }
}

TEST_F(ElevationRasterTest, AsciiGridAndSrtmTileRead) {
  // An Arc/Info ASCII grid, 3 columns by 2 rows, 10 m cells, a no-data value.
  const std::string asc =
      "ncols 3\nnrows 2\nxllcorner 1000\nyllcorner 2000\ncellsize 10\nNODATA_value -9999\n"
      "1.5 2 3\n-9999 5 6.25\n";
  WriteBytes(dir_ / "grid.asc", std::vector<uint8_t>(asc.begin(), asc.end()));
  const std::set<std::string> before = FilesIn(dir_);
  ElevationRaster raster;
  std::string message;
  ASSERT_TRUE(IsElevationRaster((dir_ / "grid.asc").string()));
  ASSERT_TRUE(ReadElevationRaster((dir_ / "grid.asc").string(), "grid.asc", &raster, &message))
      << message;
  EXPECT_EQ(raster.driver, "AAIGrid");
  ASSERT_EQ(raster.values.size(), 6u);
  EXPECT_EQ(raster.values[0], 1.5f);
  EXPECT_EQ(raster.values[2], 3.0f);
  EXPECT_TRUE(std::isnan(raster.values[3]));
  EXPECT_EQ(raster.values[5], 6.25f);
  EXPECT_EQ(raster.noDataPixels, 1u);
  EXPECT_EQ(raster.low, 1.5);
  EXPECT_EQ(raster.high, 6.25);
  EXPECT_EQ(raster.crsName, "");
  EXPECT_EQ(raster.spacingX, 0);
  EXPECT_EQ(FilesIn(dir_), before);

  // An SRTM tile: 1201 by 1201 big-endian int16, the name giving its corner; -32768 is no-data.
  const int side = 1201;
  std::vector<uint8_t> hgt(size_t(side) * side * 2);
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) {
      const int16_t v = int16_t(r == 7 && c == 3 ? -32768 : r * 3 - c);
      const size_t at = (size_t(r) * side + size_t(c)) * 2;
      hgt[at] = uint8_t(uint16_t(v) >> 8);
      hgt[at + 1] = uint8_t(uint16_t(v));
    }
  }
  const fs::path tile = dir_ / "N45E006.hgt";
  WriteBytes(tile, hgt);
  ASSERT_TRUE(IsElevationRaster(tile.string()));
  ASSERT_TRUE(ReadElevationRaster(tile.string(), "N45E006.hgt", &raster, &message)) << message;
  EXPECT_EQ(raster.driver, "SRTMHGT");
  EXPECT_EQ(raster.dataType, "Int16");
  ASSERT_EQ(raster.width, side);
  ASSERT_EQ(raster.rows, side);
  EXPECT_EQ(raster.values[0], 0.0f);
  EXPECT_EQ(raster.values[size_t(2) * side + 5], 1.0f);
  EXPECT_EQ(raster.values[size_t(side - 1) * side], float(3 * (side - 1)));
  EXPECT_TRUE(std::isnan(raster.values[size_t(7) * side + 3]));
  EXPECT_EQ(raster.noDataPixels, 1u);
  EXPECT_TRUE(raster.geographic);
  // Three arc-seconds at the tile's centre, 45.5 N.
  double x = 0, y = 0;
  Wgs84Spacing(45.5, 3.0 / 3600, &x, &y);
  EXPECT_NEAR(raster.spacingX, x, x * 1e-3);
  EXPECT_NEAR(raster.spacingY, y, y * 1e-3);
}

}  // namespace
