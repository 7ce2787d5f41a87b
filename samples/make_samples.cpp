// Writes the demo's sample bitmaps: a terrain height map (plane), a ribbed pattern (cylinder) and a
// planet-like map (sphere); and an elevation raster, a GeoTIFF of a valley with a lake that has no
// data. Deterministic, so the committed files can be made again byte for byte.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include "bitmap/bmp_layout.h"
#include "bitmap/bmp_writer.h"

namespace {

struct Bgr {
  uint8_t b, g, r;
};

// Picture row 0 is the top; the file stores the bottom row first.
bool WriteBmp(const std::string& path, int width, int height,
              const std::function<Bgr(int, int)>& pixel) {
  const size_t stride = size_t(StoredRowBytes(width));
  std::vector<uint8_t> stored(stride * size_t(height), 0);
  for (int row = 0; row < height; ++row) {
    uint8_t* out = stored.data() + size_t(height - 1 - row) * stride;
    for (int x = 0; x < width; ++x) {
      const Bgr p = pixel(x, row);
      out[3 * x] = p.b;
      out[3 * x + 1] = p.g;
      out[3 * x + 2] = p.r;
    }
  }
  const std::vector<uint8_t> bytes = EncodeBmp24(width, height, stored.data());
  return !bytes.empty() && WriteFileBytes(path, bytes);
}

double Hash(int x, int y, int seed) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return double((h ^ (h >> 16)) & 0xFFFFFF) / double(0xFFFFFF);
}

// Smooth value noise, wrapping every `period` cells in x so the cylinder and the sphere close
// seamlessly.
double Noise(double x, double y, int seed, int period) {
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  auto at = [&](int cx, int cy) { return Hash(((cx % period) + period) % period, cy, seed); };
  const double a = at(x0, y0) + sx * (at(x0 + 1, y0) - at(x0, y0));
  const double b = at(x0, y0 + 1) + sx * (at(x0 + 1, y0 + 1) - at(x0, y0 + 1));
  return a + sy * (b - a);
}

double Fractal(double u, double v, int seed, int basePeriod) {
  double sum = 0, amplitude = 0.5, norm = 0;
  int period = basePeriod;
  for (int octave = 0; octave < 5; ++octave) {
    sum += amplitude * Noise(u * period, v * period, seed + octave, period);
    norm += amplitude;
    amplitude *= 0.5;
    period *= 2;
  }
  return sum / norm;
}

// A 300 x 200 float32 GeoTIFF in UTM zone 32N, 30 m pixels: 9 by 6 km of mountains from about
// 500 to 2400 m round a valley whose lake (below 900 m) is no-data, -9999, as survey rasters
// leave water.
bool WriteDem(const std::string& path) {
  constexpr int kWidth = 300, kRows = 200;
  constexpr float kNoData = -9999.0f;
  std::vector<float> values(size_t(kWidth) * kRows);
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double u = x / double(kWidth), v = y / double(kRows) * kRows / kWidth;
      const double hills = Fractal(u, v, 5, 3);
      const double ridges = 1.0 - std::fabs(2.0 * Fractal(u, v, 13, 2) - 1.0);
      // The valley runs across the middle, deepest at a third of the way.
      const double across = (y - kRows * 0.55) / (kRows * 0.22);
      const double along = (x - kWidth * 0.35) / (kWidth * 0.5);
      const double valley = std::exp(-across * across) * (0.75 + 0.25 * std::exp(-along * along));
      const double h = 500 + 2200 * (0.5 * hills + 0.5 * ridges * ridges) * (1 - 0.8 * valley);
      values[size_t(y) * kWidth + size_t(x)] = h < 900 ? kNoData : float(std::round(h * 10) / 10);
    }
  }
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  char** options = CSLSetNameValue(nullptr, "COMPRESS", "DEFLATE");
  options = CSLSetNameValue(options, "PREDICTOR", "3");
  GDALDatasetH ds =
      driver ? GDALCreate(driver, path.c_str(), kWidth, kRows, 1, GDT_Float32, options) : nullptr;
  CSLDestroy(options);
  if (ds == nullptr) return false;
  double transform[6] = {432000, 30, 0, 5170000, 0, -30};
  GDALSetGeoTransform(ds, transform);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 32632);
  char* wkt = nullptr;
  OSRExportToWkt(srs, &wkt);
  GDALSetProjection(ds, wkt);
  CPLFree(wkt);
  OSRDestroySpatialReference(srs);
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  GDALSetRasterNoDataValue(band, kNoData);
  const bool written = GDALRasterIO(band, GF_Write, 0, 0, kWidth, kRows, values.data(), kWidth,
                                    kRows, GDT_Float32, 0, 0) == CE_None;
  GDALClose(ds);
  return written;
}

uint8_t Byte(double v) { return uint8_t(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); }

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  const double pi = 3.14159265358979323846;

  // Terrain: rolling hills with a few ridges, falling towards one corner, as a grey height map.
  const bool terrain = WriteBmp(dir + "/terrain.bmp", 192, 128, [](int x, int y) {
    const double u = x / 192.0, v = y / 128.0;
    const double hills = Fractal(u, v * 128.0 / 192.0, 7, 3);
    const double ridges = 1.0 - std::fabs(2.0 * Fractal(u, v * 128.0 / 192.0, 11, 2) - 1.0);
    const double h = 0.6 * hills + 0.4 * ridges * ridges;
    const double slope = 0.75 + 0.25 * (1.0 - 0.5 * (u + v));
    const uint8_t g = Byte(0.1 + 0.55 * h * slope);
    return Bgr{g, g, g};
  });

  // Pattern: vertical ribs crossed by rings, for a fluted column.
  const bool pattern = WriteBmp(dir + "/pattern.bmp", 128, 96, [pi](int x, int y) {
    const double ribs = 0.5 + 0.5 * std::cos(2 * pi * x * 12 / 128.0);
    const double rings = 0.5 + 0.5 * std::cos(2 * pi * y * 4 / 96.0);
    const double v = 0.55 + 0.3 * ribs * (0.4 + 0.6 * rings);
    return Bgr{Byte(v * 0.8), Byte(v * 0.9), Byte(v)};
  });

  // Planet: continents over oceans, ice at the poles. Brightness is radius, so the palette stays
  // light: the oceans sit lowest, the land rises with its height, the ice lies between.
  const bool planet = WriteBmp(dir + "/planet.bmp", 256, 128, [](int x, int y) {
    const double u = x / 256.0, v = y / 128.0;
    const double h = Fractal(u, v * 0.5, 21, 6);
    const double latitude = std::fabs(v - 0.5) * 2.0;
    if (latitude > 0.9) return Bgr{228, 224, 212};
    if (h < 0.5) {
      const double d = h / 0.5;
      return Bgr{Byte(0.92 + 0.05 * d), Byte(0.70 + 0.06 * d), Byte(0.55 + 0.05 * d)};
    }
    const double e = (h - 0.5) / 0.5;
    return Bgr{Byte(0.55 + 0.35 * e), Byte(0.85 + 0.15 * e), Byte(0.62 + 0.38 * e)};
  });

  const bool dem = WriteDem(dir + "/valley-utm32.tif");

  if (!terrain || !pattern || !planet || !dem) {
    std::fprintf(stderr, "make_samples: cannot write the samples into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
