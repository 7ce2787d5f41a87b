// The option table of `tellumorph build` and the parser, range checks, usage line and help text
// that read it.
#include "cli/build_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "picture/elevation_raster.h"
#include "picture/picture_input.h"

namespace {

// The values are plain ints, which StoreChoice casts back to the enum type of the row's field, so
// one table type serves every enum. The names are matched whole and case-sensitively: "plane" is
// accepted, "Plane" is refused with the row's `expected` text, which has to be kept in step with
// this list by hand, as does its `usage` text.
const OptionChoice kTypes[] = {
    {"plane", kPlane},
    {"cylinder", kCylinder},
    {"sphere", kSphere},
};

// UpAxis is a scoped enum and does not convert to int by itself, hence the casts; StoreChoice
// undoes them.
const OptionChoice kUpAxes[] = {
    {"y", int(meshio::UpAxis::kY)},
    {"z", int(meshio::UpAxis::kZ)},
};

// New options go before the input row, so that the usage line keeps "IN -o OUT" at its end.
const std::vector<BuildOption> kOptions = {
    {.name = "--type",
     .shortName = nullptr,
     .alias = "-t",
     .kind = ValueKind::kChoice,
     .field = &BuildOptions::type,
     .value = "TYPE",
     .usage = "plane|cylinder|sphere",
     .expected = "plane, cylinder or sphere",
     .required = true,
     .help = "plane (a height field), cylinder or sphere; required",
     .choices = kTypes,
     .noun = "type"},
    {.name = "--tessellate",
     .shortName = nullptr,
     .kind = ValueKind::kFlag,
     .field = &BuildOptions::tessellate,
     .value = nullptr,
     .usage = nullptr,
     .expected = nullptr,
     .required = false,
     .help = "split the faces into triangles, as the extension's Tessellate does"},
    // Lengths are refused from 1e9 units up: far past any model, and well inside a float's range
    // once the mesh's own extent multiplies them.
    {.name = "--solid",
     .shortName = nullptr,
     .kind = ValueKind::kNumber,
     .field = &BuildOptions::solid,
     .value = "BASE",
     .usage = nullptr,
     .expected = "a positive number",
     .required = false,
     .help = "plane only: close it into a watertight solid whose flat bottom lies\n"
             "BASE units below black, z = 0, in the final units (walls join the rim\n"
             "to the bottom)",
     // A float BASE below 2^-150 rounds to 0.
     .range = {.low = 0x1p-150, .high = 1e9, .lowIncluded = false, .highIncluded = false},
     .takes = "a positive BASE below 1e9",
     .types = kPlaneOnly,
     .otherType = "--solid closes a plane; it does not apply to the {type}",
     .checkedAfterType = true},
    {.name = "--height",
     .shortName = nullptr,
     .kind = ValueKind::kNumber,
     .field = &BuildOptions::height,
     .value = "H",
     .usage = nullptr,
     .expected = "a positive number",
     .required = false,
     .help = "plane only: a white pixel lies H units above a black one, in the final\n"
             "units whatever --size says (default: half the longer side, which is\n"
             "2 units without --size), e.g. --height 0.2 for a low terrain",
     .range = {.low = 0, .high = 1e9, .lowIncluded = false, .highIncluded = false},
     .takes = "a positive number H below 1e9",
     .types = kPlaneOnly,
     .otherType = "--height sets the plane's heights; the {type} takes --relief D"},
    {.name = "--relief",
     .shortName = nullptr,
     .kind = ValueKind::kNumber,
     .field = &BuildOptions::relief,
     .value = "D",
     .usage = nullptr,
     .expected = "a number D with 0 < D <= 1",
     .required = false,
     .help = "cylinder and sphere: the radius runs from 1 - D (black) to 1 (white)\n"
             "instead of the extension's (s + 1) / 766, e.g. --relief 0.1 for a\n"
             "shallow relief on a tube or a globe",
     .range = {.low = 0, .high = 1, .lowIncluded = false, .highIncluded = true},
     .takes = "a number D with 0 < D <= 1",
     .types = kRoundTypes,
     .otherType =
         "--relief sets the radius of the cylinder and the sphere; the plane takes --height H"},
    {.name = "--invert",
     .shortName = nullptr,
     .kind = ValueKind::kFlag,
     .field = &BuildOptions::invert,
     .value = nullptr,
     .usage = nullptr,
     .expected = nullptr,
     .required = false,
     .help = "dark is high: brightness s becomes 765 - s before the height law"},
    {.name = "--size",
     .shortName = nullptr,
     .kind = ValueKind::kNumber,
     .field = &BuildOptions::size,
     .value = "L",
     .usage = nullptr,
     .expected = "a positive number",
     .required = false,
     .help = "the plane's longer horizontal side is L units (x and y scaled; the\n"
             "heights follow only without --height), the cylinder's and sphere's\n"
             "outer diameter L; e.g. --size 100 for 100 mm on a printer",
     .range = {.low = 0, .high = 1e9, .lowIncluded = false, .highIncluded = false},
     .takes = "a positive number L below 1e9"},
    {.name = "--level",
     .shortName = nullptr,
     .kind = ValueKind::kLevel,
     .field = &BuildOptions::level,
     .value = "[LO:HI]",
     .usage = nullptr,
     .expected = "LO:HI, two numbers with 0 <= LO < HI <= 65535",
     .required = false,
     .help = "stretch the picture's brightness from its darkest to its brightest pixel\n"
             "(or from LO to HI, in the picture's units: 0 to 255, or 0 to 65535 for\n"
             "16 bits) to black and white before the height law, e.g. for a DEM\n"
             "that uses a narrow part of its range; --max-error is then a fraction\n"
             "of that relief; `tellumorph inspect` prints the range",
     .range = {.low = 0, .high = 65535, .lowIncluded = true, .highIncluded = true},
     .takes = "LO:HI, two numbers with 0 <= LO < HI <= 65535"},
    {.name = "--true-scale",
     .shortName = nullptr,
     .kind = ValueKind::kFlag,
     .field = &BuildOptions::trueScale,
     .value = nullptr,
     .usage = nullptr,
     .expected = nullptr,
     .required = false,
     .help = "an elevation raster's plane at ground scale, in metres: x and y the\n"
             "ground distance between its pixels (from its georeferencing; a CRS in\n"
             "degrees is converted at the raster's centre latitude on its ellipsoid,\n"
             "a raster with no CRS is taken to count in metres), z its values (taken\n"
             "as metres); --size L then scales it all alike, a model at 1:N, and\n"
             "--solid puts the bottom BASE below the lowest point. Without it a raster\n"
             "is levelled to its own range and built as a picture is",
     .types = kPlaneOnly,
     .otherType = "--true-scale builds a terrain plane; it does not apply to the {type}"},
    {.name = "--exaggerate",
     .shortName = nullptr,
     .kind = ValueKind::kNumber,
     .field = &BuildOptions::exaggerate,
     .value = "F",
     .usage = nullptr,
     .expected = "a positive number",
     .required = false,
     .help = "with --true-scale: the heights times F (default 1), e.g. --exaggerate 3\n"
             "for a flat landscape",
     .range = {.low = 0, .high = 1e6, .lowIncluded = false, .highIncluded = false},
     .takes = "a positive factor F below 1e6",
     .types = kPlaneOnly,
     .otherType = "--exaggerate scales a --true-scale plane; it does not apply to the {type}"},
    {.name = "--fill",
     .shortName = nullptr,
     .kind = ValueKind::kFlag,
     .field = &BuildOptions::fill,
     .value = nullptr,
     .usage = nullptr,
     .expected = nullptr,
     .required = false,
     .help = "fill an elevation raster's no-data pixels from their neighbours\n"
             "(inverse-distance weights of the nearest value in eight directions)\n"
             "instead of leaving holes in the plane (the cylinder and the sphere\n"
             "need it when there are any)"},
    {.name = "--quiet",
     .shortName = nullptr,
     .kind = ValueKind::kFlag,
     .field = &BuildOptions::quiet,
     .value = nullptr,
     .usage = nullptr,
     .expected = nullptr,
     .required = false,
     .help = "no progress line (on a terminal, a build that takes more than half a\n"
             "second shows its stage, reading, building or writing, and percent)"},
    {.name = "--up",
     .shortName = nullptr,
     .kind = ValueKind::kChoice,
     .field = &BuildOptions::up,
     .value = "AXIS",
     .usage = "y|z",
     .expected = "y or z",
     .required = false,
     .help = "the file's up axis, along which the heights point: y, the default of\n"
             ".obj and .glb, which are read Y-up (the host's x, y, z written as\n"
             "x, z, -y), or z, the default of .ply and .stl, as the host builds it",
     .choices = kUpAxes,
     .noun = "up axis"},
    {.name = "--max-error",
     .shortName = nullptr,
     .kind = ValueKind::kNumber,
     .field = &BuildOptions::maxError,
     .value = "E",
     .usage = nullptr,
     .expected = "a number between 0 and 1",
     .required = false,
     .help = "write a simplified mesh of triangles instead of one vertex per pixel:\n"
             "at every pixel it lies within E of the pixel's height (for the\n"
             "cylinder and sphere: radius), E a fraction of the full height range;\n"
             "the grid's corners are kept, and the error is measured and reported;\n"
             "e.g. --max-error 0.005; with --true-scale E is in metres (in the final\n"
             "units with --size), e.g. --max-error 0.5",
     .range = {.low = 0,
               .high = 1,
               .lowIncluded = false,
               .highIncluded = false,
               .refuseRangeError = true},
     .takes = "a fraction of the height range between 0 and 1",
     .checkedAfterType = true,
     .metresRange = {.low = 0, .high = 1e9, .lowIncluded = false, .highIncluded = false},
     .metresTakes = "a positive length in metres below 1e9 with --true-scale"},
    {.name = "--max-triangles",
     .shortName = nullptr,
     .kind = ValueKind::kCount,
     .field = &BuildOptions::maxTriangles,
     .value = "N",
     .usage = nullptr,
     .expected = "a whole number from 1 to 2147483647",
     .required = false,
     .help = "write the best simplified mesh of at most N triangles; with --max-error,\n"
             "whichever is reached first; e.g. --max-triangles 100000",
     .range = {.low = 1, .high = 2147483647, .lowIncluded = true, .highIncluded = true},
     .takes = "a whole number from 1 to 2147483647"},
    {.name = "--threads",
     .shortName = nullptr,
     .kind = ValueKind::kCount,
     .field = &BuildOptions::threads,
     .value = "N",
     .usage = nullptr,
     .expected = "a whole number from 1 to 1024",
     .required = false,
     .help = "threads to build and write with (default: every core); the file is\n"
             "the same for any N",
     .range = {.low = 1, .high = double(kMaxThreads), .lowIncluded = true, .highIncluded = true},
     .takes = "a whole number from 1 to 1024"},
    {.name = "--verbose",
     .shortName = nullptr,
     .kind = ValueKind::kFlag,
     .field = &BuildOptions::verbose,
     .value = nullptr,
     .usage = nullptr,
     .expected = nullptr,
     .required = false,
     .help = "print on stderr how long each step took: reading, the host's create,\n"
             "the displacement, tessellation, adjacency, post-processing, the export\n"
             "(making the file's bytes on several threads, and writing them)"},
    {.name = "--extension-mesh",
     .shortName = nullptr,
     .kind = ValueKind::kFlag,
     .field = &BuildOptions::extensionMesh,
     .value = nullptr,
     .usage = nullptr,
     .expected = nullptr,
     .required = false,
     .help = "write the mesh exactly as the extension builds it in its host: the\n"
             "plane two-sided and turned half round (the picture's top-left corner\n"
             "at +x -y), the cylinder as tall as it is wide, --size scaling heights\n"
             "alike"},
    {.name = "--texture",
     .shortName = nullptr,
     .kind = ValueKind::kText,
     .field = &BuildOptions::texture,
     .value = "PICTURE",
     .usage = nullptr,
     .expected = "a picture file",
     .required = false,
     .help = "lay PICTURE on the mesh (IN itself, or a colour picture of the same\n"
             "area): embedded in a .glb (PNG or JPEG), named by an .mtl written\n"
             "beside an .obj (any picture); .ply and .stl hold no texture",
     .emptyRefusal = "tellumorph: --texture needs a picture file, not ''"},
    {.name = "--no-uvs",
     .shortName = nullptr,
     .kind = ValueKind::kFlag,
     .field = &BuildOptions::noUvs,
     .value = nullptr,
     .usage = nullptr,
     .expected = nullptr,
     .required = false,
     .help = "leave out the texture coordinates that .obj (vt), .ply (s, t) and .glb\n"
             "(TEXCOORD_0) otherwise carry: each vertex at its pixel's centre"},
    {.name = nullptr,
     .shortName = nullptr,
     .kind = ValueKind::kText,
     .field = &BuildOptions::input,
     .value = "IN",
     .usage = nullptr,
     .expected = "a picture file",
     .required = true,
     .help = ReadsElevationRasters()
                 ? "a 24-bit uncompressed BMP, read by the extension's own reader, or a PNG\n"
                   "(any bit depth; 16 bits kept at full precision) or a JPEG, decoded to\n"
                   "the same pixels (grey gives grey pixels, alpha is ignored); or an\n"
                   "elevation raster (GeoTIFF, .hgt, .asc, .img, VRT and the like): band 1\n"
                   "at full precision as heights, its no-data pixels holes in the plane\n"
                   "(every face touching one is left out; --solid walls them in)"
             : ReadsPngAndJpeg()
                 ? "a 24-bit uncompressed BMP, read by the extension's own reader, or a PNG\n"
                   "(any bit depth; 16 bits kept at full precision) or a JPEG, decoded to\n"
                   "the same pixels (grey gives grey pixels, alpha is ignored);\n"
                   "no other format is read"
                 : "a 24-bit uncompressed BMP, read by the extension's own reader; this\n"
                   "Windows build reads no other format (no PNG or JPEG decoder)",
     .emptyRefusal = "tellumorph: an empty input name (expected a picture file)"},
    {.name = nullptr,
     .shortName = "-o",
     .alias = "--output",
     .kind = ValueKind::kText,
     .field = &BuildOptions::output,
     .value = "OUT",
     .usage = nullptr,
     .expected = "the output file",
     .required = true,
     .help = "output file, written only when everything succeeded; its extension\n"
             "picks the format: .obj (text), .ply (binary, polygons kept), .stl\n"
             "(binary, triangles) or .glb (glTF 2.0 binary, triangles)",
     .emptyRefusal = "tellumorph: -o needs a file name, not ''"},
};

// The option as messages name it: "--type", "-o"; null for the input picture.
const char* NameOf(const BuildOption& option) {
  // A null result is how the rest of the code recognises the positional row, so exactly one row
  // may leave both names null. An alias never appears here: a user who writes --output reads about
  // -o in the messages.
  return option.name != nullptr ? option.name : option.shortName;
}

// "--type TYPE", "IN", "--tessellate": the option as its help line begins.
std::string Written(const BuildOption& option, bool forUsage) {
  // The usage line prefers the spelled-out choices, "--type plane|cylinder|sphere", where the help
  // shows the short "--type TYPE". A row without `usage` reads the same in both.
  const char* value = forUsage && option.usage != nullptr ? option.usage : option.value;
  // A row without a name must have a `value`, because a null pointer cannot become a std::string.
  if (NameOf(option) == nullptr) return value;
  if (value == nullptr) return NameOf(option);
  return std::string(NameOf(option)) + " " + value;
}

// Whether `word` names the option: its name, its short name or its other spelling.
bool Spells(const BuildOption& option, const std::string& word) {
  // The comparison is exact, so abbreviations such as "--tess" match nothing. The input row has
  // three null spellings and therefore never matches a word that starts with a dash.
  for (const char* spelling : {option.name, option.shortName, option.alias}) {
    if (spelling != nullptr && word == spelling) return true;
  }
  return false;
}

// Builds the list for the unknown-option message in table order, leaving out the input row, which
// has no name to offer, and the aliases.
std::string ExpectedNames() {
  std::string names;
  for (const BuildOption& option : kOptions) {
    if (NameOf(option) == nullptr) continue;
    names += names.empty() ? "" : ", ";
    names += NameOf(option);
  }
  return names;
}

// Each end is open or closed on its own. With --relief's range, low 0 excluded and high 1
// included, 0 is refused while 0.001 and 1 pass.
bool InRange(double value, const OptionRange& range) {
  const bool aboveLow = range.lowIncluded ? value >= range.low : value > range.low;
  const bool belowHigh = range.highIncluded ? value <= range.high : value < range.high;
  return aboveLow && belowHigh;
}

// A whole argument that is a finite number in the range; false otherwise.
bool ReadNumber(const char* text, const OptionRange& range, double* value) {
  // `*value` is written before any check, so after a refusal the caller's field may hold the
  // refused number. The options are therefore only meaningful when the parse as a whole returned
  // "".
  char* end = nullptr;
  // strtod reports a range error through errno but never clears it, so a value left by an earlier
  // call would otherwise be mistaken for one from this text.
  errno = 0;
  *value = std::strtod(text, &end);
  // `end == text` catches text with no number in it, the empty string of "--size=" included, and
  // `*end` catches a tail, as in "3mm". The finite check refuses "inf" and "nan", which strtod
  // accepts, and also "1e999", which overflows to infinity.
  if (end == text || *end != '\0' || !std::isfinite(*value)) return false;
  // Overflow has already been refused above, so this concerns numbers too small for a normal
  // double, such as 1e-320, where strtod may set errno and still return a tiny positive value that
  // an open low end of 0 would let through. Only rows that ask for it are this strict.
  if (range.refuseRangeError && errno != 0) return false;
  return InRange(*value, range);
}

// A whole argument of decimal digits in the range; false otherwise.
bool ReadCount(const char* text, const OptionRange& range, uint64_t* value) {
  // strtoull itself skips leading spaces and takes a sign, turning "-1" into 2^64 - 1. Demanding a
  // digit first rules out both, and the empty string too, since its terminator sorts below '0'.
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long read = std::strtoull(text, &end, 10);
  // A tail such as "12k" stops at 'k', and a number beyond 64 bits sets errno. The comparison in
  // double is exact for the table's counts, which end at 2147483647; larger numbers may round, but
  // not down into the range. Unlike ReadNumber, this leaves the field untouched on refusal.
  if (*end != '\0' || errno != 0 || !InRange(double(read), range)) return false;
  *value = read;
  return true;
}

// Whether the row's value is a length in metres in this build.
bool Metres(const BuildOption& option, const BuildOptions& options) {
  // The answer depends on --true-scale, which may stand anywhere on the command line. A row with
  // `metresTakes` therefore also needs `checkedAfterType`, so that its value is read once every
  // flag has been seen.
  return options.trueScale && option.metresTakes != nullptr;
}

// Stores a choice's value in the row's field, whatever the field's enum.
void StoreChoice(const BuildOption& option, int value, BuildOptions* options) {
  // The field is a variant of member pointers, and the lambda is compiled for each alternative,
  // not just for the one held at run time.
  std::visit(
      [&](auto field) {
        using Field = std::remove_reference_t<decltype(options->*field)>;
        // Without `if constexpr` the cast would have to compile for the text and level fields as
        // well, which it cannot. A kChoice row must point at an enum field, as for any other type
        // this branch is empty and nothing is stored.
        if constexpr (std::is_enum_v<Field>) options->*field = static_cast<Field>(value);
      },
      option.field);
}

// Reads the value (null for a flag) into the row's field; returns "" or the message that refuses
// it.
std::string Store(const BuildOption& option, const char* value, BuildOptions* options) {
  // The row's `kind` must agree with the type of its `field`, as std::get throws
  // std::bad_variant_access on a mismatch. Flags, choices and texts return from their own case; a
  // refused number, count or level breaks out to the shared message at the end, so those rows need
  // `takes`.
  switch (option.kind) {
    case ValueKind::kFlag:
      options->*std::get<bool BuildOptions::*>(option.field) = true;
      return "";
    case ValueKind::kChoice:
      for (const OptionChoice& choice : option.choices) {
        if (std::strcmp(value, choice.name) == 0) {
          StoreChoice(option, choice.value, options);
          return "";
        }
      }
      return std::string("tellumorph: unknown ") + option.noun + " '" + value + "' (expected " +
             option.expected + ")";
    case ValueKind::kNumber:
      // The same text can be right or wrong depending on the scale: "--max-error 5" is refused
      // against 0 to 1, but accepted with --true-scale, where the range runs up to 1e9.
      if (ReadNumber(value, Metres(option, *options) ? option.metresRange : option.range,
                     &(options->*std::get<double BuildOptions::*>(option.field))))
        return "";
      break;
    case ValueKind::kCount: {
      if (ReadCount(value, option.range,
                    &(options->*std::get<uint64_t BuildOptions::*>(option.field))))
        return "";
      break;
    }
    case ValueKind::kLevel: {
      LevelRequest* level = &(options->*std::get<LevelRequest BuildOptions::*>(option.field));
      level->on = true;
      // ReadArguments passes the option's own word as the value when none follows, so equality
      // with the name means a bare --level; `low` and `high` then keep what they held before. An
      // alias for this row would need the same test, because the word passed on is the one the
      // user typed.
      if (std::strcmp(value, option.name) == 0) return "";  // no value: the picture's own range
      const char* colon = std::strchr(value, ':');
      if (colon != nullptr) {
        // ReadNumber insists that the text ends with the number, so the part before the colon is
        // copied out to get a terminator of its own. For "20:180" it reads "20" from the copy and
        // "180" in place. A second colon, as in "1:2:3", leaves "2:3" as the high end and is
        // refused, and so is "5:5", because the low end must be strictly lower.
        const std::string low(value, colon);
        if (ReadNumber(low.c_str(), option.range, &level->low) &&
            ReadNumber(colon + 1, option.range, &level->high) && level->low < level->high)
          return "";
      }
      break;
    }
    case ValueKind::kText:
      // An empty text can arrive as "--texture=" or as an empty argument. It has a message of its
      // own since the shared one below would need a name, which the input row lacks.
      if (value[0] == '\0') return option.emptyRefusal;
      // Only the pointer is stored, and it points into argv, so the argument strings must outlive
      // the options.
      options->*std::get<const char * BuildOptions::*>(option.field) = value;
      return "";
  }
  // The wording follows the range that was applied, so a length in metres is not refused with the
  // text about a fraction.
  return std::string("tellumorph: ") + NameOf(option) + " takes " +
         (Metres(option, *options) ? option.metresTakes : option.takes) + ", not '" + value + "'";
}

// The refusal of an option given for a type it does not apply to, with the type's name in it.
std::string OtherTypeRefusal(const BuildOption& option, PrimitiveType type) {
  // Only the first "{type}" is replaced, and a text without one is used as it stands. Every row
  // whose `types` leaves out a type must set `otherType`, or a null pointer would be appended
  // here.
  std::string line = std::string("tellumorph: ") + option.otherType;
  const size_t at = line.find("{type}");
  if (at != std::string::npos) line.replace(at, std::strlen("{type}"), PrimitiveName(type));
  return line;
}

// The arguments one by one: which row each is, and its value. Returns "" or the refusal.
std::string ReadArguments(int argc, char** argv, std::vector<const char*>* given,
                          BuildOptions* options) {
  // Counting starts at 0, so argv must begin with the first argument after the command word.
  // `given` runs parallel to kOptions: a non-null entry marks a row as seen and keeps its raw text
  // for the pass in ParseBuildOptions.
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    // A lone "-" does not count as an option and goes to the input row like any other word without
    // a leading dash.
    const bool named = arg[0] == '-' && arg[1] != '\0';
    // "--name=value", as GNU tools take it: the value in the same word.
    std::string key = arg;
    const char* inlineValue = nullptr;
    // Only words with two dashes are split: "-o=x.obj" stays whole and is reported as unknown, and
    // an input called "a=b.bmp" keeps its name. The first '=' separates, so "--texture=a=b.png"
    // gives the value "a=b.png".
    if (const char* equals = std::strchr(arg, '='); named && arg[1] == '-' && equals != nullptr) {
      key.assign(arg, size_t(equals - arg));
      inlineValue = equals + 1;
    }
    size_t row = 0;
    // A named word is looked up by its spellings, any other word lands on the row without a name.
    // Reaching the end of the table means that no row matched.
    while (row < kOptions.size() &&
           !(named ? Spells(kOptions[row], key) : NameOf(kOptions[row]) == nullptr)) {
      ++row;
    }
    if (row == kOptions.size()) {
      return std::string("tellumorph: unknown option '") + arg + "' (expected one of " +
             ExpectedNames() + ")";
    }
    const BuildOption& option = kOptions[row];
    // All spellings of an option share one row, so "-o a.obj --output b.obj" counts as given
    // twice. The input row gets different wording, as there is no name to quote.
    if ((*given)[row] != nullptr) {
      if (NameOf(option) == nullptr) {
        return std::string("tellumorph: a second input '") + arg + "' (expected one picture)";
      }
      return std::string("tellumorph: ") + NameOf(option) + " given twice (expected it once)";
    }
    const char* value = arg;  // a flag is marked given by its own name
    if (inlineValue != nullptr) {
      if (option.kind == ValueKind::kFlag) {
        return std::string("tellumorph: ") + NameOf(option) + " takes no value, not '" +
               inlineValue + "'";
      }
      (*given)[row] = inlineValue;
      // The text waits in `given`, because judging it may need --type or --true-scale, which can
      // come later on the line.
      if (option.checkedAfterType) continue;
      const std::string refusal = Store(option, inlineValue, options);
      if (!refusal.empty()) return refusal;
      continue;
    }
    // The value of --level is optional, so the next word is taken only if it starts with a digit
    // or '.': "--level 20:180" consumes it, while in "--level -o out.obj" the level stays bare.
    // For all other kinds this is true, even at the end of the line, so that the check below can
    // report the missing value.
    const bool valueFollows = option.kind != ValueKind::kLevel ||
                              (i + 1 < argc && ((argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9') ||
                                                argv[i + 1][0] == '.'));
    if (NameOf(option) != nullptr && option.kind != ValueKind::kFlag && valueFollows) {
      if (i + 1 >= argc) {
        return std::string("tellumorph: ") + NameOf(option) + " needs a value (expected " +
               option.expected + ")";
      }
      // The next word is taken whatever it looks like, so "--height -5" is refused as a bad height
      // and not as an unknown option -5. The increment keeps the loop from reading it again as an
      // argument.
      value = argv[++i];
    }
    (*given)[row] = value;
    if (option.checkedAfterType) continue;
    const std::string refusal = Store(option, value, options);
    if (!refusal.empty()) return refusal;
  }
  // Runs after all the arguments, since they may come in any order, and reports the first missing
  // row in table order: the type, then the input, then -o. ParseBuildOptions relies on this when
  // it uses `options->type` without checking that it was given.
  for (size_t row = 0; row < kOptions.size(); ++row) {
    if (!kOptions[row].required || (*given)[row] != nullptr) continue;
    const BuildOption& option = kOptions[row];
    if (NameOf(option) == nullptr)
      return std::string("tellumorph: no input picture (expected ") + option.expected + ")";
    // The usage form spells out what to write, as in "missing --type (expected --type
    // plane|cylinder|sphere)".
    return std::string("tellumorph: missing ") + NameOf(option) + " (expected " +
           Written(option, true) + ")";
  }
  return "";
}

}  // namespace

