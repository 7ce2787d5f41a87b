// What the steps of `tellumorph build` hand on to each other (BuildRun), how long they took, and
// the steps that check and write the output (build_output.cpp), shared by the two pipelines of
// build.cpp.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bmp_reader.h"
#include "bitmap/pixel_grid.h"
#include "builders/build_sequence.h"
#include "builders/height_law.h"
#include "cli/build_options.h"
#include "cli/path_split.h"
#include "cli/placement_for_users.h"
#include "cli/simplify_grid.h"
#include "meshio/chunk_writer.h"
#include "meshio/mesh_file.h"
#include "meshio/mesh_view.h"
#include "modeller/scene.h"
#include "modeller/tsxapi_probe.h"
#include "picture/elevation_raster.h"
#include "picture/file_bytes.h"
#include "picture/picture_input.h"

class ProgressLine;

namespace build {

using Clock = std::chrono::steady_clock;

// How long the steps of one run took, for --verbose; each step adds its own time.
struct StepTimes {
  double read = 0, build = 0, shape = 0, write = 0, total = 0;
  // The host's share of the full build, as the build sequence marks the end of each of its steps.
  double create = 0, displace = 0, tessellate = 0, adjacency = 0;
  Clock::time_point lastMark;
  meshio::ChunkTimes chunks;  // the export's, over its threads

  // Runs one step and adds the time it took to *seconds.
  template <typename Step>
  bool Time(double* seconds, Step step) {
    const Clock::time_point start = Clock::now();
    const bool done = step();
    *seconds += std::chrono::duration<double>(Clock::now() - start).count();
    return done;
  }

  // The build sequence's step marks: each adds the time since the previous mark.
  static void StepDone(void* context, BuildStep step) {
    StepTimes* times = static_cast<StepTimes*>(context);
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - times->lastMark).count();
    times->lastMark = now;
    switch (step) {
      case BuildStep::kCreate:
        times->create += seconds;
        break;
      case BuildStep::kDisplace:
        times->displace += seconds;
        break;
      case BuildStep::kTessellate:
        times->tessellate += seconds;
        break;
      case BuildStep::kAdjacency:
        times->adjacency += seconds;
        break;
    }
  }
};

// What the steps hand on to each other. Whatever a step had made is released on every path.
struct BuildRun {
  BuildOptions options;
  SplitName split;
  FileBytes input;
  PictureProbe probe = {};
  PixelGrid grid = {};
  std::vector<uint16_t> samples16;  // a 16-bit PNG's samples at full precision; empty otherwise
  BuildProgress progress = {};
  StepTimes times;
  // What the export writes: the host's scene as built, or what shaping made of it.
  std::vector<modeller::SceneEntry> exported;
  std::unique_ptr<modeller::Polyhedron> made;  // owns a closed copy (--solid)
  SimplifiedMesh simplified;                   // --max-error, --max-triangles: the mesh written
  meshio::MeshFileWriter writer;               // reserved before the long work, written at its end
  // --texture: the picture's bytes and what the formats make of it.
  FileBytes textureBytes;
  meshio::Texture texture;
  std::string failedFile;                     // the file a failed write was writing
  std::vector<uint32_t> planeRim;             // the full build's solid: the rim its bottom follows
  std::atomic<uint64_t> simplifiedPixels{0};  // the simplifier's progress
  // An elevation raster: its values, row 0 the top, NaN in a hole; without --true-scale levelled
  // to the brightness 0 .. 765. The grid is then black (full build) or has no block (simplified),
  // memory row 0 the top, as the values.
  bool isRaster = false;
  ElevationRaster raster;
  std::atomic<uint64_t> rasterRows{0};  // the reading's progress
  uint64_t holes = 0;                   // pixels in no face: no-data, and those with no cell left
  // The sheet with its holes left out: the full-build vertex of each of its vertices; and a
  // surface closed round holes: the sheet vertex above each bottom vertex.
  std::vector<uint32_t> keptVertices;
  std::vector<uint32_t> bottomAbove;
  // Why a step stopped: the line for stderr and the exit status.
  std::string failure;
  int status = 0;

  BuildRun() = default;
  BuildRun(const BuildRun&) = delete;
  BuildRun& operator=(const BuildRun&) = delete;
  ~BuildRun() {
    tsxProbeReset();
    ReleasePixelGrid(&grid);
  }
  const char* TypeName() const { return PrimitiveName(options.type); }
  // The extension's own mesh is written as its host exports it: without texture coordinates.
  bool WritesUvs() const { return !options.noUvs && !options.extensionMesh; }
  bool Fail(int exitStatus, std::string line) {
    status = exitStatus;
    failure = std::move(line);
    return false;
  }
};

// Elevation rasters (build_raster.cpp). Whether the input is one: a regular file the raster
// reader takes (not a picture by its first bytes), its size from its header.
bool IsRasterInput(const BuildRun& run, int32_t* width, int32_t* rows);
// The Read step for a raster of that size: checked for size, read, its holes filled or left out,
// levelled unless --true-scale; the grid the build needs made.
bool ReadRaster(BuildRun* run, bool checkFullSize, ProgressLine* line, int32_t width, int32_t rows);
// The same for standard input, whose bytes are in run->input (let go once read).
bool ReadRasterBytes(BuildRun* run, bool checkFullSize);
// The options' law with --true-scale's on a raster: z the values times --exaggerate.
HeightLaw RasterLaw(const BuildRun& run, HeightLaw law);
// --true-scale: the ground spacing, and --size scaling everything alike.
UserPlacement RasterPlacement(const BuildRun& run);
// Per face of the full build's sheet (its vertex c * rows + n at grid position (c, n)), 1 when a
// corner of the cell it lies in is a hole: a tessellated cell goes whole, as the simplified mesh
// leaves it out.
std::vector<uint8_t> HoleFlags(const BuildRun& run, const modeller::Polyhedron& sheet);
// Where black lies once placed, which --solid's BASE is measured from: z = 0, or with --true-scale
// the lowest value's height.
float ReferenceOf(const BuildRun& run, const UserPlacement& place);

// The output may not be the input, nor the texture's .mtl the texture; the output's folder and
// this run's temporary file, reserved now, so that from here on an interrupt removes it.
bool CheckOutput(BuildRun* run);
// --texture: a picture of a kind the output's format can take, read whole before the build.
bool CheckTexture(BuildRun* run);
// Before the file is made: the mesh as the file's 32-bit floats will hold it (exit 2 otherwise).
bool CheckFloatRange(BuildRun* run);
// The mesh into the reserved file (and an .obj's .mtl); a failure names its reason.
bool Write(BuildRun* run, ProgressLine* line);

}  // namespace build
