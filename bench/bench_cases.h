// What the benchmarks measure, shared by the Google Benchmark runner (native) and the self-timed
// runner of the Win32 build: each case times its figure and its baseline in the same iteration and
// checks its result against the plain loops.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace bench {

enum class Figure {
  kLoad,           // LoadBitmap of a file; baseline: a plain read of the whole file
  kDisplacePlane,  // DisplacePlane on a created plane; baseline: memcpy of its vertex array
  kDisplaceCylinder,
  kDisplaceSphere,
  kBuildPlane,  // RunBuildSequence with Tessellate; baseline: the same at 256 by 256
  kBuildCylinder,
  kBuildSphere,
};

constexpr int32_t kSizes[] = {256, 1024, 4096};

// "Load", "Displace/plane", "Build/sphere", ...
const char* FigureName(Figure figure);
bool IsBuild(Figure figure);
bool IsLoad(Figure figure);

// One timed iteration. `figure` and `baseline` are seconds; a build has no baseline of its own.
struct Sample {
  double figure = 0;
  double baseline = 0;
};

enum class Outcome {
  kOk,
  kSkipped,   // could not be set up or run here (for example a 32-bit address space); says why
  kMismatch,  // the result differs from the plain loops: the run fails
};

class Case {
 public:
  virtual ~Case() = default;
  // Runs one iteration; untimed work (restoring the vertices, the host reset, the checksum) happens
  // outside the two timed intervals.
  virtual Outcome Run(Sample* sample, std::string* why) = 0;
  // Vertices (displacements, builds) or file bytes (the load) that one iteration handles.
  virtual uint64_t Items() const = 0;
};

// What one repetition shows: the load in MB/s, everything else in ns per vertex; `baseline` in the
// same unit; `ratio` the figure's time over the baseline's (a build's baseline is its own figure at
// 256 by 256, `buildAt256`, in ns per vertex; 0 when that was not measured).
struct Figures {
  double value = 0;
  double baseline = 0;
  double ratio = 0;
};
Figures Summarise(Figure figure, uint64_t items, uint64_t iterations, double figureSeconds,
                  double baselineSeconds, double buildAt256);

// One row of the summary table: "TREE\tFIGURE\tSIZE\tVALUE\tUNIT\tBASELINE\tRATIO" (or the error
// in place of the numbers), as scripts/bench prints it.
std::string TableRow(const char* tree, const std::string& name, double value, double baseline,
                     double ratio, const std::string& error);

// Writes the benchmarks' smooth picture as a 24-bit bottom-up BMP file; false on failure.
bool WriteSmoothBmp(const std::string& path, int32_t size);

// The least memory a build of `type` (0 plane, 1 cylinder, 2 sphere) on a size by size picture can
// end with on the stand-in host: the pixel block, the vertex array, and the faces as the host
// stores them (corner indices, face offsets; no adjacency, which nothing in a command reads).
uint64_t MemoryFloor(int32_t type, int32_t size, int32_t tessellate);

// Sets the case up: the pixels, the host's primitive, the reference checksum. Null (with `why`)
// when it cannot be set up here.
std::unique_ptr<Case> MakeCase(Figure figure, int32_t size, std::string* why);

}  // namespace bench
