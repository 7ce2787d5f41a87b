// The committed fuzz seeds are what their names say: each reaches the reader's branch it is meant
// to start the fuzzer from, and each directory holds exactly the files make_seeds writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "bitmap/bmp_reader.h"
#include "picture/elevation_raster.h"
#include "picture/picture_input.h"

namespace {

// Checks the committed fuzz seeds under the source tree against three tables, one for each seed
// directory. Each test walks its table, reads a seed whole into memory, passes the bytes to the
// reader under test and compares the outcome with the row. The labels gathered on the way are then
// compared with the directory's listing, so a file without a row fails as well as a row without a
// file. The tests share only this root path and the two helpers below.
const std::filesystem::path kSeeds =
    std::filesystem::path(TELLUMORPH_SOURCE_DIR) / "fuzz" / "seeds";

// A file that cannot be opened yields an empty vector, not an error, so callers check for
// emptiness before using the bytes. Binary mode keeps Windows from translating line endings inside
// the seed.
std::vector<uint8_t> ReadSeed(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// A set, because directory iteration has no specified order. Subdirectories are listed by name too
// but not entered, and a missing directory throws, which fails the test.
std::set<std::string> FilesIn(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(FuzzSeeds, BmpSeedsReachEachVerdictOfTheReader) {
  // At 7 pixels wide a 24-bit row holds 21 bytes and is padded to 24, so the accepted seeds
  // exercise row padding. Refused rows expect a size of 0 by 0.
  const struct {
    const char* label;
    LoadStatus status;
    int32_t width, rows, topDown;
  } cases[] = {
      {"rgb24.bmp", LoadStatus::kOk, 7, 5, 0},
      {"rgb24-topdown.bmp", LoadStatus::kOk, 7, 5, 1},
      {"rgb24-v5.bmp", LoadStatus::kOk, 7, 5, 0},
      {"bitfields24.bmp", LoadStatus::kCompressed, 0, 0, 0},
      {"index1.bmp", LoadStatus::kNot24Bit, 0, 0, 0},
      {"index4.bmp", LoadStatus::kNot24Bit, 0, 0, 0},
      {"index8.bmp", LoadStatus::kNot24Bit, 0, 0, 0},
      {"rle8.bmp", LoadStatus::kNot24Bit, 0, 0, 0},
      {"rgb16.bmp", LoadStatus::kNot24Bit, 0, 0, 0},
      {"bitfields16.bmp", LoadStatus::kNot24Bit, 0, 0, 0},
      {"rgb32.bmp", LoadStatus::kNot24Bit, 0, 0, 0},
      {"bitfields32.bmp", LoadStatus::kNot24Bit, 0, 0, 0},
  };
  std::set<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expected.insert(c.label);
    const std::vector<uint8_t> bytes = ReadSeed(kSeeds / "bmp" / c.label);
    // An ASSERT leaves the whole test, so one missing seed also skips the later rows and the
    // directory comparison.
    ASSERT_FALSE(bytes.empty());
    // A seed stays small: the fuzzer's mutations start from it.
    EXPECT_LE(bytes.size(), 1024u);
    // Zeroed first, so that the size checks after a refusal compare defined values.
    PixelGrid grid{};
    EXPECT_EQ(LoadBitmapBytes(&grid, bytes.data(), bytes.size()), c.status);
    EXPECT_EQ(grid.width, c.width);
    EXPECT_EQ(grid.rows, c.rows);
    // For a refused seed the table's topDown is only a filler and is not compared.
    if (c.status == LoadStatus::kOk) {
      EXPECT_EQ(grid.topDown, c.topDown);
    }
    ReleasePixelGrid(&grid);
  }
  EXPECT_EQ(FilesIn(kSeeds / "bmp"), expected);
}

TEST(FuzzSeeds, PictureSeedsDecodeByTheirFormat) {
  // JPEG codes blocks of 8 by 8, so 17 by 9 runs one pixel past a block boundary in both
  // directions and leaves partial blocks at the right and bottom edges.
  const struct {
    const char* label;
    PictureFormat format;
    int32_t width, rows;
    bool fullPrecision;  // a 16-bit PNG keeps its samples
  } cases[] = {
      {"grey1.png", PictureFormat::kPng, 7, 5, false},
      {"grey8.png", PictureFormat::kPng, 7, 5, false},
      {"grey16.png", PictureFormat::kPng, 7, 5, true},
      {"grey-alpha8.png", PictureFormat::kPng, 7, 5, false},
      {"grey-alpha16.png", PictureFormat::kPng, 7, 5, true},
      {"rgb8.png", PictureFormat::kPng, 7, 5, false},
      {"rgb16.png", PictureFormat::kPng, 7, 5, true},
      {"rgba8.png", PictureFormat::kPng, 7, 5, false},
      {"rgba16.png", PictureFormat::kPng, 7, 5, true},
      {"palette4.png", PictureFormat::kPng, 7, 5, false},
      {"palette8.png", PictureFormat::kPng, 7, 5, false},
      {"rgb8-interlaced.png", PictureFormat::kPng, 7, 5, false},
      {"grey.jpg", PictureFormat::kJpeg, 17, 9, false},
      {"colour444.jpg", PictureFormat::kJpeg, 17, 9, false},
      {"colour420.jpg", PictureFormat::kJpeg, 17, 9, false},
      {"progressive420.jpg", PictureFormat::kJpeg, 17, 9, false},
  };
  std::set<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expected.insert(c.label);
    const std::vector<uint8_t> bytes = ReadSeed(kSeeds / "picture" / c.label);
    ASSERT_FALSE(bytes.empty());
    EXPECT_LE(bytes.size(), 1024u);
    // The probe comes first because the decoder takes its result as an argument.
    const PictureProbe probe = ProbePicture(bytes.data(), bytes.size());
    EXPECT_EQ(probe.format, c.format);
    EXPECT_EQ(probe.width, c.width);
    EXPECT_EQ(probe.rows, c.rows);
    PixelGrid grid{};
    std::vector<uint16_t> samples16;
    std::string message;
    EXPECT_TRUE(DecodePicture(bytes.data(), bytes.size(), probe, "seeds", c.label, &grid,
                              &samples16, &message))
        << message;
    EXPECT_EQ(grid.width, c.width);
    EXPECT_EQ(grid.rows, c.rows);
    // Three samples a pixel even for grey pictures: 3 * 7 * 5 = 105 for a 16-bit PNG, and none for
    // the rest.
    EXPECT_EQ(samples16.size(), c.fullPrecision ? size_t(3 * c.width * c.rows) : 0u);
    ReleasePixelGrid(&grid);
  }
  EXPECT_EQ(FilesIn(kSeeds / "picture"), expected);
}

TEST(FuzzSeeds, RasterSeedsReadAsGeoTiffs) {
  const struct {
    const char* label;
    const char* dataType;
    // Out of the 35 pixels of a 7 by 5 raster.
    uint64_t noDataPixels;
    bool geographic;
  } cases[] = {
      {"int16-nodata.tif", "Int16", 2, false},
      {"float32-degrees.tif", "Float32", 0, true},
      {"uint16-deflate-tiled.tif", "UInt16", 0, false},
  };
  std::set<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expected.insert(c.label);
    const std::vector<uint8_t> bytes = ReadSeed(kSeeds / "raster" / c.label);
    ASSERT_FALSE(bytes.empty());
    EXPECT_LE(bytes.size(), 2048u);
    ElevationRaster raster;
    std::string message;
    ElevationReadOptions geoTiff;
    // Names the one driver to use, so that the case tests reading as GeoTIFF and not as whatever
    // format might match.
    geoTiff.onlyDriver = "GTiff";
    // Fatal, unlike the picture test's decode check: the comparisons below need a raster that was
    // read.
    ASSERT_TRUE(
        ReadElevationRasterBytes(bytes.data(), bytes.size(), c.label, &raster, &message, geoTiff))
        << message;
    EXPECT_EQ(raster.width, 7);
    EXPECT_EQ(raster.rows, 5);
    EXPECT_EQ(raster.dataType, c.dataType);
    EXPECT_EQ(raster.noDataPixels, c.noDataPixels);
    EXPECT_EQ(raster.geographic, c.geographic);
  }
  EXPECT_EQ(FilesIn(kSeeds / "raster"), expected);
}

}  // namespace
