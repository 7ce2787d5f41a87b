// tellumorph build: the extension's build sequence for one bitmap on the stand-in host, written out
// as a mesh file. RunBuild is its steps in order: parse, check the output and the size, load,
// build, post-process, export, report; each step either hands its results on in the BuildRun or
// says why it stops.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "api/primitive.h"
#include "bitmap/bmp_reader.h"
#include "bitmap/pixel_grid.h"
#include "builders/build_sequence.h"
#include "builders/height_law.h"
#include "cli/build_options.h"
#include "cli/build_size.h"
#include "cli/commands.h"
#include "cli/file_bytes.h"
#include "cli/interrupt.h"
#include "cli/path_split.h"
#include "cli/picture_input.h"
#include "cli/progress_line.h"
#include "cli/reshape.h"
#include "cli/simplified_build.h"
#include "cli/simplify.h"
#include "meshio/chunk_writer.h"
#include "meshio/mesh_file.h"
#include "modeller/mesh_export.h"
#include "modeller/scene.h"
#include "modeller/solid.h"
#include "modeller/tsxapi_probe.h"
#include "parallel/thread_pool.h"

namespace {

// What the steps hand on to each other. Whatever a step had made is released on every path.
struct BuildRun {
  BuildOptions options;
  float base = 0.0f;  // --solid's BASE once checked
  SplitName split;
  FileBytes input;
  PictureProbe probe = {};
  PixelGrid grid = {};
  std::vector<uint16_t> samples16;  // a 16-bit PNG's samples at full precision; empty otherwise
  BuildProgress progress = {};
  // What the export writes: the host's scene as built, or what post-processing made of it.
  std::vector<modeller::SceneEntry> exported;
  std::unique_ptr<modeller::Polyhedron> made;  // owns a post-processed polyhedron
  SimplifiedMesh simplified;                   // --max-error, --max-triangles: the mesh written
  std::atomic<uint64_t> simplifiedPixels{0};   // the simplifier's progress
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
  bool Simplifies() const { return options.maxError > 0 || options.maxTriangles > 0; }
  bool Fail(int exitStatus, std::string line) {
    status = exitStatus;
    failure = std::move(line);
    return false;
  }
};

void PrintBuildHelp() {
  std::printf("%s\n", BuildUsageLine().c_str());
  PrintBuildOptionHelp(stdout);
  std::printf(
      "Runs the extension's build for the type on the stand-in host and writes the scene to OUT.\n"
      "A build that cannot fit in memory is refused before it starts. Prints 'TYPE: V vertices,\n"
      "F faces -> OUT', and with --max-error or --max-triangles also 'simplified: T triangles,\n"
      "largest error X of the height range at any pixel (bound E)', X measured over every pixel.\n"
      "A picture that does not load gives one line on stderr and exit 1, and no output file; bad\n"
      "usage gives the reason and exit 2.\n");
}

// BASE of --solid: a positive number that is finite as a float. False otherwise.
bool ParseBase(const char* text, float* base) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value > 0) || !(value <= 3.4e38)) return false;
  *base = static_cast<float>(value);
  return *base > 0;
}

// The arguments, and what they mean together.
bool Parse(int argc, char** argv, BuildRun* run) {
  const std::string refusal = ParseBuildOptions(argc, argv, &run->options);
  if (!refusal.empty()) return run->Fail(2, refusal + "\n" + BuildUsageLine());
  const BuildOptions& options = run->options;
  if (options.solid != nullptr) {
    if (options.type != kPlane) {
      return run->Fail(
          2, std::string("tellumorph: --solid closes a plane; it does not apply to the ") +
                 run->TypeName());
    }
    if (!ParseBase(options.solid, &run->base)) {
      return run->Fail(
          2, std::string("tellumorph: --solid takes a positive BASE, not '") + options.solid + "'");
    }
  }
  if (options.height != 0.0 && options.type != kPlane) {
    return run->Fail(2, std::string("tellumorph: --height sets the plane's heights; the ") +
                            run->TypeName() + " takes --relief D");
  }
  if (options.relief != 0.0 && options.type == kPlane) {
    return run->Fail(2,
                     "tellumorph: --relief sets the radius of the cylinder and the sphere; the "
                     "plane takes --height H");
  }
  return true;
}

