// The benchmarks under Google Benchmark (native tree). Every figure is timed beside its baseline in
// the same iterations (manual time: only the figure's own interval counts as its time), and every
// iteration's result is checked against the plain loops; a mismatch fails the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_cases.h"

namespace {

using bench::Figure;

bool gFailed = false;

// One case alive at a time: the repetitions of a benchmark reuse it, the next one replaces it.
struct Current {
  Figure figure{};
  int32_t size = 0;
  std::unique_ptr<bench::Case> instance;
  std::string why;
} gCurrent;

// ns per vertex of each build at 256 by 256, one entry per run, for the builds' ratios.
std::map<Figure, std::vector<double>> gBuildAt256;

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

bench::Case* CaseFor(Figure figure, int32_t size, std::string* why) {
  if (!gCurrent.instance || gCurrent.figure != figure || gCurrent.size != size) {
    gCurrent.instance.reset();  // give the memory back before the next case takes its own
    gCurrent.figure = figure;
    gCurrent.size = size;
    gCurrent.why.clear();
    gCurrent.instance = bench::MakeCase(figure, size, &gCurrent.why);
  }
  *why = gCurrent.why;
  return gCurrent.instance.get();
}

void Fail(benchmark::State& state, const std::string& why) {
  std::fprintf(stderr, "\n*** BENCHMARK FAILED: %s ***\n\n", why.c_str());
  gFailed = true;
  state.SkipWithError(why.c_str());
}

void RunFigure(benchmark::State& state, Figure figure, int32_t size) {
  std::string why;
  bench::Case* c = CaseFor(figure, size, &why);
  if (c == nullptr) {
    Fail(state, why);
    return;
  }
  double figureSeconds = 0;
  double baselineSeconds = 0;
  for (auto _ : state) {
    bench::Sample sample;
    const bench::Outcome outcome = c->Run(&sample, &why);
    if (outcome != bench::Outcome::kOk) {
      Fail(state, why);
      break;
    }
    state.SetIterationTime(sample.figure);
    figureSeconds += sample.figure;
    baselineSeconds += sample.baseline;
  }
  if (gFailed) return;
  const uint64_t iterations = uint64_t(state.iterations());
  if (bench::IsLoad(figure)) {
    state.SetBytesProcessed(int64_t(iterations * c->Items()));
  } else {
    state.SetItemsProcessed(int64_t(iterations * c->Items()));
  }
  double at256 = 0;
  if (bench::IsBuild(figure)) {
    if (size == 256) {
      gBuildAt256[figure].push_back(
          bench::Summarise(figure, c->Items(), iterations, figureSeconds, 0, 0).value);
    }
    at256 = Median(gBuildAt256[figure]);
  }
  const bench::Figures f =
      bench::Summarise(figure, c->Items(), iterations, figureSeconds, baselineSeconds, at256);
  const char* unit = bench::IsLoad(figure) ? "MB_per_s" : "ns_per_vertex";
  state.counters[unit] = f.value;
  state.counters["baseline"] = f.baseline;
  state.counters["ratio"] = f.ratio;
}

}  // namespace

int main(int argc, char** argv) {
  const Figure figures[] = {Figure::kLoad,         Figure::kDisplacePlane, Figure::kDisplaceCylinder,
                            Figure::kDisplaceSphere, Figure::kBuildPlane,  Figure::kBuildCylinder,
                            Figure::kBuildSphere};
  for (Figure figure : figures) {
    for (int32_t size : bench::kSizes) {
      const std::string name = std::string(bench::FigureName(figure)) + "/" + std::to_string(size);
      benchmark::RegisterBenchmark(name.c_str(), RunFigure, figure, size)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gCurrent.instance.reset();
  return gFailed ? 1 : 0;
}
