// Elevation rasters in the trees without GDAL (the extension's and the Windows tool's): none read.
#include "picture/elevation_raster.h"

namespace {

// Overwrites the caller's raster with a default one, so nothing from an earlier read survives the
// refusal. Both pointers are written unconditionally and must not be null.
bool NotRead(const std::string& shownName, ElevationRaster* raster, std::string* message) {
  *raster = ElevationRaster{};
  *message =
      "tellumorph: cannot read '" + shownName + "': elevation rasters are not read by this build";
  return false;
}

}  // namespace

bool ReadsElevationRasters() { return false; }

// The name is ignored, so even a path ending in .tif gets false.
bool IsElevationRaster(const std::string&) { return false; }

bool IsElevationRasterBytes(const uint8_t*, size_t) { return false; }

bool ProbeElevationRaster(const std::string&, const std::string& shownName, int32_t* width,
                          int32_t* rows, std::string* message) {
  *width = *rows = 0;
  // NotRead writes through its raster pointer, and a probe has no raster of its own to hand over.
  ElevationRaster none;
  return NotRead(shownName, &none, message);
}

// The path is never opened and the atomic counter is left as it was; only shownName reaches the
// message.
bool ReadElevationRaster(const std::string&, const std::string& shownName, ElevationRaster* raster,
                         std::string* message, std::atomic<uint64_t>*,
                         const ElevationReadOptions&) {
  return NotRead(shownName, raster, message);
}

bool ReadElevationRasterBytes(const uint8_t*, size_t, const std::string& shownName,
                              ElevationRaster* raster, std::string* message,
                              const ElevationReadOptions&) {
  return NotRead(shownName, raster, message);
}
