// The same benchmarks for the Win32 build, where Google Benchmark does not link: a small runner
// that times each case for a number of repetitions and writes their medians as rows of the table
// that scripts/bench prints for both trees (--table_out).
//
//   tellumorph_bench_win32.exe [--repetitions=N] [--min-time=SECONDS] [--filter=TEXT]
//   [--table_out=FILE]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_cases.h"

namespace {

using bench::Figure;

// Runs every figure at every size that passes the filter, one case at a time, and turns each case
// into one table row of medians. A case is made once and run for several repetitions; each
// repetition sums samples until enough figure time has passed, and Summarise turns the sums into a
// value, a baseline and a ratio. Build figures are also compared with their own result at size
// 256, which therefore has to run before the figure's other sizes. A skipped case costs only its
// own row, while a mismatch ends the whole run. Median averages the two middle values of an even
// count and gives 0 for none, as for a case skipped at once.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// minTime is in seconds of figure time for each repetition, baseline time not counted; an empty
// filter runs everything, and an empty tableOut writes no table.
struct Options {
  int repetitions = 5;
  double minTime = 0.3;
  std::string filter;
  std::string tableOut;
};

bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Returns the text after the key, or null when the argument does not start with it. The
    // pointer goes into argv, so it outlives `arg`.
    auto value = [&](const char* key) -> const char* {
      const size_t n = std::strlen(key);
      return arg.compare(0, n, key) == 0 ? argv[i] + n : nullptr;
    };
    if (const char* v = value("--repetitions=")) {
      // atoi gives 0 for text that is not a number, which the lower limit turns into one
      // repetition.
      options->repetitions = std::max(1, std::atoi(v));
    } else if (const char* v = value("--min-time=")) {
      options->minTime = std::atof(v);
    } else if (const char* v = value("--filter=")) {
      options->filter = v;
    } else if (const char* v = value("--table_out=")) {
      options->tableOut = v;
    } else {
      std::fprintf(
          stderr,
          "usage: %s [--repetitions=N] [--min-time=SECONDS] [--filter=TEXT] [--table_out=FILE]\n",
          argv[0]);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) return 2;
  const Figure figures[] = {
      Figure::kLoad,           Figure::kDisplacePlane, Figure::kDisplaceCylinder,
      Figure::kDisplaceSphere, Figure::kBuildPlane,    Figure::kBuildCylinder,
      Figure::kBuildSphere};
  std::map<Figure, double> buildAt256;
  bool failed = false;
  std::vector<std::string> table;
  for (Figure figure : figures) {
    for (int32_t size : bench::kSizes) {
      const std::string name = std::string(bench::FigureName(figure)) + "/" + std::to_string(size);
      if (!options.filter.empty() && name.find(options.filter) == std::string::npos) continue;
      std::fprintf(stderr, "%s ...\n", name.c_str());
      std::string why;
      std::vector<double> values, baselines, ratios;
      std::vector<double> perRepetition;  // figure seconds per iteration
      auto c = bench::MakeCase(figure, size, &why);
      bool skipped = c == nullptr;
      for (int rep = 0; !skipped && !failed && rep < options.repetitions; ++rep) {
        double figureSeconds = 0, baselineSeconds = 0;
        uint64_t iterations = 0;
        // Runs at least once, even with a minimum time of 0, and the cap of 100000 iterations ends
        // the loop for a case too quick to add up to the minimum.
        while (iterations == 0 || (figureSeconds < options.minTime && iterations < 100000)) {
          bench::Sample sample;
          const bench::Outcome outcome = c->Run(&sample, &why);
          if (outcome == bench::Outcome::kMismatch) {
            std::fprintf(stderr, "\n*** BENCHMARK FAILED: %s ***\n\n", why.c_str());
            failed = true;
            break;
          }
          if (outcome == bench::Outcome::kSkipped) {
            skipped = true;
            break;
          }
          figureSeconds += sample.figure;
          baselineSeconds += sample.baseline;
          ++iterations;
        }
        // Leaves before the sums of an interrupted repetition can enter the medians.
        if (failed || skipped) break;
        double at256 = 0;
        if (bench::IsBuild(figure)) {
          if (size == 256)
            perRepetition.push_back(
                bench::Summarise(figure, c->Items(), iterations, figureSeconds, 0, 0).value);
          // At 256 the reference is the median of the repetitions so far, this one included: after
          // 2 and 4 it is 3. Other sizes use the median stored once the 256 case ended.
          at256 = size == 256 ? Median(perRepetition) : buildAt256[figure];
        }
        const bench::Figures f =
            bench::Summarise(figure, c->Items(), iterations, figureSeconds, baselineSeconds, at256);
        values.push_back(f.value);
        baselines.push_back(f.baseline);
        ratios.push_back(f.ratio);
      }
      c.reset();
      if (bench::IsBuild(figure) && size == 256 && !values.empty())
        buildAt256[figure] = Median(values);
      // Added before the check for failure, so the failing case also gets its row, with the reason
      // in it.
      table.push_back(bench::TableRow("win32", name, Median(values), Median(baselines),
                                      Median(ratios), failed || skipped ? why : ""));
      if (failed) break;
      if (skipped) std::fprintf(stderr, "  skipped: %s\n", why.c_str());
    }
    if (failed) break;
  }
  if (!options.tableOut.empty()) {
    std::FILE* out = std::fopen(options.tableOut.c_str(), "w");
    if (out == nullptr) return 1;
    for (const std::string& row : table) std::fprintf(out, "%s\n", row.c_str());
    std::fclose(out);
  }
  return failed ? 1 : 0;
}