// The output may not be the input, nor the temporary file it is written through: found by the
// files' identity, so another spelling, a link or a hard link of the input is refused too. From
// here on an interrupt removes a temporary output.
bool CheckOutput(BuildRun* run) {
  const std::string output = run->options.output;
  for (const std::string& written : {output, meshio::TemporaryPathOf(output)}) {
    std::error_code error;
    if (std::filesystem::equivalent(run->options.input, written, error) && !error) {
      return run->Fail(1, "tellumorph: cannot write " + written + ": it is the input picture " +
                              run->options.input);
    }
  }
  RemoveOutputOnInterrupt();
  return true;
}

// What the file declares, and whether the whole command fits in memory, before the pixels are read.
bool CheckSize(BuildRun* run) {
  run->split = SplitPath(run->options.input);
  if (!run->input.Open(run->options.input)) {
    std::vector<char> text(std::strlen(run->options.input) + 128);
    FormatLoadFailure(text.data(), text.size(), LoadStatus::kOpenFailed,
                      run->split.directory.c_str(), run->split.name.c_str());
    return run->Fail(1, text.data());
  }
  run->probe = ProbePicture(run->input.data(), run->input.size());
  const PictureProbe& probe = run->probe;
  if (probe.width < 3 || probe.rows < 3) return true;  // the load says what is wrong
  // A simplified build never makes the full mesh: what it needs beyond the picture grows with its
  // triangles, and the picture's own block is checked as it is allocated.
  if (run->Simplifies()) return true;
  const BuildShape shape = {
      .type = run->options.type,
      .tessellate = run->options.tessellate ? 1 : 0,
      .solid = run->options.solid != nullptr,
      .format = FormatOfPath(run->options.output),
      .width = probe.width,
      .rows = probe.rows,
      .decoded = probe.decoded,
      .declaredBlock = probe.declaredBytes,
  };
  const std::string refusal = CheckBuildSize(shape, AvailableMemory());
  if (!refusal.empty()) return run->Fail(1, refusal);
  return true;
}

bool Load(BuildRun* run) {
  std::string message;
  if (!DecodePicture(run->input.data(), run->input.size(), run->probe, run->split.directory,
                     run->split.name, &run->grid, &run->samples16, &message)) {
    return run->Fail(1, message);
  }
  // The pixels are in the grid now; the file's own bytes would only add to the build's peak.
  run->input.Close();
  return true;
}

// The extension's own build sequence on the stand-in host; its scene is what gets exported.
bool Build(BuildRun* run) {
  // Nothing here reads the face adjacency the sequence asks for: the host need not compute it.
  modeller::ComputeAdjacencyWhenFirstRead(true);
  tsxProbeReset();
  if (run->Simplifies()) {
    // Straight from the pixels; the stand-in host is not asked for the full mesh. The height law,
    // --invert and --size are the simplifier's to apply, to the vertices it keeps.
    std::string message;
    const SimplifyRequest request = {
        .grid = &run->grid,
        .type = run->options.type,
        .maxError = run->options.maxError,
        .maxTriangles = run->options.maxTriangles,
        .height = run->options.height,
        .relief = run->options.relief,
        .invert = run->options.invert,
        .size = run->options.size,
        .threads = run->options.threads,
        .samples16 = run->samples16.empty() ? nullptr : run->samples16.data(),
        .pixelsDone = &run->simplifiedPixels,
    };
    if (!SimplifyGrid(request, &run->simplified, &message)) return run->Fail(1, message);
    run->exported = {{.polyhedron = run->simplified.polyhedron.get(), .flags = 0}};
    return true;
  }
  const BuildRequest request = {
      .grid = &run->grid,
      .type = run->options.type,
      .tessellate = run->options.tessellate ? 1 : 0,
      .hostExtensionId = 0,
      .restore = nullptr,
      .restoreContext = nullptr,
  };
  RunBuildSequence(request, &run->progress);
  if (tsxProbeSceneCount() != 1) {
    return run->Fail(1, std::string("tellumorph: the host did not take the ") + run->TypeName() +
                            " into its scene");
  }
  run->exported = modeller::Scene();
  return true;
}

