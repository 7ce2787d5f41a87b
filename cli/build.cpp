// tellumorph build: a picture made into a mesh file by one of two pipelines over the same read and
// write steps. The full build runs the extension's build sequence on the stand-in host and shapes
// its mesh; the simplified build (--max-error, --max-triangles) makes triangles straight from the
// pixels. Each step either hands its results on in the BuildRun or says why it stops, and times
// itself for --verbose.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/primitive.h"
#include "bitmap/bmp_reader.h"
#include "bitmap/pixel_grid.h"
#include "builders/build_sequence.h"
#include "builders/height_law.h"
#include "cli/build_options.h"
#include "cli/build_run.h"
#include "cli/build_size.h"
#include "cli/commands.h"
#include "cli/float_check.h"
#include "cli/interrupt.h"
#include "cli/path_split.h"
#include "cli/placement_for_users.h"
#include "cli/progress_line.h"
#include "cli/reshape.h"
#include "cli/simplified_build.h"
#include "cli/simplify_grid.h"
#include "cli/texture_points.h"
#include "meshio/chunk_writer.h"
#include "meshio/material_file.h"
#include "meshio/mesh_file.h"
#include "modeller/mesh_export.h"
#include "modeller/scene.h"
#include "modeller/solid.h"
#include "modeller/tsxapi_probe.h"
#include "parallel/thread_pool.h"
#include "picture/elevation_raster.h"
#include "picture/file_bytes.h"
#include "picture/levels.h"
#include "picture/picture_input.h"

