// tellumorph build: the extension's build sequence for one bitmap on the stand-in host, written out
// as a mesh file.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "bitmap/bmp_reader.h"
#include "bitmap/pixel_grid.h"
#include "builders/build_sequence.h"
#include "cli/build_size.h"
#include "cli/commands.h"
#include "cli/file_bytes.h"
#include "cli/path_split.h"
#include "cli/picture_input.h"
#include "cli/solid.h"
#include "modeller/mesh_export.h"
#include "modeller/scene.h"
#include "modeller/tsxapi_probe.h"

namespace {

const char* const kTypeNames[] = {"plane", "cylinder", "sphere"};

void PrintBuildUsage(FILE* out) {
  std::fprintf(out, "usage: tellumorph build --type plane|cylinder|sphere [--tessellate] IN.bmp -o OUT\n");
}

struct BuildOptions {
  int32_t type = -1;
  int32_t tessellate = 0;
  const char* input = nullptr;
  const char* output = nullptr;
  const char* solid = nullptr;  // --solid BASE as given
};

int32_t TypeFromName(const char* name) {
  for (int32_t t = 0; t < 3; ++t) {
    if (std::strcmp(name, kTypeNames[t]) == 0) return t;
  }
  return -1;
}

// Options in any order; each at most once. False on anything else.
bool ParseOptions(int argc, char** argv, BuildOptions* options) {
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--type") == 0) {
      if (i + 1 >= argc || options->type != -1) return false;
      options->type = TypeFromName(argv[++i]);
      if (options->type == -1) return false;
    } else if (std::strcmp(arg, "--tessellate") == 0) {
      if (options->tessellate) return false;
      options->tessellate = 1;
    } else if (std::strcmp(arg, "--solid") == 0) {
      if (i + 1 >= argc || options->solid != nullptr) return false;
      options->solid = argv[++i];
    } else if (std::strcmp(arg, "-o") == 0) {
      if (i + 1 >= argc || options->output != nullptr || argv[i + 1][0] == '\0') return false;
      options->output = argv[++i];
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return false;
    } else {
      if (options->input != nullptr || arg[0] == '\0') return false;
      options->input = arg;
    }
  }
  return options->type != -1 && options->input != nullptr && options->output != nullptr;
}

bool StderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

// Shows where the build stands on stderr, once it has taken more than a second. Reads the
// builder's progress record only; stopped and joined before the command returns.
class ProgressLine {
 public:
  ProgressLine(const BuildProgress& progress, const PixelGrid& grid, const char* typeName)
      : progress_(progress), grid_(grid), typeName_(typeName) {
    if (StderrIsTerminal()) thread_ = std::thread([this] { Run(); });
  }
  ~ProgressLine() { Stop(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void SetWriting(const char* path) {
    std::lock_guard<std::mutex> lock(mutex_);
    writing_ = path;
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; })) return;
    bool shown = false;
    while (!done_) {
      char line[200];
      Describe(line, sizeof line);
      std::fprintf(stderr, "\r%-79.79s", line);
      std::fflush(stderr);
      shown = true;
      wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return done_; });
    }
    if (shown) {
      std::fprintf(stderr, "\r%79s\r", "");
      std::fflush(stderr);
    }
  }

  // Called with the mutex held.
  void Describe(char* line, size_t size) const {
    const int32_t row = progress_.row;
    const int32_t column = progress_.column;
    if (writing_ != nullptr) {
      std::snprintf(line, size, "tellumorph: writing %s", writing_);
    } else if (progress_.polyhedron == nullptr) {
      std::snprintf(line, size, "tellumorph: creating the %s", typeName_);
    } else if (row == grid_.rows - 1 && column == grid_.width - 1) {
      std::snprintf(line, size, "tellumorph: host post-processing the %s", typeName_);
    } else {
      std::snprintf(line, size, "tellumorph: displacing the %s: row %d of %d, column %d of %d", typeName_,
                    row + 1, grid_.rows, column + 1, grid_.width);
    }
  }

  const BuildProgress& progress_;
  const PixelGrid& grid_;
  const char* typeName_;
  const char* writing_ = nullptr;
  bool done_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace

// BASE of --solid: a positive number that is finite as a float. False otherwise.
bool ParseBase(const char* text, float* base) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value > 0) || !(value <= 3.4e38)) return false;
  *base = static_cast<float>(value);
  return *base > 0;
}