// What the options make of the built mesh before it is written.
bool PostProcess(BuildRun* run) {
  const BuildOptions& options = run->options;
  if (run->Simplifies()) {
    // The law and the size are in the simplified mesh already; its walls follow its own rim.
    if (options.solid != nullptr) {
      run->made =
          modeller::CloseSheet(*run->exported[0].polyhedron, run->simplified.rim, run->base);
      if (!run->made) return run->Fail(1, "tellumorph: cannot close the plane into a solid");
      run->exported = {{.polyhedron = run->made.get(), .flags = 0}};
    }
    return true;
  }
  // The height law, then the size, on the host's own vertex array. With none of these options and
  // an 8-bit picture, the mesh stays exactly as the extension built it.
  const HeightLaw law = {.type = options.type, .height = options.height, .relief = options.relief};
  const modeller::Polyhedron& built = *run->exported[0].polyhedron;
  tsxPolyhedron* handle = tsxProbeSceneObject(0);
  const std::span<tsxVertex> vertices(tsxPolyhGetVxArray(handle),
                                      size_t(tsxProbeVertexCount(handle)));
  if (!IsExtensionLaw(law) || options.invert || !run->samples16.empty()) {
    if (!ApplyHeightLaw(vertices, run->grid, run->samples16, law, options.invert)) {
      return run->Fail(
          1, std::string("tellumorph: cannot apply the height law to the ") + run->TypeName());
    }
  }
  if (options.size != 0.0 && !ScaleToSize(built, vertices, options.size)) {
    char line[160];
    std::snprintf(line, sizeof line, "tellumorph: cannot scale the %s to --size %g",
                  run->TypeName(), options.size);
    return run->Fail(1, line);
  }
  if (run->options.solid != nullptr) {
    // The closed copy is the export's input only; the host's scene keeps the plane as built.
    const modeller::Polyhedron* plane = run->exported[0].polyhedron;
    run->made = modeller::MakeSolid(*plane, run->grid.width, run->grid.rows, run->base,
                                    run->options.tessellate);
    if (!run->made) return run->Fail(1, "tellumorph: cannot close the plane into a solid");
    run->exported = {{.polyhedron = run->made.get(), .flags = 0}};
  }
  return true;
}

// A failed write names its reason, from the errno of the step that failed.
bool Export(BuildRun* run) {
  const char* output = run->options.output;
  int error = 0;
  if (modeller::WriteMeshFile(output, run->exported, &error, run->options.up) == 0) return true;
  if (error == EEXIST) {
    return run->Fail(1, std::string("tellumorph: cannot write ") + output + ": " +
                            meshio::TemporaryPathOf(output) +
                            ", the file it is first written to, already exists (left as it is)");
  }
  const char* reason =
      error != 0 ? std::strerror(error)
      : FormatOfPath(output) == MeshFormat::kUnknown
          ? "its extension names no format this tool writes (.obj, .ply, .stl or .glb)"
          : "the mesh does not fit the format";
  return run->Fail(1, std::string("tellumorph: cannot write ") + output + ": " + reason);
}

// The progress line shows once a command has run this long.
constexpr int32_t kProgressAfterMs = 500;

using Clock = std::chrono::steady_clock;

// How long the steps of one run took, for --verbose.
struct StepTimes {
  Clock::time_point lap = Clock::now();
  double read = 0, build = 0, postProcess = 0, output = 0, total = 0;
  // What the host's calls of the build took, from its call log.
  double create = 0, displace = 0, tessellate = 0, adjacency = 0;
  meshio::ChunkTimes chunks;  // the export's, over its threads

  // Seconds since the last lap.
  double Lap() {
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - lap).count();
    lap = now;
    return seconds;
  }

  // The host's share of the build: its create, tessellation and adjacency as timed in the call
  // log, and the displacement from the vertex array's hand-out to the next call.
  void ReadCallLog() {
    const std::vector<modeller::CallRecord> log = modeller::CallLog();
    for (size_t i = 0; i < log.size(); ++i) {
      const std::string& call = log[i].text;
      if (call.rfind("tsxCreate", 0) == 0) create += log[i].seconds;
      if (call.rfind("tsxPolyhTessellate", 0) == 0) tessellate += log[i].seconds;
      if (call.rfind("tsxPolyhComputeFaceAdjacency", 0) == 0) adjacency += log[i].seconds;
      if (call.rfind("tsxPolyhGetVxArray", 0) == 0 && i + 1 < log.size()) {
        displace += log[i + 1].start - (log[i].start + log[i].seconds);
      }
    }
  }
};

