// The benchmarks under Google Benchmark (native tree). Every figure is timed beside its baseline in
// the same iterations (manual time: only the figure's own interval counts as its time), and every
// iteration's result is checked against the plain loops; a mismatch fails the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// ns per vertex of each build at 256 by 256 and the iterations it took, one entry per run of the
// benchmark function, for the builds' ratios.
std::map<Figure, std::vector<std::pair<uint64_t, double>>> gBuildAt256;

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The median over the repetitions: the runs with the most iterations (Google Benchmark's shorter
// runs that size the iteration count come first and are not reported).
double MedianOfRepetitions(const std::vector<std::pair<uint64_t, double>>& runs) {
  uint64_t most = 0;
  for (const auto& run : runs) most = std::max(most, run.first);
  std::vector<double> values;
  for (const auto& run : runs) {
    if (run.first == most) values.push_back(run.second);
  }
  return Median(values);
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
      gBuildAt256[figure].emplace_back(
          iterations, bench::Summarise(figure, c->Items(), iterations, figureSeconds, 0, 0).value);
    }
    at256 = MedianOfRepetitions(gBuildAt256[figure]);
  }
  const bench::Figures f =
      bench::Summarise(figure, c->Items(), iterations, figureSeconds, baselineSeconds, at256);
  const char* unit = bench::IsLoad(figure) ? "MB_per_s" : "ns_per_vertex";
  state.counters[unit] = f.value;
  state.counters["baseline"] = f.baseline;
  state.counters["ratio"] = f.ratio;
}

// The console output as usual, and the medians (or, without repetitions, the single runs) kept for
// the summary table.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      auto counter = [&](const char* key) {
        const auto it = run.counters.find(key);
        return it == run.counters.end() ? 0.0 : double(it->second.value);
      };
      std::string name = run.run_name.str();
      const std::string manual = "/manual_time";
      if (name.size() > manual.size() &&
          name.compare(name.size() - manual.size(), manual.size(), manual) == 0) {
        name.resize(name.size() - manual.size());
      }
      const double value = counter("MB_per_s") + counter("ns_per_vertex");
      rows.push_back(bench::TableRow("native", name, value, counter("baseline"), counter("ratio"),
                                     run.error_occurred ? run.error_message : ""));
    }
  }
  std::vector<std::string> rows;
};

// Our own flags, taken out of argv before Google Benchmark sees it. Returns false to stop (with
// *exitCode) when a flag was a task of its own.
bool TakeOwnFlags(int* argc, char** argv, std::string* tableOut, int* exitCode) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--table_out=", 0) == 0) {
      *tableOut = arg.substr(12);
    } else if (arg.rfind("--write_bmp=", 0) == 0) {
      // --write_bmp=PATH:SIZE: the benchmarks' picture as a file, for the memory figure.
      const std::string request = arg.substr(12);
      const size_t colon = request.rfind(':');
      const int size = colon == std::string::npos ? 0 : std::atoi(request.c_str() + colon + 1);
      *exitCode = size >= 3 && bench::WriteSmoothBmp(request.substr(0, colon), size) ? 0 : 1;
      return false;
    } else if (arg.rfind("--memory_floor=", 0) == 0) {
      // --memory_floor=TYPE:SIZE:TESSELLATE: bytes of the least a build can end with.
      int type = -1, size = 0, tessellate = 0;
      if (std::sscanf(arg.c_str() + 15, "%d:%d:%d", &type, &size, &tessellate) != 3 || type < 0 ||
          type > 2 || size < 3) {
        *exitCode = 2;
        return false;
      }
      std::printf("%llu\n",
                  static_cast<unsigned long long>(bench::MemoryFloor(type, size, tessellate)));
      *exitCode = 0;
      return false;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string tableOut;
  int exitCode = 0;
  if (!TakeOwnFlags(&argc, argv, &tableOut, &exitCode)) return exitCode;
  const Figure figures[] = {
      Figure::kLoad,           Figure::kDisplacePlane, Figure::kDisplaceCylinder,
      Figure::kDisplaceSphere, Figure::kBuildPlane,    Figure::kBuildCylinder,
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
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  gCurrent.instance.reset();
  if (!tableOut.empty()) {
    std::FILE* out = std::fopen(tableOut.c_str(), "w");
    if (out == nullptr) return 1;
    for (const std::string& row : reporter.rows) std::fprintf(out, "%s\n", row.c_str());
    std::fclose(out);
  }
  return gFailed ? 1 : 0;
}