int RunBuild(int argc, char** argv) {
  if (argc == 1 && (std::strcmp(argv[0], "--help") == 0 || std::strcmp(argv[0], "-h") == 0)) {
    PrintBuildUsage(stdout);
    std::printf(
        "       [--solid BASE]  (plane only)\n"
        "%s"
        "Runs the extension's build for the type on the stand-in host and writes the scene to OUT, in the\n"
        "format its extension names: .obj, .ply (binary), .stl (binary) or .glb (glTF binary).\n"
        "--solid BASE closes the plane into a watertight solid with a flat bottom BASE units below\n"
        "z = 0, for printing. A build that cannot fit in memory is refused before it starts.\n"
        "Prints 'TYPE: V vertices, F faces -> OUT'. A picture that does not load gives one line on\n"
        "stderr and exit 1, and no output file.\n",
        ReadsPngAndJpeg()
            ? "Reads IN as the extension does when it is a 24-bit uncompressed BMP; a PNG (any bit depth,\n"
              "grey, palette or colour; 16 bits kept at full precision) or a JPEG is decoded into the same\n"
              "pixel layout. No other format is read.\n"
            : "Reads IN as the extension does: 24-bit uncompressed BMP only; this Windows build has\n"
              "no PNG or JPEG decoder (the native Linux build reads both).\n");
    return 0;
  }
  BuildOptions options;
  if (!ParseOptions(argc, argv, &options)) {
    PrintBuildUsage(stderr);
    return 2;
  }
  const char* typeName = kTypeNames[options.type];
  float base = 0.0f;
  if (options.solid != nullptr) {
    if (options.type != kPlane) {
      std::fprintf(stderr, "tellumorph: --solid closes a plane; it does not apply to the %s\n", typeName);
      return 2;
    }
    if (!ParseBase(options.solid, &base)) {
      std::fprintf(stderr, "tellumorph: --solid takes a positive BASE, not '%s'\n", options.solid);
      return 2;
    }
  }

  // What the file declares, then the size check, all before the pixels are decoded.
  const SplitName split = SplitPath(options.input);
  FileBytes input;
  if (!input.Open(options.input)) {
    std::vector<char> text(std::strlen(options.input) + 128);
    FormatLoadFailure(text.data(), text.size(), LoadStatus::OpenFailed, split.directory.c_str(), split.name.c_str());
    std::fprintf(stderr, "%s\n", text.data());
    return 1;
  }
  const PictureProbe probe = ProbePicture(input.data(), input.size());
  if (probe.width >= 3 && probe.rows >= 3) {
    const BuildShape shape = {options.type, options.tessellate, options.solid != nullptr,
                              FormatOfPath(options.output), probe.width, probe.rows,
                              probe.decoded, probe.declaredBytes};
    const std::string refusal = CheckBuildSize(shape, AvailableMemory());
    if (!refusal.empty()) {
      std::fprintf(stderr, "%s\n", refusal.c_str());
      return 1;
    }
  }

  PixelGrid grid = {};
  std::vector<uint16_t> samples16;  // a 16-bit PNG's samples at full precision; empty otherwise
  std::string message;
  if (!DecodePicture(input.data(), input.size(), probe, split.directory, split.name, &grid, &samples16, &message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    ReleasePixelGrid(&grid);
    return 1;
  }

  tsxProbeReset();
  BuildProgress progress = {};
  const BuildRequest request = {&grid, options.type, options.tessellate, 0, nullptr, nullptr};
  int result = 0;
  int32_t vertices = 0;
  int32_t faces = 0;
  {
    ProgressLine line(progress, grid, typeName);
    RunBuildSequence(request, &progress);
    if (tsxProbeSceneCount() != 1) {
      line.Stop();
      std::fprintf(stderr, "tellumorph: the host did not take the %s into its scene\n", typeName);
      result = 1;
    } else if (options.solid != nullptr) {
      // The closed copy is the export's input only; the host's scene keeps the plane as built.
      const modeller::Polyhedron* plane = modeller::FindPolyhedron(tsxProbeSceneObject(0));
      std::unique_ptr<modeller::Polyhedron> solid =
          plane ? MakeSolid(*plane, grid.width, grid.rows, base, options.tessellate != 0) : nullptr;
      if (!solid) {
        line.Stop();
        std::fprintf(stderr, "tellumorph: cannot close the plane into a solid\n");
        result = 1;
      } else {
        vertices = int32_t(solid->vertexCount);
        faces = int32_t(solid->FaceCount());
        line.SetWriting(options.output);
        const modeller::SceneEntry entry = {solid.get(), 0};
        int exported = -1;
        try {
          exported = modeller::WriteMeshFile(options.output, {&entry, 1});
        } catch (const std::exception&) {
          exported = -1;
        }
        line.Stop();
        if (exported != 0) {
          std::fprintf(stderr, "tellumorph: cannot write %s\n", options.output);
          result = 1;
        }
      }
    } else {
      tsxPolyhedron* object = tsxProbeSceneObject(0);
      vertices = tsxProbeVertexCount(object);
      faces = tsxProbeFaceCount(object);
      line.SetWriting(options.output);
      const int32_t exported = tsxProbeExportScene(options.output);
      line.Stop();
      if (exported != 0) {
        std::fprintf(stderr, "tellumorph: cannot write %s\n", options.output);
        result = 1;
      }
    }
  }
  tsxProbeReset();
  ReleasePixelGrid(&grid);
  if (result == 0) std::printf("%s: %d vertices, %d faces -> %s\n", typeName, vertices, faces, options.output);
  return result;
}