namespace {

using build::BuildRun;
using build::CheckFloatRange;
using build::CheckOutput;
using build::CheckTexture;
using build::Clock;
using build::StepTimes;
using build::Write;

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

// What the file declares, and whether the full mesh fits in memory, before the pixels are read. A
// simplified build never makes the full mesh: what it needs beyond the picture grows with its
// triangles, and the picture's own block is checked as it is allocated.
bool OpenAndCheckSize(BuildRun* run, bool checkFullSize, std::optional<bool> opened) {
  run->split = SplitPath(run->options.input);
  // A stream has been read already (`opened`), to see whether it is a raster: never twice.
  if (!(opened ? *opened : run->input.Open(run->options.input))) {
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
      .oneSheet = !run->options.extensionMesh,
  };
  std::string refusal = CheckBuildSize(shape, AvailableMemory());
  if (refusal.empty()) refusal = CheckDecodedBlock(probe.decoded, probe.width, probe.rows);
  if (refusal.empty()) {
    // Known from the counts alone, so that a .glb that cannot hold the mesh is refused now.
    const BuildFootprint footprint = EstimateBuild(shape);
    refusal = CheckGlbSize(run->options.output, footprint.writtenVertices, footprint.writtenFaces,
                           footprint.writtenCorners, footprint.writtenTriangles, run->WritesUvs());
  }
  return refusal.empty() || run->Fail(1, refusal);
}

// --level: the picture's brightness range stretched to black and white in the grid and samples
// themselves, so that both pipelines and the error bound see the levelled picture.
bool Level(BuildRun* run) {
  const LevelRequest& level = run->options.level;
  const BrightnessRange found = FindBrightnessRange(run->grid, run->samples16);
  const std::string input = std::string("'") + run->options.input + "'";
  if (level.high > found.top) {
    return run->Fail(2, "tellumorph: --level " + FormatPictureUnits(level.low) + ":" +
                            FormatPictureUnits(level.high) + " passes " +
                            FormatPictureUnits(found.top) + ", the brightest " + input +
                            " can hold");
  }
  const bool own = level.high == 0;
  if (own && found.low == found.high) {
    return run->Fail(1, "tellumorph: cannot level " + input + ": its brightness is " +
                            FormatPictureUnits(found.low) +
                            " at every pixel, a flat picture with no range to stretch");
  }
  LevelPicture(&run->grid, &run->samples16, own ? found.low : level.low,
               own ? found.high : level.high);
  return true;
}

// Shared step: the picture's pixels into the grid, levelled when asked; or an elevation raster's
// values.
bool Read(BuildRun* run, bool checkFullSize, ProgressLine* line) {
  if (run->options.exaggerate > 0 && !run->options.trueScale) {
    return run->Fail(2,
                     "tellumorph: --exaggerate scales --true-scale heights; give --true-scale too");
  }
  int32_t rasterWidth = 0, rasterRows = 0;
  if (build::IsRasterInput(*run, &rasterWidth, &rasterRows))
    return build::ReadRaster(run, checkFullSize, line, rasterWidth, rasterRows);
  const BuildOptions& options = run->options;
  // Standard input and pipes are read once, whole: their bytes say whether they are a raster.
  std::error_code error;
  const bool stream = std::strcmp(options.input, "-") == 0 ||
                      (std::filesystem::exists(options.input, error) &&
                       !std::filesystem::is_regular_file(options.input, error) &&
                       !std::filesystem::is_directory(options.input, error));
  std::optional<bool> opened;
  if (stream && ReadsElevationRasters()) {
    opened = run->input.Open(options.input);
    if (*opened && IsElevationRasterBytes(run->input.data(), run->input.size()))
      return build::ReadRasterBytes(run, checkFullSize);
  }
  for (const auto& [given, name] :
       {std::pair{options.trueScale, "--true-scale"}, std::pair{options.fill, "--fill"}}) {
    if (given) {
      return run->Fail(2, std::string("tellumorph: ") + name + " needs an elevation raster; '" +
                              options.input + "' is read as a picture");
    }
  }
  if (!OpenAndCheckSize(run, checkFullSize, opened)) return false;
  std::string message;
  if (!DecodePicture(run->input.data(), run->input.size(), run->probe, run->split.directory,
                     run->split.name, &run->grid, &run->samples16, &message)) {
    return run->Fail(1, message);
  }
  // The pixels are in the grid now; the file's own bytes would only add to the build's peak.
  run->input.Close();
  return !run->options.level.on || Level(run);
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

// The refusal of a mesh that --size would take past what a float holds.
bool CannotScale(BuildRun* run) {
  char line[160];
  std::snprintf(line, sizeof line, "tellumorph: cannot scale the %s to --size %g", run->TypeName(),
                run->options.size);
  return run->Fail(1, line);
}

HeightLaw LawOf(const BuildRun& run) {
  const BuildOptions& options = run.options;
  return build::RasterLaw(
      run, {.type = options.type, .height = options.height, .relief = options.relief});
}

UserPlacement UserPlacementOf(const BuildRun& run) {
  if (run.isRaster && run.options.trueScale) return build::RasterPlacement(run);
  return UserPlacementFor(run.options.type, run.grid.width, run.grid.rows, LawOf(run),
                          run.options.size);
}

// --true-scale: the relief as written, in metres (final units with --size), which the simplifier's
// fractions are of.
double TrueScaleRange(const BuildRun& run) {
  return HeightRange(LawOf(run)) * UserPlacementOf(run).z;
}

// An elevation raster's --true-scale bound in metres (or final units with --size), as the fraction
// of the height range the simplifier takes.
double BoundFraction(const BuildRun& run) {
  const BuildOptions& options = run.options;
  if (!run.isRaster || !options.trueScale || options.maxError == 0) return options.maxError;
  const double range = TrueScaleRange(run);
  return range > 0 ? options.maxError / range : 0.5;
}

// --solid round a sheet with holes: walls along every edge of them and of the rim, the bottom the
// sheet's own faces laid flat; bottom vertex k lies under sheet vertex k.
bool CloseRoundHoles(BuildRun* run, const modeller::Polyhedron& sheet, const UserPlacement& place) {
  auto closed = modeller::CloseSurface(
      sheet, float(double(build::ReferenceOf(*run, place)) - run->options.solid),
      run->options.tessellate || run->options.Simplifies());
  if (!closed) return run->Fail(1, "tellumorph: cannot close the plane into a solid");
  run->bottomAbove.resize(sheet.vertexCount);
  std::iota(run->bottomAbove.begin(), run->bottomAbove.end(), 0u);
  run->made = std::move(closed);
  return true;
}

// The plane's sheet of a raster with holes: every face touching one left out, and --solid's
// surface closed round them.
bool LeaveOutHoles(BuildRun* run, const modeller::Polyhedron& sheet, const UserPlacement& place) {
  run->made = modeller::LeaveOutFaces(sheet, build::HoleFlags(*run, sheet), &run->keptVertices);
  if (!run->made) return run->Fail(1, "tellumorph: cannot leave the holes out of the plane");
  return run->options.solid <= 0 || CloseRoundHoles(run, *run->made, place);
}

// Full build, --extension-mesh: the size on the host's own vertex array, then --solid's closed
// copy; the mesh keeps the extension's placement.
bool PlaceAsExtension(BuildRun* run, const modeller::Polyhedron& built,
                      std::span<tsxVertex> vertices) {
  const BuildOptions& options = run->options;
  if (options.size != 0.0 && !ScaleToSize(built, vertices, options.size)) return CannotScale(run);
  if (options.solid > 0) {
    // The closed copy is the export's input only; the host's scene keeps the plane as built.
    run->made = modeller::MakeSolid(built, run->grid.width, run->grid.rows,
                                    static_cast<float>(options.solid), options.tessellate);
    if (!run->made) return run->Fail(1, "tellumorph: cannot close the plane into a solid");
    run->exported = {{.polyhedron = run->made.get(), .flags = 0}};
  }
  return true;
}

// Full build, the default: final units on the host's own vertex array, then the plane's one sheet
// or its closed copy, without the extension's half turn.
bool PlaceForUsers(BuildRun* run, const modeller::Polyhedron& built,
                   std::span<tsxVertex> vertices) {
  const BuildOptions& options = run->options;
  const UserPlacement place = UserPlacementOf(*run);
  if (!PlaceVertices(vertices, place)) return CannotScale(run);
  if (options.type != kPlane) return true;
  if (run->holes > 0) {
    const auto sheet = PlaneSheet(built, run->grid.width, run->grid.rows);
    if (!sheet) return run->Fail(1, "tellumorph: cannot take the plane's upper sheet");
    if (!LeaveOutHoles(run, *sheet, place)) return false;
  } else if (options.solid > 0) {
    run->made = modeller::MakeSolid(built, run->grid.width, run->grid.rows,
                                    static_cast<float>(options.solid), options.tessellate,
                                    build::ReferenceOf(*run, place));
    if (!run->made) return run->Fail(1, "tellumorph: cannot close the plane into a solid");
    TurnBack(run->made.get());
  } else {
    run->made = PlaneSheet(built, run->grid.width, run->grid.rows);
    if (!run->made) return run->Fail(1, "tellumorph: cannot take the plane's upper sheet");
  }
  run->exported = {{.polyhedron = run->made.get(), .flags = 0}};
  return true;
}

// Full build: the height law on the host's own vertex array, then the placement. With no law
// option, an 8-bit picture and --extension-mesh alone, the mesh stays exactly as the extension
// built it.
bool ShapeHostMesh(BuildRun* run) {
  const BuildOptions& options = run->options;
  const HeightLaw law = LawOf(*run);
  const modeller::Polyhedron& built = *run->exported[0].polyhedron;
  tsxPolyhedron* handle = tsxProbeSceneObject(0);
  const std::span<tsxVertex> vertices(tsxPolyhGetVxArray(handle),
                                      size_t(tsxProbeVertexCount(handle)));
  if (!IsExtensionLaw(law) || options.invert || !run->samples16.empty() || run->isRaster) {
    const std::span<const float> values(run->raster.values.data(), run->raster.values.size());
    if (!ApplyHeightLaw(vertices, run->grid, run->samples16, law, options.invert, values)) {
      return run->Fail(
          1, std::string("tellumorph: cannot apply the height law to the ") + run->TypeName());
    }
  }
  return options.extensionMesh ? PlaceAsExtension(run, built, vertices)
                               : PlaceForUsers(run, built, vertices);
}

// Simplified build: straight from the pixels; the stand-in host is not asked for the full mesh.
// The height law and --invert are the simplifier's to apply, to the vertices it keeps; so is
// --size with --extension-mesh. Otherwise the kept vertices get the full build's placement here.
bool Simplify(BuildRun* run) {
  const BuildOptions& options = run->options;
  std::string message;
  const SimplifyRequest request = {
      .grid = &run->grid,
      .type = options.type,
      .maxError = BoundFraction(*run),
      .maxTriangles = options.maxTriangles,
      .height = options.height,
      .relief = options.relief,
      .invert = options.invert,
      .size = options.extensionMesh ? options.size : 0.0,
      .threads = int32_t(options.threads),
      .samples16 = run->samples16.empty() ? nullptr : run->samples16.data(),
      .values = run->isRaster ? run->raster.values.data() : nullptr,
      .perUnit = LawOf(*run).perUnit,
      .valueLow = run->raster.low,
      .valueHigh = run->raster.high,
      .pixelsDone = &run->simplifiedPixels,
  };
  if (!SimplifyGrid(request, &run->simplified, &message)) return run->Fail(1, message);
  if (!options.extensionMesh) {
    modeller::Polyhedron& mesh = *run->simplified.polyhedron;
    if (options.type == kPlane) TurnBack(&mesh);
    if (!PlaceVertices({mesh.vertices.get(), mesh.vertexCount}, UserPlacementOf(*run)))
      return CannotScale(run);
  }
  run->exported = {{.polyhedron = run->simplified.polyhedron.get(), .flags = 0}};
  return true;
}

// Simplified build: the law and the size are in the mesh already; --solid's walls follow its own
// rim.
bool ShapeSimplified(BuildRun* run) {
  if (run->options.solid <= 0) return true;
  const UserPlacement place = UserPlacementOf(*run);
  if (run->holes > 0) {
    if (!CloseRoundHoles(run, *run->exported[0].polyhedron, place)) return false;
    run->exported = {{.polyhedron = run->made.get(), .flags = 0}};
    return true;
  }
  run->made =
      modeller::CloseSheet(*run->exported[0].polyhedron, run->simplified.rim,
                           static_cast<float>(run->options.solid), build::ReferenceOf(*run, place));
  if (!run->made) return run->Fail(1, "tellumorph: cannot close the plane into a solid");
  run->exported = {{.polyhedron = run->made.get(), .flags = 0}};
  return true;
}

// The full build: read, build on the host, shape, write.
bool FullBuild(BuildRun* run, ProgressLine* line) {
  StepTimes& t = run->times;
  if (!t.Time(&t.read, [&] { return Read(run, true, line); })) return false;
  line->Building(&run->progress, run->options.type, run->TypeName(), run->grid.width,
                 run->grid.rows);
  return t.Time(&t.build, [&] { return BuildOnHost(run); }) &&
         t.Time(&t.shape, [&] { return ShapeHostMesh(run) && CheckFloatRange(run); }) &&
         t.Time(&t.write, [&] { return Write(run, line); });
}

// The simplified build: read, simplify, shape, write.
bool SimplifiedBuild(BuildRun* run, ProgressLine* line) {
  StepTimes& t = run->times;
  if (!t.Time(&t.read, [&] { return Read(run, false, line); })) return false;
  line->Simplifying(&run->simplifiedPixels, uint64_t(run->grid.width) * uint64_t(run->grid.rows),
                    run->TypeName());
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
  if (!run.options.Simplifies()) return;
  if (!run.isRaster || !run.options.trueScale) {
    std::printf("%s\n", SimplifiedReport(run.simplified, run.options.maxError).c_str());
    return;
  }
  // --true-scale: the error in the bound's own units.
  const char* unit = run.options.size > 0 ? " units" : " m";
  const double range = TrueScaleRange(run);
  char bound[80] = "";
  if (run.options.maxError > 0)
    std::snprintf(bound, sizeof bound, " (bound %g%s)", run.options.maxError, unit);
  std::printf("simplified: %u triangles, largest error %.6g%s at any pixel with a value%s\n",
              run.simplified.polyhedron->FaceCount(), run.simplified.largestError * range, unit,
              bound);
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
  done = done && CheckTexture(&run) && CheckOutput(&run);
  // --threads sets the pool for the build and the writers alike.
  if (done) parallel::SetWorkerCount(unsigned(run.options.threads));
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
