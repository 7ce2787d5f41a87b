// Elevation rasters (GeoTIFF, .hgt, ASCII grids, .img, VRT and other height formats) read into one
// block of floats with what inspect and a build need to know of them; GDAL stays behind this
// header.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "parallel/uninitialised_allocator.h"

struct ElevationRaster {
  int32_t width = 0, rows = 0;
  // Band 1, row 0 the raster's top row, column 0 its left; NaN where it holds its no-data value
  // (or NaN). One block of width * rows floats: the only full copy.
  std::vector<float, parallel::UninitialisedAllocator<float>> values;
  std::string driver;    // GDAL's short name, "GTiff"
  std::string dataType;  // "Int16", "UInt16", "Int32", "Float32", "Float64"
  int bands = 1;         // band 1 is read
  bool hasNoData = false;
  double noDataValue = 0;
  uint64_t noDataPixels = 0;  // NaN in values (no-data value or NaN in the file)
  double low = 0, high = 0;   // the range of the other pixels (both 0 when there are none)
  bool hasGeoTransform = false;
  double geoTransform[6] = {0, 1, 0, 0, 0, 1};
  std::string crsName;      // "WGS 84 / UTM zone 33N"; "" when none
  bool geographic = false;  // the CRS counts in degrees
  std::string
      crsUnitName;  // the CRS's unit of the geotransform: "metre", "degree", "US survey foot"
  // Ground distance in metres between neighbouring pixel centres along a row (x) and down a
  // column (y): a projected CRS's linear unit times the pixel size; a geographic CRS's degrees at
  // the raster's centre latitude on its ellipsoid (meridian radius M for y, prime vertical N
  // cos(lat) for x); 0 when there is no geotransform or CRS. A rotated geotransform uses the
  // lengths of its row and column steps.
  double spacingX = 0, spacingY = 0;
};

// Rasters of more bytes of floats than this are refused before anything is allocated.
constexpr uint64_t kElevationRasterByteLimit = uint64_t(16) << 30;

// What a read may take beyond the defaults: one driver of the allow-list only (the fuzzer's
// GeoTIFF), a smaller limit on the block of floats.
struct ElevationReadOptions {
  std::string onlyDriver;  // "" for every elevation driver
  uint64_t byteLimit = kElevationRasterByteLimit;
  // False for inspect: the values are read a strip at a time into one strip's floats, only the
  // range and the no-data count are kept, and `values` is left empty.
  bool keepValues = true;
};

bool ReadsElevationRasters();
// The first `size` bytes of the file at `path` into `head`: how many there were (0 when it cannot
// be opened).
size_t ReadFileHead(const std::string& path, uint8_t* head, size_t size);
// Whether bytes begin as a TIFF's ("II*\0" or "MM\0*"): a TIFF that GDAL cannot open is still no
// picture, and the reason it is refused is GDAL's.
bool HasTiffSignature(const uint8_t* bytes, size_t size);
// Whether GDAL, restricted to the elevation drivers, takes the file at `path` as a raster
// (opens it, reads nothing). PNG, JPEG and BMP are never taken: the picture readers keep them.
bool IsElevationRaster(const std::string& path);
// The same for bytes in memory (standard input).
bool IsElevationRasterBytes(const uint8_t* bytes, size_t size);
// The raster's size as its header gives it, before anything is read, so that a build can refuse a
// raster too large for it first. False with the one line ReadElevationRaster would give.
bool ProbeElevationRaster(const std::string& path, const std::string& shownName, int32_t* width,
                          int32_t* rows, std::string* message);
// Reads band 1 in blocks of rows straight into raster->values (converted from its own type in
// double, compared with the no-data value in double before it becomes a float, so no second full
// copy is made). rowsDone, when given, grows to rows as they are read (for a progress line on
// another thread). False with one line in *message: "tellumorph: cannot read 'NAME': REASON"
// (NAME as the user gave it), raster left empty.
bool ReadElevationRaster(const std::string& path, const std::string& shownName,
                         ElevationRaster* raster, std::string* message,
                         std::atomic<uint64_t>* rowsDone = nullptr,
                         const ElevationReadOptions& options = {});
// The same from bytes in memory (standard input, the fuzzer), through GDAL's in-memory files.
bool ReadElevationRasterBytes(const uint8_t* bytes, size_t size, const std::string& shownName,
                              ElevationRaster* raster, std::string* message,
                              const ElevationReadOptions& options = {});
// The inspect lines for a raster, "name value" as inspect prints a picture's: format (the driver),
// size "W H", type, bands, crs ("none" when none), pixel-size (the geotransform's, in the CRS's
// units, and the metres), values "LOW HIGH" (of the pixels with a value), no-data (the value or
// "none", and how many pixels hold it).
std::vector<std::string> DescribeElevationRaster(const ElevationRaster& raster);
