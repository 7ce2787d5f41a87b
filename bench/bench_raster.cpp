// Reading elevation rasters under Google Benchmark: ReadElevationRaster on a float32 GeoTIFF of
// S x S pixels (tiled and deflated, as survey rasters come) beside its baseline in the same run,
// GDAL's own read of the whole band into one float buffer in a single call. Counters: megapixels
// per second (Mpixel/s); the raster's bytes of floats. `--write_raster=PATH:SIZE` writes such a
// raster for scripts/bench to time the whole command on.
#include <benchmark/benchmark.h>
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/elevation_raster.h"

namespace {

// A smooth terrain in metres, UTM 32N, 30 m pixels, written in strips of rows.
bool WriteRaster(const std::string& path, int size) {
  GDALAllRegister();
  char** options = CSLSetNameValue(nullptr, "TILED", "YES");
  options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
  options = CSLSetNameValue(options, "BIGTIFF", "IF_SAFER");
  GDALDatasetH ds =
      GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), size, size, 1, GDT_Float32, options);
  CSLDestroy(options);
  if (ds == nullptr) return false;
  double transform[6] = {400000, 30, 0, 5200000, 0, -30};
  GDALSetGeoTransform(ds, transform);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 32632);
  GDALSetSpatialRef(ds, srs);
  OSRDestroySpatialReference(srs);
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  constexpr int kStrip = 256;
  std::vector<float> strip(size_t(size) * kStrip);
  bool ok = true;
  for (int r0 = 0; ok && r0 < size; r0 += kStrip) {
    const int rows = std::min(kStrip, size - r0);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < size; ++c) {
        const double x = c, y = r0 + r;
        strip[size_t(r) * size_t(size) + size_t(c)] =
            float(800 + 300 * std::sin(x / 1500) * std::cos(y / 1700) +
                  120 * std::sin((x + 2 * y) / 400) + 40 * std::sin((3 * x - y) / 90));
      }
    }
    ok = GDALRasterIO(band, GF_Write, 0, r0, size, rows, strip.data(), size, rows, GDT_Float32, 0,
                      0) == CE_None;
  }
  GDALClose(ds);
  return ok;
}

std::string RasterOf(int size) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tellumorph-bench-raster-" + std::to_string(size) + ".tif"))
                               .string();
  if (!std::filesystem::exists(path) && !WriteRaster(path, size)) return "";
  return path;
}

void ReadRaster(benchmark::State& state) {
  const int size = int(state.range(0));
  const std::string path = RasterOf(size);
  if (path.empty()) return state.SkipWithError("cannot write the raster");
  for (auto _ : state) {
    ElevationRaster raster;
    std::string message;
    if (!ReadElevationRaster(path, path, &raster, &message))
      return state.SkipWithError(message.c_str());
    benchmark::DoNotOptimize(raster.values.data());
  }
  state.counters["Mpixel"] = benchmark::Counter(double(size) * size / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
  state.counters["MB of floats"] = double(size) * size * 4 / 1e6;
}

// The baseline: GDAL's read of the whole band in one call, no no-data check, no range.
void GdalWholeBand(benchmark::State& state) {
  const int size = int(state.range(0));
  const std::string path = RasterOf(size);
  if (path.empty()) return state.SkipWithError("cannot write the raster");
  GDALAllRegister();
  for (auto _ : state) {
    GDALDatasetH ds =
        GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (ds == nullptr) return state.SkipWithError("GDAL cannot open the raster");
    std::vector<float> values(size_t(size) * size_t(size));
    const CPLErr read = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, size, size,
                                     values.data(), size, size, GDT_Float32, 0, 0);
    GDALClose(ds);
    if (read != CE_None) return state.SkipWithError("GDAL cannot read the raster");
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["Mpixel"] = benchmark::Counter(double(size) * size / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

BENCHMARK(ReadRaster)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GdalWholeBand)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* prefix = "--write_raster=";
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) != 0) continue;
    const std::string request = argv[i] + std::strlen(prefix);
    const size_t colon = request.rfind(':');
    if (colon == std::string::npos ||
        !WriteRaster(request.substr(0, colon), std::atoi(request.c_str() + colon + 1))) {
      std::fprintf(stderr, "tellumorph_bench_raster: cannot write %s\n", request.c_str());
      return 1;
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
