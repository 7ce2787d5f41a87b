// The option table of `tellumorph build` and the parser, usage line and help text that read it.
#include "cli/build_options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "api/primitive.h"
#include "cli/picture_input.h"
#include "cli/simplified_build.h"

namespace {

std::string StoreType(BuildOptions* options, const char* value) {
  for (int32_t t = 0; t < kPrimitiveTypeCount; ++t) {
    if (std::strcmp(value, PrimitiveName(t)) == 0) {
      options->type = static_cast<PrimitiveType>(t);
      return "";
    }
  }
  return std::string("tellumorph: unknown type '") + value +
         "' (expected plane, cylinder or sphere)";
}

std::string StoreTessellate(BuildOptions* options, const char*) {
  options->tessellate = true;
  return "";
}

std::string StoreSolid(BuildOptions* options, const char* value) {
  options->solid = value;
  return "";
}

std::string StoreUp(BuildOptions* options, const char* value) {
  if (std::strcmp(value, "y") == 0) {
    options->up = meshio::UpAxis::kY;
  } else if (std::strcmp(value, "z") == 0) {
    options->up = meshio::UpAxis::kZ;
  } else {
    return std::string("tellumorph: unknown up axis '") + value + "' (expected y or z)";
  }
  return "";
}

// A whole argument that is a finite number; false otherwise.
bool ReadNumber(const char* text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(*value);
}

std::string StoreHeight(BuildOptions* options, const char* value) {
  if (!ReadNumber(value, &options->height) || !(options->height > 0)) {
    return std::string("tellumorph: --height takes a positive number H, not '") + value + "'";
  }
  return "";
}

std::string StoreRelief(BuildOptions* options, const char* value) {
  if (!ReadNumber(value, &options->relief) || !(options->relief > 0 && options->relief <= 1)) {
    return std::string("tellumorph: --relief takes a number D with 0 < D <= 1, not '") + value +
           "'";
  }
  return "";
}

std::string StoreSize(BuildOptions* options, const char* value) {
  if (!ReadNumber(value, &options->size) || !(options->size > 0)) {
    return std::string("tellumorph: --size takes a positive number L, not '") + value + "'";
  }
  return "";
}

std::string StoreInvert(BuildOptions* options, const char*) {
  options->invert = true;
  return "";
}

std::string StoreQuiet(BuildOptions* options, const char*) {
  options->quiet = true;
  return "";
}

std::string StoreMaxError(BuildOptions* options, const char* value) {
  if (ParseMaxError(value, &options->maxError)) return "";
  return std::string(
             "tellumorph: --max-error takes a fraction of the height range between 0 and 1, not "
             "'") +
         value + "'";
}

std::string StoreMaxTriangles(BuildOptions* options, const char* value) {
  if (ParseMaxTriangles(value, &options->maxTriangles)) return "";
  return std::string(
             "tellumorph: --max-triangles takes a whole number from 1 to 2147483647, not '") +
         value + "'";
}

std::string StoreThreads(BuildOptions* options, const char* value) {
  uint64_t threads = 0;
  if (ParseMaxTriangles(value, &threads) && threads <= uint64_t(kMaxThreads)) {
    options->threads = int32_t(threads);
    return "";
  }
  return std::string("tellumorph: --threads takes a whole number from 1 to ") +
         std::to_string(kMaxThreads) + ", not '" + value + "'";
}

std::string StoreVerbose(BuildOptions* options, const char*) {
  options->verbose = true;
  return "";
}

std::string StoreInput(BuildOptions* options, const char* value) {
  if (value[0] == '\0') return "tellumorph: an empty input name (expected a picture file)";
  options->input = value;
  return "";
}

std::string StoreOutput(BuildOptions* options, const char* value) {
  if (value[0] == '\0') return "tellumorph: -o needs a file name, not ''";
  options->output = value;
  return "";
}

// New options go before the input row, so that the usage line keeps "IN -o OUT" at its end.
const std::vector<BuildOption> kOptions = {
    {"--type", "TYPE", "plane|cylinder|sphere", "plane, cylinder or sphere", true,
     "plane (a height field), cylinder or sphere; required", StoreType},
    {"--tessellate", nullptr, nullptr, nullptr, false,
     "split the faces into triangles, as the extension's Tessellate does", StoreTessellate},
    {"--solid", "BASE", nullptr, "a positive number", false,
     "plane only: close it into a watertight solid whose flat bottom lies\n"
     "BASE units below z = 0 (walls join the rim to the bottom)",
     StoreSolid},
    {"--height", "H", nullptr, "a positive number", false,
     "plane only: a white pixel lies H units above a black one (default: the\n"
     "extension's scale, 1 unit; the plane's longer side is 2 units), e.g.\n"
     "--height 0.2 for a low terrain",
     StoreHeight},
    {"--relief", "D", nullptr, "a number D with 0 < D <= 1", false,
     "cylinder and sphere: the radius runs from 1 - D (black) to 1 (white)\n"
     "instead of the extension's (s + 1) / 766, e.g. --relief 0.1 for a\n"
     "shallow relief on a tube or a globe",
     StoreRelief},
    {"--invert", nullptr, nullptr, nullptr, false,
     "dark is high: brightness s becomes 765 - s before the height law", StoreInvert},
    {"--size", "L", nullptr, "a positive number", false,
     "scale the whole mesh uniformly so that its longer horizontal side is L\n"
     "units, heights alike, e.g. --size 100 for 100 mm on a printer",
     StoreSize},
    {"--quiet", nullptr, nullptr, nullptr, false,
     "no progress line (on a terminal, a build that takes more than half a\n"
     "second shows its stage, reading, building or writing, and percent)",
     StoreQuiet},
    {"--up", "AXIS", "y|z", "y or z", false,
     "the file's up axis, along which the heights point: y, the default of\n"
     ".obj and .glb, which are read Y-up (the host's x, y, z written as\n"
     "x, z, -y), or z, the default of .ply and .stl, as the host builds it",
     StoreUp},
    {"--max-error", "E", nullptr, "a number between 0 and 1", false,
     "write a simplified mesh of triangles instead of one vertex per pixel:\n"
     "at every pixel it lies within E of the pixel's height (for the\n"
     "cylinder and sphere: radius), E a fraction of the full height range;\n"
     "the grid's corners are kept, and the error is measured and reported;\n"
     "e.g. --max-error 0.005",
     StoreMaxError},
    {"--max-triangles", "N", nullptr, "a whole number from 1 to 2147483647", false,
     "write the best simplified mesh of at most N triangles; with --max-error,\n"
     "whichever is reached first; e.g. --max-triangles 100000",
     StoreMaxTriangles},
    {"--threads", "N", nullptr, "a whole number from 1 to 1024", false,
     "threads to build and write with (default: every core); the file is\n"
     "the same for any N",
     StoreThreads},
    {"--verbose", nullptr, nullptr, nullptr, false,
     "print on stderr how long each step took: reading, the host's create,\n"
     "the displacement, tessellation, adjacency, post-processing, the export\n"
     "(making the file's bytes on several threads, and writing them)",
     StoreVerbose},
    {nullptr, "IN", nullptr, "a picture file", true,
     ReadsPngAndJpeg() ? "a 24-bit uncompressed BMP, read by the extension's own reader, or a PNG\n"
                         "(any bit depth; 16 bits kept at full precision) or a JPEG, decoded to\n"
                         "the same pixels (grey gives grey pixels, alpha is ignored);\n"
                         "no other format is read"
                       : "a 24-bit uncompressed BMP, read by the extension's own reader; this\n"
                         "Windows build reads no other format (no PNG or JPEG decoder)",
     StoreInput},
    {"-o", "OUT", nullptr, "the output file", true,
     "output file, written only when everything succeeded; its extension\n"
     "picks the format: .obj (text), .ply (binary, polygons kept), .stl\n"
     "(binary, triangles) or .glb (glTF 2.0 binary, triangles)",
     StoreOutput},
};

// "--type TYPE", "IN", "--tessellate": the option as its help line begins.
std::string Written(const BuildOption& option, bool forUsage) {
  const char* value = forUsage && option.usage != nullptr ? option.usage : option.value;
  if (option.name == nullptr) return value;
  if (value == nullptr) return option.name;
  return std::string(option.name) + " " + value;
}

std::string ExpectedNames() {
  std::string names;
  for (const BuildOption& option : kOptions) {
    if (option.name == nullptr) continue;
    names += names.empty() ? "" : ", ";
    names += option.name;
  }
  return names;
}

}  // namespace

