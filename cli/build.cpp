// tellumorph build: a picture made into a mesh file by one of two pipelines over the same read and
// write steps. The full build runs the extension's build sequence on the stand-in host and shapes
// its mesh; the simplified build (--max-error, --max-triangles) makes triangles straight from the
// pixels. Each step either hands its results on in the BuildRun or says why it stops, and times
// itself for --verbose.
#include <cctype>
#include <cerrno>
#include <chrono>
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
#include "cli/float_check.h"
#include "cli/interrupt.h"
#include "cli/path_split.h"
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
#include "picture/file_bytes.h"
#include "picture/picture_input.h"

namespace {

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

// The name's extension in lower case (".bmp"), or "" when it has none.
std::string FormatOfName(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  std::string extension = name.substr(dot);
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// Why a file that did not open cannot be read: a folder, or the system's reason.
std::string WhyNotReadable(const char* path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return "it is a folder";
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return std::strerror(errno);
  std::fclose(file);
  return "it cannot be opened";
}

// The output may not be the input, nor the temporary file it is written through: found by the
// files' identity, so another spelling, a link or a hard link of the input is refused too. From
// here on an interrupt removes a temporary output.
bool CheckOutput(BuildRun* run) {
  const std::string output = run->options.output;
  std::error_code folder;
  if (std::filesystem::is_directory(output, folder)) {
    return run->Fail(1, "tellumorph: cannot write " + output + ": it is a folder");
  }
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

// What the file declares, and whether the full mesh fits in memory, before the pixels are read. A
// simplified build never makes the full mesh: what it needs beyond the picture grows with its
// triangles, and the picture's own block is checked as it is allocated.
bool OpenAndCheckSize(BuildRun* run, bool checkFullSize) {
  run->split = SplitPath(run->options.input);
  if (!run->input.Open(run->options.input)) {
    if (!run->input.failure().empty()) {
      return run->Fail(1, std::string("tellumorph: cannot read '") + run->options.input +
                              "': " + run->input.failure());
    }
    // A BMP keeps the extension's own text, as its reader gives it; any other picture says why.
    if (FormatOfName(run->options.input) == ".bmp") {
      std::vector<char> text(std::strlen(run->options.input) + 128);
      FormatLoadFailure(text.data(), text.size(), LoadStatus::kOpenFailed,
                        run->split.directory.c_str(), run->split.name.c_str());
      return run->Fail(1, text.data());
    }
    return run->Fail(1, std::string("tellumorph: cannot read '") + run->options.input +
                            "': " + WhyNotReadable(run->options.input));
  }
  run->probe = ProbePicture(run->input.data(), run->input.size());
  const PictureProbe& probe = run->probe;
  if (probe.width < 3 || probe.rows < 3) return true;  // the load says what is wrong
  if (!checkFullSize) {
    const std::string refusal = CheckSimplifiedSize(probe.width, probe.rows);
    return refusal.empty() || run->Fail(1, refusal);
  }
  const BuildShape shape = {
      .type = run->options.type,
      .tessellate = run->options.tessellate ? 1 : 0,
      .solid = run->options.solid > 0,
      .format = FormatOfPath(run->options.output),
      .width = probe.width,
      .rows = probe.rows,
      .decoded = probe.decoded,
      .declaredBlock = probe.declaredBytes,
  };
  std::string refusal = CheckBuildSize(shape, AvailableMemory());
  if (refusal.empty()) refusal = CheckDecodedBlock(probe.decoded, probe.width, probe.rows);
  if (refusal.empty()) {
    // Known from the counts alone, so that a .glb that cannot hold the mesh is refused now.
    const BuildFootprint footprint = EstimateBuild(shape);
    refusal = CheckGlbSize(run->options.output, footprint.writtenVertices, footprint.writtenFaces,
                           footprint.writtenCorners, footprint.writtenTriangles);
  }
  return refusal.empty() || run->Fail(1, refusal);
}

// Shared step: the picture's pixels into the grid.
bool Read(BuildRun* run, bool checkFullSize) {
  if (!OpenAndCheckSize(run, checkFullSize)) return false;
  std::string message;
  if (!DecodePicture(run->input.data(), run->input.size(), run->probe, run->split.directory,
                     run->split.name, &run->grid, &run->samples16, &message)) {
    return run->Fail(1, message);
  }
  // The pixels are in the grid now; the file's own bytes would only add to the build's peak.
  run->input.Close();
  return true;
}

// Full build: the extension's own build sequence on the stand-in host; its scene is what gets
// exported.
bool BuildOnHost(BuildRun* run) {
  const BuildRequest request = {
      .grid = &run->grid,
      .type = run->options.type,
      .tessellate = run->options.tessellate ? 1 : 0,
      .hostExtensionId = 0,
      .restore = nullptr,
      .restoreContext = nullptr,
  };
  run->progress.stepDone = StepTimes::StepDone;
  run->progress.stepContext = &run->times;
  run->times.lastMark = Clock::now();
  RunBuildSequence(request, &run->progress);
  const PrimitiveCounts created =
      CountPrimitive(run->options.type, 0, run->grid.width, run->grid.rows);
  if (tsxProbeSceneCount() != 1) {
    // The stand-in refuses a primitive only when it cannot allocate it.
    char line[200];
    std::snprintf(line, sizeof line,
                  "tellumorph: not enough memory for the host's %s of %lld vertices and %lld faces",
                  run->TypeName(), static_cast<long long>(created.vertices),
                  static_cast<long long>(created.faces));
    return run->Fail(1, line);
  }
  run->exported = modeller::Scene();
  // The host's tessellation leaves the faces as they were when it cannot allocate the triangles,
  // and its call says nothing: a face left with more than three corners is that failure.
  const modeller::Polyhedron& built = *run->exported[0].polyhedron;
  const uint64_t triangles = run->options.tessellate ? modeller::FanTriangleCount(built) : 0;
  if (run->options.tessellate && triangles != built.FaceCount()) {
    return run->Fail(1, "tellumorph: cannot tessellate: not enough memory for " +
                            std::to_string(triangles) + " triangles");
  }
  return true;
}

// Full build: the height law, then the size, on the host's own vertex array, then --solid's closed
// copy. With none of these options and an 8-bit picture, the mesh stays exactly as the extension
// built it.
bool ShapeHostMesh(BuildRun* run) {
  const BuildOptions& options = run->options;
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
  if (options.solid > 0) {
    // The closed copy is the export's input only; the host's scene keeps the plane as built.
    run->made = modeller::MakeSolid(built, run->grid.width, run->grid.rows,
                                    static_cast<float>(options.solid), options.tessellate);
    if (!run->made) return run->Fail(1, "tellumorph: cannot close the plane into a solid");
    run->exported = {{.polyhedron = run->made.get(), .flags = 0}};
  }
  return true;
}

// Simplified build: straight from the pixels; the stand-in host is not asked for the full mesh.
// The height law, --invert and --size are the simplifier's to apply, to the vertices it keeps.
bool Simplify(BuildRun* run) {
  const BuildOptions& options = run->options;
  std::string message;
  const SimplifyRequest request = {
      .grid = &run->grid,
      .type = options.type,
      .maxError = options.maxError,
      .maxTriangles = options.maxTriangles,
      .height = options.height,
      .relief = options.relief,
      .invert = options.invert,
      .size = options.size,
      .threads = 0,
      .samples16 = run->samples16.empty() ? nullptr : run->samples16.data(),
  };
  if (!SimplifyGrid(request, &run->simplified, &message)) return run->Fail(1, message);
  run->exported = {{.polyhedron = run->simplified.polyhedron.get(), .flags = 0}};
  return true;
}

// Simplified build: the law and the size are in the mesh already; --solid's walls follow its own
// rim.
bool ShapeSimplified(BuildRun* run) {
  if (run->options.solid <= 0) return true;
  run->made = modeller::CloseSheet(*run->exported[0].polyhedron, run->simplified.rim,
                                   static_cast<float>(run->options.solid));
  if (!run->made) return run->Fail(1, "tellumorph: cannot close the plane into a solid");
  run->exported = {{.polyhedron = run->made.get(), .flags = 0}};
  return true;
}

// Shared step, before the file is made: the mesh as the file's 32-bit floats will hold it.
bool CheckFloatRange(BuildRun* run) {
  const std::string refusal = FloatRefusal(CheckFloats(*run->exported[0].polyhedron), run->options);
  return refusal.empty() || run->Fail(2, refusal);
}

// Shared step: the mesh into the file. A failed write names its reason, from the errno of the
// step that failed.
bool Write(BuildRun* run, ProgressLine* line) {
  const char* output = run->options.output;
  if (line->Active()) {
    // A walk over every face: only for the line's percent.
    const modeller::Polyhedron& mesh = *run->exported[0].polyhedron;
    line->Writing(output, meshio::TemporaryPathOf(output),
                  ExpectedFileBytes(FormatOfPath(output), mesh.vertexCount, mesh.FaceCount(),
                                    mesh.faceIndices.size(), modeller::FanTriangleCount(mesh)));
  }
  const modeller::Polyhedron& mesh = *run->exported[0].polyhedron;
  const std::string tooLarge =
      CheckGlbSize(output, mesh.vertexCount, mesh.FaceCount(), mesh.faceIndices.size(),
                   FormatOfPath(output) == MeshFormat::kGlb ? modeller::FanTriangleCount(mesh) : 0);
  if (!tooLarge.empty()) return run->Fail(1, tooLarge);
  int error = 0;
  const meshio::ChunkTimes before = meshio::ChunkTimesSoFar();
  const int written = modeller::WriteMeshFile(output, run->exported, &error, run->options.up);
  const meshio::ChunkTimes after = meshio::ChunkTimesSoFar();
  run->times.chunks = {after.making - before.making, after.writing - before.writing};
  if (written == 0) return true;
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

// The full build: read, build on the host, shape, write.
bool FullBuild(BuildRun* run, ProgressLine* line) {
  StepTimes& t = run->times;
  if (!t.Time(&t.read, [&] { return Read(run, true); })) return false;
  line->Building(&run->progress, run->options.type, run->TypeName(), run->grid.width,
                 run->grid.rows);
  return t.Time(&t.build, [&] { return BuildOnHost(run); }) &&
         t.Time(&t.shape, [&] { return ShapeHostMesh(run) && CheckFloatRange(run); }) &&
         t.Time(&t.write, [&] { return Write(run, line); });
}

// The simplified build: read, simplify, shape, write.
bool SimplifiedBuild(BuildRun* run, ProgressLine* line) {
  StepTimes& t = run->times;
  if (!t.Time(&t.read, [&] { return Read(run, false); })) return false;
  line->Building(&run->progress, run->options.type, run->TypeName(), run->grid.width,
                 run->grid.rows);
  return t.Time(&t.build, [&] { return Simplify(run); }) &&
         t.Time(&t.shape, [&] { return ShapeSimplified(run) && CheckFloatRange(run); }) &&
         t.Time(&t.write, [&] { return Write(run, line); });
}

// The progress line shows once a command has run this long.
constexpr int32_t kProgressAfterMs = 500;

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
               t.read, t.create, t.displace, t.tessellate, t.adjacency, other, t.shape, t.write,
               t.chunks.writing, t.chunks.making, t.total);
}

void Report(const BuildRun& run) {
  const modeller::Polyhedron& mesh = *run.exported[0].polyhedron;
  std::printf("%s: %u vertices, %u faces -> %s\n", run.TypeName(), mesh.vertexCount,
              mesh.FaceCount(), run.options.output);
  if (run.options.Simplifies())
    std::printf("%s\n", SimplifiedReport(run.simplified, run.options.maxError).c_str());
}

}  // namespace

int RunBuild(int argc, char** argv) {
  if (argc == 1 && (std::strcmp(argv[0], "--help") == 0 || std::strcmp(argv[0], "-h") == 0)) {
    PrintBuildHelp();
    return 0;
  }
  const Clock::time_point start = Clock::now();
  BuildRun run;
  const std::string refusal = ParseBuildOptions(argc, argv, &run.options);
  bool done = refusal.empty() || run.Fail(2, refusal);
  done = done && CheckOutput(&run);
  if (done) {
    // Nothing here reads the face adjacency the sequence asks for: the host need not compute it.
    modeller::ComputeAdjacencyWhenFirstRead(true);
    tsxProbeReset();
    ProgressLine line(!run.options.quiet, run.options.input, kProgressAfterMs);
    done = run.options.Simplifies() ? SimplifiedBuild(&run, &line) : FullBuild(&run, &line);
  }
  run.times.total = std::chrono::duration<double>(Clock::now() - start).count();
  if (run.options.verbose) PrintTimes(run.times);
  if (!done) {
    std::fprintf(stderr, "%s\n", run.failure.c_str());
    return run.status;
  }
  Report(run);
  return 0;
}
