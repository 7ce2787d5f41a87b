// Small GeoTIFFs the raster tests write for themselves, through GDAL's own driver.
#pragma once
#include <gdal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct GeoTiffRaster {
  GDALDataType type = GDT_Int16;
  int width = 3, rows = 2;
  std::vector<double> values;  // rows top first, width * rows of them
  std::optional<double> noData;
  int epsg = 32633;           // 0: no CRS
  bool georeferenced = true;  // false: no geotransform at all
  double geoTransform[6] = {500000, 30, 0, 5000000, 0, -30};
};

// Writes the tiff's raster; "" or what went wrong.
std::string WriteGeoTiff(const std::filesystem::path& path, const GeoTiffRaster& tiff);
