// The options of `tellumorph build`: one table that the parser, the range checks, the usage line
// and the help text all read, so that an option cannot be taken without being listed or checked.
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "api/primitive.h"
#include "meshio/mesh_view.h"

// --level: stretch a brightness range of the picture to black and white before the height law.
struct LevelRequest {
  bool on;
  // In picture units, low < high; both 0 for the picture's own darkest and brightest.
  double low, high;
};

struct BuildOptions {
  PrimitiveType type = kPlane;
  bool tessellate = false;
  const char* input = nullptr;
  const char* output = nullptr;
  double solid = 0.0;  // --solid BASE, positive; 0 when not given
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
  // --extension-mesh: the mesh exactly as the extension builds it in its host (its two-sided plane,
  // its half turn, its proportions, --size scaling the whole mesh).
  bool extensionMesh = false;
  const char* texture = nullptr;  // --texture PICTURE; null when not given
  bool noUvs = false;             // --no-uvs: no texture coordinates in the file
  uint64_t threads = 0;           // --threads N, 1 .. kMaxThreads; 0: every core
  LevelRequest level = {};        // --level [LO:HI]
  // An elevation raster's plane at ground scale: x and y its ground distance, z its values in
  // metres times `exaggerate` (0 when not given: 1); --max-error is then in metres.
  bool trueScale = false;
  double exaggerate = 0.0;
  bool fill = false;  // --fill: an elevation raster's holes filled from their neighbours

  bool Simplifies() const { return maxError > 0 || maxTriangles > 0; }
};

constexpr uint64_t kMaxThreads = 1024;

// What an option's value is, and so how it is read and checked.
enum class ValueKind {
  kFlag,    // no value
  kChoice,  // one of the row's names
  kNumber,  // a whole argument that is a finite number, within the row's range
  kCount,   // a whole argument of decimal digits, within the row's range
  kText,    // any text but the empty one
  kLevel,   // an optional LO:HI; the next argument is taken as it when it begins with a digit
};

struct OptionChoice {
  const char* name;
  int value;
};

// Where a row's value is stored.
using OptionField =
    std::variant<bool BuildOptions::*, double BuildOptions::*, uint64_t BuildOptions::*,
                 const char * BuildOptions::*, PrimitiveType BuildOptions::*,
                 meshio::UpAxis BuildOptions::*, LevelRequest BuildOptions::*>;

struct OptionRange {
  double low = 0, high = 0;
  bool lowIncluded = false, highIncluded = false;
  // Also refuse what strtod reports as out of range (a value too small to hold at full precision).
  bool refuseRangeError = false;
};

// The types an option applies to (bits 1 << PrimitiveType).
constexpr uint32_t kAllTypes = (1u << kPlane) | (1u << kCylinder) | (1u << kSphere);
constexpr uint32_t kPlaneOnly = 1u << kPlane;
constexpr uint32_t kRoundTypes = (1u << kCylinder) | (1u << kSphere);

// One row of the table: how the option is written, what it takes, where it goes and what it means.
struct BuildOption {
  const char* name;       // "--type"; null for the input picture, which has no name, and for -o
  const char* shortName;  // "-o"; null when the option has none
  // Another spelling the parser takes ("-t" beside "--type", "--output" beside "-o"); messages and
  // the usage line use the name. Null when there is none.
  const char* alias = nullptr;
  ValueKind kind;
  OptionField field;
  const char* value;     // the value's placeholder in the help text ("TYPE", "OUT"); null: a flag
  const char* usage;     // the value as the usage line writes it ("plane|cylinder|sphere"); null:
                         // `value`
  const char* expected;  // what the value may be, for messages ("plane, cylinder or sphere")
  bool required;
  const char* help;  // the help text, lines separated by '\n'
  // kChoice: the names, and what the refusal calls the value ("type": "unknown type 'cone'").
  std::span<const OptionChoice> choices = {};
  const char* noun = nullptr;
  // kNumber, kCount: the range, and how the refusal describes the value ("--height takes a
  // positive number H, not 'x'").
  OptionRange range = {};
  const char* takes = nullptr;
  // kText: the refusal of an empty value.
  const char* emptyRefusal = nullptr;
  // The types it applies to, and the refusal for the others ("{type}": the type given).
  uint32_t types = kAllTypes;
  const char* otherType = nullptr;
  // The value is checked once the type is known to fit, after every argument has been read.
  bool checkedAfterType = false;
  // With --true-scale the value is a length in metres: this range and description instead (a
  // checkedAfterType row, so that --true-scale is known). Null `metresTakes`: no other range.
  OptionRange metresRange = {};
  const char* metresTakes = nullptr;
};

// In the order the usage line shows them.
const std::vector<BuildOption>& BuildOptionTable();

// "usage: tellumorph build --type plane|cylinder|sphere [--tessellate] ... IN -o OUT"
std::string BuildUsageLine();

// The options as `--help` lists them, each "    NAME VALUE" with its help text beside it.
void PrintBuildOptionHelp(std::FILE* out);

// Reads the arguments after "build" into *options. Each option at most once, in any order, one
// input picture, each value in its range and each option given for a type it applies to. Returns
// "" or what to print on stderr before exit 2: the line that says what is wrong, e.g.
// "tellumorph: unknown type 'cone' (expected plane, cylinder or sphere)", followed by the usage
// line when the arguments themselves are wrong.
std::string ParseBuildOptions(int argc, char** argv, BuildOptions* options);