// The table is filled during static initialisation and then lives as long as the program, so the
// reference stays valid, but it must not be used from another source file's static initialisers,
// whose order is not fixed.
const std::vector<BuildOption>& BuildOptionTable() { return kOptions; }

std::string BuildUsageLine() {
  std::string line = "usage: tellumorph build";
  for (const BuildOption& option : kOptions) {
    const std::string written = Written(option, true);
    // Optional rows get square brackets. As --level's value carries its own, that row reads
    // "[--level [LO:HI]]".
    line += option.required ? " " + written : " [" + written + "]";
  }
  return line;
}

void PrintBuildOptionHelp(std::FILE* out) {
  for (const BuildOption& option : kOptions) {
    std::string written = Written(option, false);
    // The alias repeats the value, giving "--type TYPE, -t TYPE" or "-o OUT, --output OUT". At 20
    // characters each, these are the entries that take the long form below.
    if (option.alias != nullptr) {
      written +=
          std::string(", ") + option.alias + (option.value ? std::string(" ") + option.value : "");
    }
    const char* text = option.help;
    // A long one stands on a line of its own, the help below it in the same column.
    if (written.size() > 18) {
      // The help column starts after 23 characters: 4 of indent, 18 for the option and 1 space.
      // "%23s" with an empty string prints just that many blanks, so the three numbers have to
      // change together.
      std::fprintf(out, "    %s\n%23s", written.c_str(), "");
    } else {
      std::fprintf(out, "    %-18s ", written.c_str());
    }
    // Each newline in the help text is followed by the indent for the next line, and the last
    // piece is printed after the loop. A help text should therefore not end in a newline, which
    // would add a line of blanks.
    while (const char* end = std::strchr(text, '\n')) {
      std::fprintf(out, "%.*s\n%23s", int(end - text), text, "");
      text = end + 1;
    }
    std::fprintf(out, "%s\n", text);
  }
}