const std::vector<BuildOption>& BuildOptionTable() { return kOptions; }

std::string BuildUsageLine() {
  std::string line = "usage: tellumorph build";
  for (const BuildOption& option : kOptions) {
    const std::string written = Written(option, true);
    line += option.required ? " " + written : " [" + written + "]";
  }
  return line;
}

void PrintBuildOptionHelp(std::FILE* out) {
  for (const BuildOption& option : kOptions) {
    const std::string written = Written(option, false);
    const char* text = option.help;
    std::fprintf(out, "    %-18s ", written.c_str());
    if (written.size() > 18) std::fprintf(out, "\n%23s", "");
    while (const char* end = std::strchr(text, '\n')) {
      std::fprintf(out, "%.*s\n%23s", int(end - text), text, "");
      text = end + 1;
    }
    std::fprintf(out, "%s\n", text);
  }
}

std::string ParseBuildOptions(int argc, char** argv, BuildOptions* options) {
  std::vector<bool> seen(kOptions.size(), false);
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    const bool named = arg[0] == '-' && arg[1] != '\0';
    size_t row = 0;
    while (row < kOptions.size() &&
           !(named ? kOptions[row].name != nullptr && std::strcmp(arg, kOptions[row].name) == 0
                   : kOptions[row].name == nullptr)) {
      ++row;
    }
    if (row == kOptions.size()) {
      return std::string("tellumorph: unknown option '") + arg + "' (expected one of " +
             ExpectedNames() + ")";
    }
    const BuildOption& option = kOptions[row];
    if (seen[row]) {
      if (option.name == nullptr) {
        return std::string("tellumorph: a second input '") + arg + "' (expected one picture)";
      }
      return std::string("tellumorph: ") + option.name + " given twice (expected it once)";
    }
    seen[row] = true;
    const char* value = nullptr;
    if (option.name == nullptr) {
      value = arg;
    } else if (option.value != nullptr) {
      if (i + 1 >= argc) {
        return std::string("tellumorph: ") + option.name + " needs a value (expected " +
               option.expected + ")";
      }
      value = argv[++i];
    }
    const std::string refusal = option.store(options, value);
    if (!refusal.empty()) return refusal;
  }
  for (size_t row = 0; row < kOptions.size(); ++row) {
    if (!kOptions[row].required || seen[row]) continue;
    const BuildOption& option = kOptions[row];
    if (option.name == nullptr)
      return std::string("tellumorph: no input picture (expected ") + option.expected + ")";
    return std::string("tellumorph: missing ") + option.name + " (expected " +
           Written(option, true) + ")";
  }
  return "";
}
