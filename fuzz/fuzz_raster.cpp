// Fuzzes the elevation raster reader on bytes, through GDAL's GeoTIFF driver only, and reads what
// it accepts as a build does.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "picture/elevation_raster.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "raster invariant broken: %s\n", what);
    std::abort();
  }
}

// The reader refuses a raster whose floats pass this before it allocates: 1 MiB keeps each run
// small (the sanitizer sweeps what is allocated) while every branch is reached by small rasters.
constexpr uint64_t kBudget = uint64_t(1) << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ElevationReadOptions options;
  options.onlyDriver = "GTiff";
  options.byteLimit = kBudget;
  ElevationRaster raster;
  std::string message;
  if (!ReadElevationRasterBytes(data, size, "fuzz.tif", &raster, &message, options)) {
    Check(raster.values.empty() && raster.width == 0 && raster.rows == 0,
          "a refusal leaves the raster empty");
    Check(message.rfind("tellumorph: cannot read 'fuzz.tif': ", 0) == 0, "the message's form");
    Check(message.find('\n') == std::string::npos, "a refusal is one line");
    return 0;
  }
  Check(raster.driver == "GTiff", "only the GeoTIFF driver");
  Check(raster.width > 0 && raster.rows > 0, "accepted size");
  Check(raster.values.size() == size_t(raster.width) * size_t(raster.rows), "values cover it");
  uint64_t nan = 0;
  double low = INFINITY, high = -INFINITY;
  for (const float v : raster.values) {
    if (std::isnan(v)) {
      ++nan;
    } else {
      low = std::fmin(low, v);
      high = std::fmax(high, v);
    }
  }
  Check(nan == raster.noDataPixels, "no-data pixels counted");
  if (nan == raster.values.size()) {
    Check(raster.low == 0 && raster.high == 0, "an empty range");
  } else {
    Check(raster.low == low && raster.high == high, "the range of the other pixels");
  }
  Check(!DescribeElevationRaster(raster).empty(), "inspect lines");
  return 0;
}
