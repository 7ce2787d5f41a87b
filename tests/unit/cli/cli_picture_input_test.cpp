// inspect on every picture build reads, the orientation tag as inspect reports it, --level on a
// narrow 16-bit DEM and its refusals, and '-' reading the picture from standard input.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "picture/picture_input.h"
#include "tests/support/cli_runner.h"

namespace fs = std::filesystem;

namespace {

// The first two count lines inspect prints for a 4 by 3 picture.
const char kCounts4x3[] =
    "plane verts:14    faces:12\n"
    "plane tessellated verts:14    faces:24\n";

// For columns 0 to 3 and rows 0 to 2 red runs 10 to 160 and green 20 to 100, which gives the
// brightness ranges expected below. Wider pictures wrap: at column 5 red is 260, stored as 4.
Rgba Colour(int32_t c, int32_t r) { return {uint8_t(10 + 50 * c), uint8_t(20 + 40 * r), 90, 255}; }

// z of every vertex of an OBJ written Z-up.
std::vector<double> Heights(const std::string& obj) {
  // The tag must be exactly "v", so normals ("vn") and faces are passed over. x and y are read
  // only to reach the third number, which is the height only when the OBJ was built with --up z.
  std::vector<double> z;
  std::istringstream in(obj);
  std::string tag;
  double x, y, h;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    if (words >> tag && tag == "v" && words >> x >> y >> h) z.push_back(h);
  }
  return z;
}

#if !defined(_WIN32)
// The tool run in `directory` with `arguments` and its standard input from `input`; only the exit
// status and stdout are kept.
CliRun RunWithInput(const std::string& arguments, const fs::path& input,
                    const fs::path& directory) {
  const fs::path out = directory / "piped-stdout.txt";
  // The cd makes relative names in `arguments`, such as piped.obj, land in `directory`. The single
  // quotes keep paths with spaces whole, while `arguments` is left unquoted so that the shell
  // splits it into words.
  const std::string command = "cd '" + directory.string() +
                              "' && '" TELLUMORPH_BINARY_DIR "/bin/tellumorph' " + arguments +
                              " < '" + input.string() + "' > '" + out.string() + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  CliRun run;
  // std::system returns a wait status, not the exit code, so the code has to be unpacked. A shell
  // that did not exit normally gives -1, which no test here expects.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadText(out);
  fs::remove(out);
  return run;
}
#endif

class CliPictureInput : public testing::Test {
 protected:
  void SetUp() override { dir_ = TestDirectory("cli_picture_input"); }
  // The spelling of a file handed to the tool. The refusal tests build their expected messages
  // from the same call, so both must go through it to match.
  std::string path(const char* name) { return ToolPath(dir_ / name); }
  fs::path dir_;
};

TEST_F(CliPictureInput, InspectReadsEveryPictureBuildReads) {
  // A build without the PNG and JPEG decoders can only be checked for its refusal: exit 1, nothing
  // on stdout and the reason on stderr. The table below needs the decoders.
  if (!ReadsPngAndJpeg()) {
    WriteBytes(dir_ / "p.png", Png(4, 3, Colour, 3));
    const CliRun run = RunTellumorph({"inspect", path("p.png")}, dir_);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("PNG is not read by this build"), std::string::npos) << run.err;
    return;
  }
  // From 1000 at the top left to 1000 + 300 + 14 = 1314 at the bottom right, the range the grey
  // row expects. Neither end is a multiple of 257, so a reader that dropped the low bytes would
  // show.
  const auto grey16 = [](int32_t c, int32_t r) {
    const uint16_t v = uint16_t(1000 + 100 * c + 7 * r);
    return Rgb16{v, v, v};
  };
  // Brightness is the mean of the channels: (0 + 0 + 60000) / 3 = 20000 at the top left and (9000
  // + 600 + 60000) / 3 = 23200 at the bottom right.
  const auto colour16 = [](int32_t c, int32_t r) {
    return Rgb16{uint16_t(3000 * c), uint16_t(300 * r), 60000};
  };
  struct Row {
    const char* label;
    std::vector<uint8_t> bytes;
    std::string head;  // the lines before the counts
  } rows[] = {
    {"8-bit grey PNG", Png(4, 3, Colour, 1),
     "format PNG\nsize 4 3\nbit-depth 8\nchannels 1\norientation 1 (as stored)\n"
     "brightness 10 160 (of 0 to 255)\n"},
    {"8-bit colour PNG with alpha", Png(4, 3, Colour, 4),
     "format PNG\nsize 4 3\nbit-depth 8\nchannels 4\norientation 1 (as stored)\n"
     "brightness 40 116.67 (of 0 to 255)\n"},
    {"16-bit grey PNG", Png16(4, 3, grey16, 1),
     "format PNG\nsize 4 3\nbit-depth 16\nchannels 1\norientation 1 (as stored)\n"
     "brightness 1000 1314 (of 0 to 65535)\n"},
    {"16-bit colour PNG", Png16(4, 3, colour16, 3),
     "format PNG\nsize 4 3\nbit-depth 16\nchannels 3\norientation 1 (as stored)\n"
     "brightness 20000 23200 (of 0 to 65535)\n"},
#if !defined(_WIN32)
    {"grey JPEG",
     Jpeg(
         4, 3,
         [](int32_t, int32_t) {
           // One flat level, so that lossy compression has no detail to disturb and the brightness
           // can be expected exactly.
           return Rgba{77, 77, 77, 255};
         },
         true, 100),
     "format JPEG\nsize 4 3\nbit-depth 8\nchannels 1\norientation 1 (as stored)\n"
     "brightness 77 77 (of 0 to 255)\n"},
#endif
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The name has no extension, so the format reported has to come from the bytes.
    WriteBytes(dir_ / "p", row.bytes);
    const CliRun run = RunTellumorph({"inspect", path("p")}, dir_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(0, row.head.size()), row.head);
    // The search starts after the head, so the counts must follow it, though other lines may stand
    // between them.
    EXPECT_NE(run.out.find(kCounts4x3, row.head.size()), std::string::npos) << run.out;
  }
}