void PrintTimes(const StepTimes& t) {
  const double other = t.build - t.create - t.displace - t.tessellate - t.adjacency;
  std::fprintf(stderr,
               "tellumorph: read          %8.3f s  (open, probe and decode the picture)\n"
               "tellumorph: create        %8.3f s  (the host's primitive)\n"
               "tellumorph: displace      %8.3f s\n"
               "tellumorph: tessellate    %8.3f s\n"
               "tellumorph: adjacency     %8.3f s  (the host computes it when first read; nothing "
               "here reads it)\n"
               "tellumorph: other         %8.3f s  (the build's other host calls and steps)\n"
               "tellumorph: post-process  %8.3f s\n"
               "tellumorph: export        %8.3f s  (of which writing %.3f s; making the bytes %.3f "
               "s of thread time)\n"
               "tellumorph: total         %8.3f s\n",
               t.read, t.create, t.displace, t.tessellate, t.adjacency, other, t.postProcess,
               t.output, t.chunks.writing, t.chunks.making, t.total);
}

void Report(const BuildRun& run) {
  const modeller::Polyhedron& mesh = *run.exported[0].polyhedron;
  std::printf("%s: %u vertices, %u faces -> %s\n", run.TypeName(), mesh.vertexCount,
              mesh.FaceCount(), run.options.output);
  if (run.Simplifies())
    std::printf("%s\n", SimplifiedReport(run.simplified, run.options.maxError).c_str());
}

}  // namespace

int RunBuild(int argc, char** argv) {
  if (argc == 1 && (std::strcmp(argv[0], "--help") == 0 || std::strcmp(argv[0], "-h") == 0)) {
    PrintBuildHelp();
    return 0;
  }
  BuildRun run;
  StepTimes times;
  const Clock::time_point start = times.lap;
  bool going = Parse(argc, argv, &run) && CheckOutput(&run);
  if (going) parallel::SetWorkerCount(unsigned(run.options.threads));
  if (going) {
    ProgressLine line(!run.options.quiet, run.options.input, kProgressAfterMs);
    going = CheckSize(&run) && Load(&run);
    times.read = times.Lap();
    if (going) {
      if (run.Simplifies()) {
        line.Simplifying(&run.simplifiedPixels, uint64_t(run.grid.width) * uint64_t(run.grid.rows),
                         run.TypeName());
      } else {
        line.Building(&run.progress, run.options.type, run.TypeName(), run.grid.width,
                      run.grid.rows);
      }
      going = Build(&run);
      times.build = times.Lap();
      if (run.options.verbose) times.ReadCallLog();
      going = going && PostProcess(&run);
      times.postProcess = times.Lap();
    }
    if (going) {
      if (line.Active()) {
        // A walk over every face: only for the line's percent.
        const modeller::Polyhedron& mesh = *run.exported[0].polyhedron;
        line.Writing(
            run.options.output, meshio::TemporaryPathOf(run.options.output),
            ExpectedFileBytes(FormatOfPath(run.options.output), mesh.vertexCount, mesh.FaceCount(),
                              mesh.faceIndices.size(), modeller::FanTriangleCount(mesh)));
      }
      const meshio::ChunkTimes before = meshio::ChunkTimesSoFar();
      going = Export(&run);
      const meshio::ChunkTimes after = meshio::ChunkTimesSoFar();
      times.chunks = {after.making - before.making, after.writing - before.writing};
      times.output = times.Lap();
    }
  }
  times.total = std::chrono::duration<double>(Clock::now() - start).count();
  if (run.options.verbose) PrintTimes(times);
  if (!going) {
    std::fprintf(stderr, "%s\n", run.failure.c_str());
    return run.status;
  }
  Report(run);
  return 0;
}
