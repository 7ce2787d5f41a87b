// The lines inspect prints for an elevation raster: what was read and how far apart its pixels are;
// and the first bytes of a file, which tell a raster from a picture.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "picture/elevation_raster.h"

namespace {

// The shortest text that reads back as the same double.
std::string Shortest(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string Metres(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3f m", value);
  return text;
}

std::string PixelSize(const ElevationRaster& raster) {
  if (!raster.hasGeoTransform) return "none";
  const double* gt = raster.geoTransform;
  std::string line =
      Shortest(std::hypot(gt[1], gt[4])) + " x " + Shortest(std::hypot(gt[2], gt[5]));
  if (!raster.crsUnitName.empty()) line += " " + raster.crsUnitName;
  if (raster.spacingX > 0 && raster.spacingY > 0) {
    line += " (" + Metres(raster.spacingX) + " x " + Metres(raster.spacingY) + ")";
  } else {
    line += " (no CRS: --true-scale takes it as metres)";
  }
  return line;
}

}  // namespace

std::vector<std::string> DescribeElevationRaster(const ElevationRaster& raster) {
  std::string noData = raster.hasNoData ? Shortest(raster.noDataValue) : std::string("none");
  noData += " (" + std::to_string(raster.noDataPixels) + " pixels)";
  return {
      "format " + raster.driver + " (elevation raster)",
      "size " + std::to_string(raster.width) + " " + std::to_string(raster.rows),
      "type " + raster.dataType,
      "bands " + std::to_string(raster.bands) + (raster.bands > 1 ? " (band 1 read)" : ""),
      "crs " + (raster.crsName.empty() ? std::string("none") : raster.crsName),
      "pixel-size " + PixelSize(raster),
      "values " + Shortest(raster.low) + " " + Shortest(raster.high),
      "no-data " + noData,
  };
}

size_t ReadFileHead(const std::string& path, uint8_t* head, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  const size_t got = std::fread(head, 1, size, file);
  std::fclose(file);
  return got;
}

bool HasTiffSignature(const uint8_t* bytes, size_t size) {
  return size >= 4 && (std::memcmp(bytes, "II*\0", 4) == 0 || std::memcmp(bytes, "MM\0*", 4) == 0);
}