// Options that are not given keep whatever the caller had put in `options`, so the defaults have
// to be in place beforehand. Refusals from the first pass, about single arguments, carry the usage
// line; those from the second, about how options combine, stand alone.
std::string ParseBuildOptions(int argc, char** argv, BuildOptions* options) {
  std::vector<const char*> given(kOptions.size(), nullptr);
  const std::string refusal = ReadArguments(argc, argv, &given, options);
  if (!refusal.empty()) return refusal + "\n" + BuildUsageLine();
  // What the options mean together: each for a type it applies to, then the values left for now.
  for (size_t row = 0; row < kOptions.size(); ++row) {
    const BuildOption& option = kOptions[row];
    if (given[row] == nullptr) continue;
    // `types` holds one bit per primitive type, tested at the position of the chosen type's enum
    // value. The test comes before the late Store, so "--solid abc --type sphere" is told that
    // --solid does not apply, not that its value is bad. A --height value is not deferred, so
    // there a bad number is reported first.
    if ((option.types & (1u << options->type)) == 0) return OtherTypeRefusal(option, options->type);
    if (option.checkedAfterType) {
      // By now every flag has been stored, so Metres gives its final answer, and "--max-error 0.5
      // --true-scale" means the same in either order.
      const std::string late = Store(option, given[row], options);
      if (!late.empty()) return late;
    }
  }
  return "";
}
