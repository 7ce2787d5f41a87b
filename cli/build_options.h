// The options of `tellumorph build`: one table that the parser, the usage line and the help text
// all read, so that an option cannot be taken without being listed or listed without being taken.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "builders/build_sequence.h"
#include "meshio/mesh_view.h"

struct BuildOptions {
  PrimitiveType type = kPlane;
  bool tessellate = false;
  const char* input = nullptr;
  const char* output = nullptr;
  const char* solid = nullptr;  // --solid BASE as given; checked against the type once all are read
  meshio::UpAxis up = meshio::UpAxis::kFormatDefault;
  // The height laws and the size; 0 keeps the extension's own law, or the mesh's own size.
  double height = 0.0;  // --height H, positive
  double relief = 0.0;  // --relief D, 0 < D <= 1
  double size = 0.0;    // --size L, positive
  bool invert = false;
  bool quiet = false;         // --quiet: no progress line
  double maxError = 0;        // --max-error E; 0 when not given
  uint64_t maxTriangles = 0;  // --max-triangles N; 0 when not given
  bool verbose = false;       // --verbose: how long each step took, on stderr
  int32_t threads = 0;        // --threads N, 1 .. kMaxThreads; 0: every core
};

constexpr int32_t kMaxThreads = 1024;

// One row of the table: how the option is written, what it takes and what it means.
struct BuildOption {
  const char* name;   // "--type", "-o"; null for the input picture, which has no name
  const char* value;  // the value's placeholder in the help text ("TYPE", "OUT"); null for a flag
  const char*
      usage;  // the value as the usage line writes it ("plane|cylinder|sphere"); null: `value`
  const char* expected;  // what the value may be, for messages ("plane, cylinder or sphere")
  bool required;
  const char* help;  // the help text, lines separated by '\n'
  // Stores the value (null for a flag); returns "" or the message that refuses it.
  std::string (*store)(BuildOptions* options, const char* value);
};

// In the order the usage line shows them.
const std::vector<BuildOption>& BuildOptionTable();

// "usage: tellumorph build --type plane|cylinder|sphere [--tessellate] ... IN -o OUT"
std::string BuildUsageLine();

// The options as `--help` lists them, each "    NAME VALUE" with its help text beside it.
void PrintBuildOptionHelp(std::FILE* out);

// Reads the arguments after "build" into *options. Each option at most once, in any order, one
// input picture. Returns "" or the one line that says what is wrong, e.g.
// "tellumorph: unknown type 'cone' (expected plane, cylinder or sphere)".
std::string ParseBuildOptions(int argc, char** argv, BuildOptions* options);
