// The simplification under Google Benchmark: simplify::Simplify on the smooth terrain (4096 x 4096)
// and the detailed picture (3000 x 3000) at three error bounds, each iteration beside one plain
// read of every pixel's brightness (its baseline, timed in the same iteration). Counters: the
// triangles and the largest error measured. `--write_png=PATH:smooth|detailed:SIZE` writes a
// picture as an 8-bit grey PNG instead, for scripts/bench to time the whole command on.
#include <benchmark/benchmark.h>
#include <spng.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/simplify_pictures.h"
#include "bitmap/bmp_reader.h"
#include "builders/build_sequence.h"
#include "parallel/thread_pool.h"
#include "picture/picture_input.h"
#include "simplify/simplify.h"

namespace {

using bench::SimplifyPicture;

// Registers one benchmark per picture, surface type and error bound, or, when asked on the command
// line, writes one picture to a PNG and exits without timing anything. Register only records the
// cases; each run then gets its pixels through Picture, which keeps the last grid in gLoaded and
// makes a new one only when the kind or size changes. Simplify reads that grid once as the
// baseline, simplifies it, and fails the run if the bound is broken. main frees the last grid
// after the benchmarks end.
struct Loaded {
  SimplifyPicture picture;
  int32_t size = 0;
  PixelGrid grid{};
};

// One picture kept at a time; the next one replaces it.
Loaded gLoaded{SimplifyPicture::kSmoothTerrain, 0, {}};

const PixelGrid* Picture(SimplifyPicture picture, int32_t size) {
  if (gLoaded.size != size || gLoaded.picture != picture) {
    // The old block must go first, because the assignment below overwrites the only pointer to it.
    ReleasePixelGrid(&gLoaded.grid);
    // Size 0 marks the slot as empty until the pixels are stored, so after a failure the next call
    // for this picture tries again instead of returning an empty grid.
    gLoaded = {picture, 0, {}};
    const std::vector<uint8_t> grey = bench::MakeSimplifyPicture(picture, size, size);
    if (!StorePixels(&gLoaded.grid, grey.data(), size, size, 1)) return nullptr;
    gLoaded.size = size;
  }
  return &gLoaded.grid;
}

// The baseline: every pixel's brightness read once, as the simplifier's first pass reads them.
uint64_t ReadEveryPixel(const PixelGrid& grid) {
  // 64 bits are needed: 4096 x 4096 pixels of up to 765 each can reach 12,834,570,240, past the
  // 32-bit range.
  uint64_t sum = 0;
  for (int32_t r = 0; r < grid.rows; ++r) {
    // Each row's start is worked out from the stride, so bytes between the end of one row and the
    // start of the next are not summed.
    const uint8_t* p = grid.bits + int64_t(r) * RowStride(grid);
    for (int32_t c = 0; c < grid.width; ++c, p += 3) sum += uint32_t(p[0]) + p[1] + p[2];
  }
  return sum;
}

void Simplify(benchmark::State& state, SimplifyPicture picture, int32_t size, int32_t type,
              double maxError) {
  const PixelGrid* grid = Picture(picture, size);
  if (grid == nullptr) {
    state.SkipWithError("no memory for the picture");
    return;
  }
  double baseline = 0;
  uint64_t triangles = 0;
  double largest = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // Without DoNotOptimize the unused sum would let the compiler drop the whole read, and the
    // baseline would be near zero.
    benchmark::DoNotOptimize(ReadEveryPixel(*grid));
    const auto t1 = std::chrono::steady_clock::now();
    simplify::Input input;
    input.pixels = grid->bits;
    input.stride = RowStride(*grid);
    input.topDown = grid->topDown == 1;
    input.width = grid->width;
    input.rows = grid->rows;
    input.type = type;
    input.maxError = maxError;
    input.threads = parallel::WorkerCount();
    simplify::Output mesh;
    std::string message;
    if (!simplify::Simplify(input, &mesh, &message)) {
      state.SkipWithError(message.c_str());
      return;
    }
    const auto t2 = std::chrono::steady_clock::now();
    // Written as a negated <= so that a NaN error fails too; `largestError > maxError` would let
    // it through.
    if (!(mesh.largestError <= maxError)) {
      state.SkipWithError("the bound does not hold at every pixel");
      return;
    }
    // Three entries make one triangle. This count and the largest error are those of the last
    // iteration, while the baseline is summed and averaged after the loop.
    triangles = mesh.triangles.size() / 3;
    largest = mesh.largestError;
    baseline += std::chrono::duration<double>(t1 - t0).count();
    // Only t1 to t2 is reported, so the baseline read is left out of the benchmark's time. This
    // works together with UseManualTime in Register.
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  state.counters["triangles"] = double(triangles);
  state.counters["largest_error"] = largest;
  state.counters["baseline_s"] = baseline / double(state.iterations());
}

bool WritePng(const std::string& path, SimplifyPicture picture, int32_t size) {
  const std::vector<uint8_t> grey = bench::MakeSimplifyPicture(picture, size, size);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_ihdr ihdr = {};
  ihdr.width = uint32_t(size);
  ihdr.height = uint32_t(size);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  // The && chain stops at the first failure, so a null context never reaches the later calls. The
  // grey bytes go in as they are, one per pixel, matching the 8-bit header above.
  bool ok =
      ctx != nullptr && spng_set_png_file(ctx, out) == 0 && spng_set_ihdr(ctx, &ihdr) == 0 &&
      spng_encode_image(ctx, grey.data(), grey.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0;
  spng_ctx_free(ctx);
  // fclose stands first so that it runs even when encoding failed; its result counts because
  // buffered bytes may only fail to be written here.
  ok = std::fclose(out) == 0 && ok;
  return ok;
}

// Indexed by the type value, so the order has to match kPlane, kCylinder and kSphere.
const char* const kTypeNames[] = {"plane", "cylinder", "sphere"};

void Register() {
  struct Row {
    const char* name;
    SimplifyPicture picture;
    int32_t size;
  } const pictures[] = {{"smooth", SimplifyPicture::kSmoothTerrain, 4096},
                        {"detailed", SimplifyPicture::kDetailed, 3000}};
  // Pictures form the outer loop so that, run in this order, all cases of one picture share the
  // grid kept in gLoaded.
  for (const Row& row : pictures) {
    for (int32_t type : {kPlane, kCylinder, kSphere}) {
      // Three plane cases and one for each round type make five per picture, with names such as
      // Simplify/plane/smooth/4096/0.01.
      for (double e : {0.01, 0.005, 0.002}) {
        // The round types' figures at the middle bound only: they cost the same scans.
        if (type != kPlane && e != 0.005) continue;
        char name[96];
        std::snprintf(name, sizeof name, "Simplify/%s/%s/%d/%g", kTypeNames[type], row.name,
                      row.size, e);
        benchmark::RegisterBenchmark(name, Simplify, row.picture, row.size, type, e)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--write_png=", 0) == 0) {
      // --write_png=PATH:KIND:SIZE
      const std::string value = arg.substr(12);
      // Split from the right, so the path may hold colons itself: C:\a.png:detailed:3000 gives the
      // path C:\a.png, the kind detailed and the size 3000.
      const size_t a = value.rfind(':'), b = value.rfind(':', a - 1);
      if (a == std::string::npos || b == std::string::npos) return 2;
      const std::string kind = value.substr(b + 1, a - b - 1);
      const SimplifyPicture picture =
          kind == "detailed" ? SimplifyPicture::kDetailed : SimplifyPicture::kSmoothTerrain;
      return WritePng(value.substr(0, b), picture, std::atoi(value.c_str() + a + 1)) ? 0 : 1;
    }
  }
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ReleasePixelGrid(&gLoaded.grid);
  return 0;
}
