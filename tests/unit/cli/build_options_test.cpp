// The build options' table read by the parser: each value lands in its own field, and each range
// is refused just past its ends and taken at them.
#include "cli/build_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parses the words as the arguments after "build"; the options point into them.
std::string Parse(std::vector<std::string>& words, BuildOptions* options) {
  // The pointers lead to the characters held by the caller's strings, so this vector may go away
  // on return while the words may not. A caller must leave the words unchanged for as long as it
  // reads input or output from the options.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // The list has no program name or command word in front: argv[0] is already the first option.
  return ParseBuildOptions(int(argv.size()), argv.data(), options);
}

// The names are compared as text because the two sides point into different storage. The numbers
// are compared exactly, which holds because the same decimal gives the same value whether parsed
// or written as a literal. The threads and level fields are not compared here; the test of the GNU
// spellings checks them itself.
void ExpectSame(const BuildOptions& got, const BuildOptions& want) {
  EXPECT_EQ(got.type, want.type);
  EXPECT_EQ(got.tessellate, want.tessellate);
  EXPECT_STREQ(got.input, want.input);
  EXPECT_STREQ(got.output, want.output);
  EXPECT_EQ(got.solid, want.solid);
  EXPECT_EQ(got.up, want.up);
  EXPECT_EQ(got.height, want.height);
  EXPECT_EQ(got.relief, want.relief);
  EXPECT_EQ(got.size, want.size);
  EXPECT_EQ(got.invert, want.invert);
  EXPECT_EQ(got.quiet, want.quiet);
  EXPECT_EQ(got.maxError, want.maxError);
  EXPECT_EQ(got.maxTriangles, want.maxTriangles);
  EXPECT_EQ(got.verbose, want.verbose);
}