#if !defined(_WIN32)
TEST_F(CliPictureInput, InspectShowsTheOrientationAndTheSizeAsShown) {
  // A JPEG with an Exif segment whose one entry is the orientation: big-endian TIFF.
  const std::vector<uint8_t> jpeg = Jpeg(4, 3, Colour, false, 95);
  struct Row {
    uint8_t orientation;
    const char* lines;
  } rows[] = {
      {1, "size 4 3\nbit-depth 8\nchannels 3\norientation 1 (as stored)\n"},
      {3, "size 4 3\nbit-depth 8\nchannels 3\norientation 3 (turned 180 degrees)\n"},
      {6,
       "size 3 4\nbit-depth 8\nchannels 3\norientation 6 (turned 90 degrees clockwise; "
       "stored 4 by 3)\n"},
      {8,
       "size 3 4\nbit-depth 8\nchannels 3\norientation 8 (turned 90 degrees anticlockwise; "
       "stored 4 by 3)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.orientation));
    // Byte order MM, the number 42, the directory at offset 8 and its one entry: tag 0x0112, type
    // 3 (SHORT), count 1. A SHORT fills the first two of the four value bytes, hence the
    // orientation in the second and zeros after it. The last four zeros say that no directory
    // follows.
    const std::vector<uint8_t> tiff = {'M',  'M',  0, 42, 0, 0, 0, 8, 0, 1,
                                       0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, row.orientation,
                                       0,    0,    0, 0,  0, 0};
    // The segment's length counts its own two bytes, the six of "Exif" with its two zeros, and the
    // TIFF, but not the FF E1 marker: 2 + 6 + 26 = 34.
    const size_t length = 2 + 6 + tiff.size();
    std::vector<uint8_t> segment = {
        0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    // A fresh copy for each row, as otherwise the segments of earlier rows would pile up in the
    // file.
    std::vector<uint8_t> bytes = jpeg;
    bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());  // after the SOI marker
    WriteBytes(dir_ / "photo.jpg", bytes);
    const CliRun run = RunTellumorph({"inspect", path("photo.jpg")}, dir_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(row.lines), std::string::npos) << run.out;
  }
}
#endif

TEST_F(CliPictureInput, LevelGivesANarrowDemItsFullRelief) {
  if (!ReadsPngAndJpeg()) GTEST_SKIP() << "this build reads BMP only";
  // A 16-bit DEM over 400 of its 65536 levels: a ramp with a bump.
  WriteBytes(dir_ / "dem.png", Png16(
                                   20, 15,
                                   [](int32_t c, int32_t r) {
                                     // Column 19 of row 7 reaches 30000 + 380 + 20 = 30400, and
                                     // column 0 outside that row stays at 30000: 400 levels in
                                     // all. The bump lifts one row by 20 levels, which keeps the
                                     // picture from being a plain slope.
                                     const uint16_t v = uint16_t(30000 + 20 * c + (r == 7) * 20);
                                     return Rgb16{v, v, v};
                                   },
                                   1));
  struct Row {
    const char* label;
    std::vector<std::string> extra;
    // Unlevelled, 400 of 65535 levels give about 0.0061 of the height. With 30000:30200 everything
    // above 30200 counts as white, so the relief is still the full 1.
    double relief;  // of --height 1
  } rows[] = {
      {"without --level", {}, 400.0 / 65535},
      {"--level", {"--level"}, 1.0},
      {"--level over half the range", {"--level", "30000:30200"}, 1.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::string> args = {"build",         "--quiet", "--type",       "plane",
                                     "--height",      "1",       "--up",         "z",
                                     path("dem.png"), "-o",      path("dem.obj")};
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    const CliRun run = RunTellumorph(args, dir_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<double> z = Heights(ReadText(dir_ / "dem.obj"));
    ASSERT_FALSE(z.empty());
    const auto [low, high] = std::minmax_element(z.begin(), z.end());
    EXPECT_NEAR(*high - *low, row.relief, 1e-5);
  }
  // --max-error is a fraction of the levelled relief: a 1% bound needs far more than the corners.
  const auto triangles = [&](bool level) {
    std::vector<std::string> args = {"build",         "--quiet",     "--type",
                                     "plane",         "--max-error", "0.01",
                                     path("dem.png"), "-o",          path("s.obj")};
    if (level) args.push_back("--level");
    const CliRun run = RunTellumorph(args, dir_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return std::count(run.out.begin(), run.out.end(), '\n') > 0 ? run.out : std::string();
  };
  // Unlevelled, the bump is 20 / 65535, about 0.0003 of the range, so two triangles meet the
  // bound. Levelled, it is 20 / 400 = 5%, and they no longer do.
  EXPECT_NE(triangles(false).find("simplified: 2 triangles"), std::string::npos);
  EXPECT_EQ(triangles(true).find("simplified: 2 triangles"), std::string::npos);
}

TEST_F(CliPictureInput, LevelRefusesAFlatPictureAndABadRange) {
  WriteBytes(dir_ / "flat.bmp", Bmp24(5, 4, [](int32_t, int32_t) { return Rgba{9, 9, 9, 0}; }));
  WriteBytes(dir_ / "p.bmp", Bmp24(5, 4, Colour));
  struct Row {
    const char* label;
    std::vector<std::string> level;
    const char* input;
    // 1 when the picture itself cannot be levelled, 2 when the range given is wrong, including one
    // that only proves too wide once the picture's depth is known.
    int exitCode;
    std::string err;  // its start
  } rows[] = {
      {"a flat picture",
       {"--level"},
       "flat.bmp",
       1,
       "tellumorph: cannot level '" + path("flat.bmp") +
           "': its brightness is 9 at every pixel, a flat picture with no range to stretch\n"},
      {"LO equal to HI",
       {"--level", "5:5"},
       "p.bmp",
       2,
       "tellumorph: --level takes LO:HI, two numbers with 0 <= LO < HI <= 65535, not '5:5'"},
      {"LO above HI",
       {"--level", "9:3"},
       "p.bmp",
       2,
       "tellumorph: --level takes LO:HI, two numbers with 0 <= LO < HI <= 65535, not '9:3'"},
      {"no colon",
       {"--level", "12"},
       "p.bmp",
       2,
       "tellumorph: --level takes LO:HI, two numbers with 0 <= LO < HI <= 65535, not '12'"},
      {"past 65535",
       {"--level", "0:70000"},
       "p.bmp",
       2,
       "tellumorph: --level takes LO:HI, two numbers with 0 <= LO < HI <= 65535, not '0:70000'"},
      {"past an 8-bit picture's white",
       {"--level", "0:1000"},
       "p.bmp",
       2,
       "tellumorph: --level 0:1000 passes 255, the brightest '" + path("p.bmp") + "' can hold\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::string> args = {"build",         "--type", "plane",
                                     path(row.input), "-o",     path("out.stl")};
    // The level words go in after "build --type plane" and before the picture. In the flat row a
    // bare --level thus stands right before the file name, which must still be taken as the
    // picture and not as LO:HI.
    args.insert(args.begin() + 3, row.level.begin(), row.level.end());
    const CliRun run = RunTellumorph(args, dir_);
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_EQ(run.err.substr(0, row.err.size()), row.err);
    EXPECT_EQ(run.out, "");
    // A refusal must leave no output file behind, not even a partial one.
    EXPECT_FALSE(fs::exists(dir_ / "out.stl"));
  }
}

#if !defined(_WIN32)
TEST_F(CliPictureInput, DashReadsThePictureFromStandardInput) {
  WriteBytes(dir_ / "p.bmp", Bmp24(6, 5, Colour));
  WriteBytes(dir_ / "p.png", Png(6, 5, Colour, 3));
  for (const char* name : {"p.bmp", "p.png"}) {
    SCOPED_TRACE(name);
    // The build from the named file is the reference: the piped build must give the same OBJ byte
    // for byte. It is asserted first, since comparing two failed builds would prove nothing.
    const CliRun file = RunTellumorph(
        {"build", "--quiet", "--type", "sphere", path(name), "-o", path("file.obj")}, dir_);
    ASSERT_EQ(file.exitCode, 0) << file.err;
    const CliRun piped =
        RunWithInput("build --quiet --type sphere - -o piped.obj", dir_ / name, dir_);
    ASSERT_EQ(piped.exitCode, 0);
    EXPECT_EQ(ReadText(dir_ / "piped.obj"), ReadText(dir_ / "file.obj"));
    const CliRun inspectFile = RunTellumorph({"inspect", path(name)}, dir_);
    const CliRun inspectPiped = RunWithInput("inspect -", dir_ / name, dir_);
    EXPECT_EQ(inspectPiped.exitCode, 0);
    EXPECT_EQ(inspectPiped.out, inspectFile.out);
  }
  // Nothing on standard input is no picture.
  const CliRun empty = RunTellumorphLine("build --type plane - -o e.obj < /dev/null", dir_);
  // Empty input counts as a picture that cannot be read, so the code is 1 and not the 2 of a bad
  // option.
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_FALSE(fs::exists(dir_ / "e.obj"));
}
#endif

}  // namespace