TEST(BuildOptionTable, EachValueLandsInItsOwnField) {
  // The numbers in the full plane row all differ (0.5, 2, 10, 0.01 and 77), so a value that lands
  // in a neighbouring field cannot go unnoticed.
  struct Row {
    const char* label;
    // Mutable because the loop holds each row as const while Parse needs writable strings for its
    // argv.
    mutable std::vector<std::string> words;
    // Fields that a row does not name keep their defaults, so the comparison also shows that the
    // parser leaves options alone when they were not given.
    BuildOptions expected;
  } rows[] = {
      {"the least",
       {"--type", "sphere", "in.bmp", "-o", "out.obj"},
       {.type = kSphere, .input = "in.bmp", .output = "out.obj"}},
      {"every plane option, in another order",
       {"--verbose",
        "--solid",
        "0.5",
        "--quiet",
        "p.png",
        "--height",
        "2",
        "--size",
        "10",
        "-o",
        "o.ply",
        "--invert",
        "--up",
        "z",
        "--max-error",
        "0.01",
        "--max-triangles",
        "77",
        "--tessellate",
        "--type",
        "plane"},
       {.type = kPlane,
        .tessellate = true,
        .input = "p.png",
        .output = "o.ply",
        .solid = 0.5,
        .up = meshio::UpAxis::kZ,
        .height = 2,
        .size = 10,
        .invert = true,
        .quiet = true,
        .maxError = 0.01,
        .maxTriangles = 77,
        .verbose = true}},
      {"the cylinder's relief and the up axis y",
       {"--type", "cylinder", "--relief", "0.25", "--up", "y", "c.bmp", "-o", "c.glb"},
       {.type = kCylinder,
        .input = "c.bmp",
        .output = "c.glb",
        .up = meshio::UpAxis::kY,
        .relief = 0.25}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // New options for every row, or a value set by one row could satisfy the next.
    BuildOptions options;
    // An empty string means the words were accepted; anything else is the text of the refusal.
    EXPECT_EQ(Parse(row.words, &options), "");
    ExpectSame(options, row.expected);
  }
}

// The spellings GNU tools take give the same options as the table's own: "--name=value", "-t",
// "--output"; a flag given a value, and a value-less "--name=", are refused by name.
TEST(BuildOptionTable, GnuSpellingsGiveTheSameOptions) {
  // Both word lists go through the parser, and the results are compared with each other. The last
  // row shows where a word is split: at its first '=', so "--output=a=b.glb" names the file
  // "a=b.glb".
  struct Row {
    const char* label;
    std::vector<std::string> words, same;
  } rows[] = {
      {"--opt=value for every kind of value",
       {"--type=cylinder", "--relief=0.5", "--up=z", "--max-error=0.02", "--max-triangles=900",
        "--threads=3", "--level=10:200", "in.png", "--output=out.ply"},
       {"--type", "cylinder", "--relief", "0.5", "--up", "z", "--max-error", "0.02",
        "--max-triangles", "900", "--threads", "3", "--level", "10:200", "in.png", "-o",
        "out.ply"}},
      {"-t and --output",
       {"-t", "plane", "--solid=0.25", "--height", "3", "in.bmp", "--output", "o.stl"},
       {"--type", "plane", "--solid", "0.25", "--height", "3", "in.bmp", "-o", "o.stl"}},
      {"an = inside a value stays in it",
       {"-t", "sphere", "in.bmp", "--output=a=b.glb"},
       {"--type", "sphere", "in.bmp", "-o", "a=b.glb"}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Both start from the defaults, so an option ignored in just one spelling leaves a difference.
    BuildOptions got, want;
    EXPECT_EQ(Parse(row.words, &got), "");
    EXPECT_EQ(Parse(row.same, &want), "");
    ExpectSame(got, want);
    // These four values are outside ExpectSame. With "--level=10:200" against "--level 10:200",
    // the switch and both bounds must agree.
    EXPECT_EQ(got.threads, want.threads);
    EXPECT_EQ(got.level.on, want.level.on);
    EXPECT_EQ(got.level.low, want.level.low);
    EXPECT_EQ(got.level.high, want.level.high);
  }
  // The words apart from the faulty one make up a usable command, except where the empty "--type="
  // is itself the fault, so the message can be traced to that word.
  struct Refusal {
    const char* label;
    std::vector<std::string> words;
    std::string line;  // the first line; the usage line follows
  } refusals[] = {
      {"a flag with a value",
       {"--type", "plane", "--tessellate=yes", "in.bmp", "-o", "o.ply"},
       "tellumorph: --tessellate takes no value, not 'yes'"},
      {"an empty value",
       {"--type=", "in.bmp", "-o", "o.ply"},
       "tellumorph: unknown type '' (expected plane, cylinder or sphere)"},
      {"a value out of range",
       {"--type", "plane", "--height=0", "in.bmp", "-o", "o.ply"},
       "tellumorph: --height takes a positive number H below 1e9, not '0'"},
      {"an unknown name with a value",
       {"--type", "plane", "--smooth=1", "in.bmp", "-o", "o.ply"},
       "tellumorph: unknown option '--smooth=1'"},
      {"a type given twice in two spellings",
       {"--type", "plane", "-t", "sphere", "in.bmp", "-o", "o.ply"},
       "tellumorph: --type given twice (expected it once)"},
  };
  for (Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.label);
    BuildOptions options;
    const std::string said = Parse(refusal.words, &options);
    // The first line is cut to the length of the expected text before comparing, so a row may
    // leave out the tail of a long message. For "--smooth=1" that tail can be whatever follows the
    // quoted word. The whole message is printed on failure.
    EXPECT_EQ(said.substr(0, said.find('\n')).substr(0, refusal.line.size()), refusal.line) << said;
    // The leading newline demands that the usage starts a line of its own below the message.
    EXPECT_NE(said.find("\nusage: tellumorph build"), std::string::npos) << said;
  }
}

TEST(BuildOptionTable, RangesAreTakenAtTheirEndsAndRefusedPastThem) {
  // Each limit is approached from both sides where the range has a nearby accepted value.
  // 2147483647 is the largest 32-bit signed integer and is taken, one more is refused. For
  // --solid, 1e-44 survives as a tiny float, while 1e-46 is under half the smallest float above
  // zero and would become 0, so it is refused although it is positive as a double.
  struct Row {
    const char* label;
    // Put after a complete command, so the words also show that an option may follow the input and
    // output names.
    std::vector<std::string> option;
    const char* type;
    // When an option does not suit the type, that is the message expected even if the value is bad
    // too: "--solid x" on a sphere is refused for the sphere, not for the x.
    const char* refusal;  // the first line; "" when taken
  } rows[] = {
      {"relief 1", {"--relief", "1"}, "sphere", ""},
      {"relief 0",
       {"--relief", "0"},
       "sphere",
       "tellumorph: --relief takes a number D with 0 < D <= 1, not '0'"},
      {"relief past 1",
       {"--relief", "1.0000001"},
       "cylinder",
       "tellumorph: --relief takes a number D with 0 < D <= 1, not '1.0000001'"},
      {"a tiny height", {"--height", "1e-310"}, "plane", ""},
      {"height inf",
       {"--height", "inf"},
       "plane",
       "tellumorph: --height takes a positive number H below 1e9, not 'inf'"},
      {"size with a tail",
       {"--size", "10mm"},
       "plane",
       "tellumorph: --size takes a positive number L below 1e9, not '10mm'"},
      {"max-error close to 1", {"--max-error", "0.999"}, "plane", ""},
      {"max-error 1",
       {"--max-error", "1"},
       "plane",
       "tellumorph: --max-error takes a fraction of the height range between 0 and 1, not '1'"},
      {"max-error too small to hold",
       {"--max-error", "1e-310"},
       "plane",
       "tellumorph: --max-error takes a fraction of the height range between 0 and 1, not "
       "'1e-310'"},
      {"max-triangles 1", {"--max-triangles", "1"}, "plane", ""},
      {"max-triangles at the top", {"--max-triangles", "2147483647"}, "sphere", ""},
      {"max-triangles past the top",
       {"--max-triangles", "2147483648"},
       "sphere",
       "tellumorph: --max-triangles takes a whole number from 1 to 2147483647, not "
       "'2147483648'"},
      {"max-triangles 0",
       {"--max-triangles", "0"},
       "plane",
       "tellumorph: --max-triangles takes a whole number from 1 to 2147483647, not '0'"},
      {"max-triangles signed",
       {"--max-triangles", "+5"},
       "plane",
       "tellumorph: --max-triangles takes a whole number from 1 to 2147483647, not '+5'"},
      {"solid that a float holds", {"--solid", "1e-44"}, "plane", ""},
      {"solid that a float rounds to 0",
       {"--solid", "1e-46"},
       "plane",
       "tellumorph: --solid takes a positive BASE below 1e9, not '1e-46'"},
      {"solid just below the top", {"--solid", "999999999"}, "plane", ""},
      {"solid at the top",
       {"--solid", "1e9"},
       "plane",
       "tellumorph: --solid takes a positive BASE below 1e9, not '1e9'"},
      {"height just below the top", {"--height", "999999999.9"}, "plane", ""},
      {"height past a float",
       {"--height", "1e39"},
       "plane",
       "tellumorph: --height takes a positive number H below 1e9, not '1e39'"},
      {"height at the top",
       {"--height", "1e9"},
       "plane",
       "tellumorph: --height takes a positive number H below 1e9, not '1e9'"},
      {"size just below the top", {"--size", "999999999"}, "sphere", ""},
      {"size at the top",
       {"--size", "1e9"},
       "cylinder",
       "tellumorph: --size takes a positive number L below 1e9, not '1e9'"},
      {"solid on a sphere, before its value",
       {"--solid", "x"},
       "sphere",
       "tellumorph: --solid closes a plane; it does not apply to the sphere"},
      {"height on a cylinder",
       {"--height", "2"},
       "cylinder",
       "tellumorph: --height sets the plane's heights; the cylinder takes --relief D"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Type, input and output are valid on their own, so a refusal can only come from the option
    // added next.
    std::vector<std::string> words = {"--type", row.type, "in.bmp", "-o", "out.stl"};
    words.insert(words.end(), row.option.begin(), row.option.end());
    BuildOptions options;
    const std::string refusal = Parse(words, &options);
    // Here the whole first line must match, not just its start. For an accepted row, find gives
    // npos, substr returns the empty string as it is, and that equals the expected "".
    EXPECT_EQ(refusal.substr(0, refusal.find('\n')), row.refusal);
  }
}

}  // namespace
