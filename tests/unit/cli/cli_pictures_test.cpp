// tellumorph build on pictures other than the extension's 24-bit BMP, in either tree: natively the
// same picture as PNG or JPEG gives the same mesh as its BMP, grey pictures the brightness they
// show; in the Win32 tree, which reads BMP only, PNG and JPEG are refused; and pictures that cannot
// be read give one line and no file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/picture_input.h"
#include "tests/support/cli_runner.h"

namespace fs = std::filesystem;

namespace {

Rgba Varied(int32_t c, int32_t r) {
  return Rgba{uint8_t(23 * c + 7 * r), uint8_t(61 * r + 3), uint8_t(c * r * 13 % 256),
              uint8_t(17 * c + 5 * r)};
}
Rgba Grey(int32_t c, int32_t r) {
  const uint8_t g = uint8_t(40 * c + 11 * r);
  return Rgba{g, g, g, uint8_t(255 - g)};
}

const char* const kTypes[] = {"plane", "cylinder", "sphere"};

class CliPictures : public testing::Test {
 protected:
  void SetUp() override { dir_ = TestDirectory("cli_pictures"); }

  // Builds `input` (a file in the test's directory) and returns the OBJ text, or "" on failure.
  std::string BuildObj(const std::string& input, const char* type, bool tessellate,
                       const char* output = "out.obj") {
    std::vector<std::string> args = {
        "build", "--type", type, ToolPath(dir_ / input), "-o", ToolPath(dir_ / output)};
    if (tessellate) args.push_back("--tessellate");
    const CliRun run = RunTellumorph(args, dir_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string obj = ReadText(dir_ / output);
    fs::remove(dir_ / output);
    return obj;
  }

  fs::path dir_;
};

TEST_F(CliPictures, PngAndTheSameBmpGiveTheSameMesh) {
  if (!ReadsPngAndJpeg())
    GTEST_SKIP() << "this build reads BMP only (its refusal of PNG is tested below)";
  // 7 by 5: rows padded by 3 bytes in the BMP, none in the PNG.
  WriteBytes(dir_ / "picture.bmp", Bmp24(7, 5, Varied));
  WriteBytes(dir_ / "topdown.bmp", Bmp24(7, 5, Varied, true));
  WriteBytes(dir_ / "picture.png", Png(7, 5, Varied, 3));
  WriteBytes(dir_ / "alpha.png", Png(7, 5, Varied, 4));
  for (const char* type : kTypes) {
    for (bool tessellate : {false, true}) {
      SCOPED_TRACE(std::string(type) + (tessellate ? " tessellated" : ""));
      const std::string bmp = BuildObj("picture.bmp", type, tessellate);
      ASSERT_NE(bmp.find("\nv "), std::string::npos);
      EXPECT_EQ(BuildObj("picture.png", type, tessellate), bmp);
      EXPECT_EQ(BuildObj("alpha.png", type, tessellate), bmp) << "alpha is ignored";
      EXPECT_EQ(BuildObj("topdown.bmp", type, tessellate), bmp);
    }
  }
}

#if !defined(_WIN32)
// Grey 8 by 8 blocks of one level each: a JPEG of quality 100 keeps them exactly (each block is
// its DC term alone, quantised by 1), so the mesh can be compared with the BMP's byte for byte.
Rgba GreyBlocks(int32_t c, int32_t r) {
  const uint8_t g = uint8_t(30 + 50 * (c / 8) + 90 * (r / 8));
  return Rgba{g, g, g, 255};
}

TEST_F(CliPictures, JpegAndSixteenBitPngGiveTheMeshOfTheirPixels) {
  // 16 by 24: three block rows, so an upside-down JPEG shows.
  WriteBytes(dir_ / "blocks.bmp", Bmp24(16, 24, GreyBlocks));
  WriteBytes(dir_ / "blocks.jpg", Jpeg(16, 24, GreyBlocks, true, 100));
  // A 16-bit PNG keeps its low bytes: its mesh is not that of its high bytes' BMP. Samples of
  // 257 v (both bytes v) have exactly the 8-bit brightness, so they give that BMP's plane.
  const Pixels16 exact = [](int32_t c, int32_t r) {
    const Rgba p = Varied(c, r);
    return Rgb16{uint16_t(p.red * 257), uint16_t(p.green * 257), uint16_t(p.blue * 257)};
  };
  WriteBytes(dir_ / "exact16.png", Png16(7, 5, exact, 3));
  const Pixels16 deep = [](int32_t c, int32_t r) {
    const Rgba p = Varied(c, r);
    return Rgb16{uint16_t(p.red << 8 | (c * 37 & 0xFF)), uint16_t(p.green << 8 | 0xFF),
                 uint16_t(p.blue << 8 | r)};
  };
  WriteBytes(dir_ / "varied.bmp", Bmp24(7, 5, Varied));
  WriteBytes(dir_ / "varied16.png", Png16(7, 5, deep, 3));
  const Pixels16 deepGrey = [](int32_t c, int32_t r) {
    const uint16_t g = uint16_t(Grey(c, r).red << 8 | 0x80);
    return Rgb16{g, g, g};
  };
  WriteBytes(dir_ / "grey.bmp", Bmp24(6, 4, Grey));
  WriteBytes(dir_ / "grey16.png", Png16(6, 4, deepGrey, 1));
  for (const char* type : kTypes) {
    SCOPED_TRACE(type);
    const std::string blocks = BuildObj("blocks.bmp", type, false);
    ASSERT_NE(blocks.find("\nv "), std::string::npos);
    EXPECT_EQ(BuildObj("blocks.jpg", type, false), blocks);
    EXPECT_NE(BuildObj("varied16.png", type, true), BuildObj("varied.bmp", type, true));
    EXPECT_NE(BuildObj("grey16.png", type, false), BuildObj("grey.bmp", type, false));
    if (std::string(type) == "plane") {
      EXPECT_EQ(BuildObj("exact16.png", type, true), BuildObj("varied.bmp", type, true));
    }
  }
}
#endif

TEST_F(CliPictures, GreyPicturesGiveTheBrightnessTheyShow) {
  if (!ReadsPngAndJpeg()) GTEST_SKIP() << "this build reads BMP only";
  // A grey PNG shows the same colours as a 24-bit BMP of (g, g, g).
  WriteBytes(dir_ / "grey.png", Png(6, 4, Grey, 1));
  WriteBytes(dir_ / "equal.bmp", Bmp24(6, 4, Grey));
  for (const char* type : kTypes) {
    SCOPED_TRACE(type);
    const std::string expected = BuildObj("equal.bmp", type, false);
    ASSERT_NE(expected.find("\nv "), std::string::npos);
    EXPECT_EQ(BuildObj("grey.png", type, false), expected);
  }
  // And in absolute terms: grey 85 everywhere is brightness 255, a height of 255/765 as a float.
  const auto flatGrey = [](int32_t, int32_t) { return Rgba{85, 85, 85, 255}; };
  WriteBytes(dir_ / "flat.png", Png(3, 3, flatGrey, 1));
  std::vector<std::string> flats = {"flat.png"};
#if !defined(_WIN32)
  WriteBytes(dir_ / "flat.jpg", Jpeg(3, 3, flatGrey, true, 90));
  flats.push_back("flat.jpg");
#endif
  for (const std::string& name : flats) {
    SCOPED_TRACE(name);
    const std::string flat = BuildObj(name, "plane", false);
    size_t heights = 0;
    for (size_t at = flat.find("\nv "); at != std::string::npos; at = flat.find("\nv ", at + 1)) {
      const size_t end = flat.find('\n', at + 1);
      const std::string line = flat.substr(at + 1, end - at - 1);
      // "v x y z", Y-up: the height is y.
      const size_t y = line.find(' ', 2) + 1;
      EXPECT_EQ(line.substr(y, line.find(' ', y) - y), "0.333333343") << line;
      ++heights;
    }
    EXPECT_EQ(heights, 9u);  // one sheet: a vertex per pixel
  }
}

TEST_F(CliPictures, PicturesThatCannotBeReadGiveOneLineAndNoFile) {
  std::vector<uint8_t> rle24 = Bmp24(4, 4, Varied);
  rle24[30] = 1;  // biCompression: RLE8 on a 24-bit header
  std::vector<uint8_t> rle8 = Bmp8Grey(4, 4, Grey);
  rle8[30] = 1;  // RLE8 with plain rows: the extension wants 24 bits
  std::vector<uint8_t> cut = Png(8, 8, Varied, 3);
  cut.resize(cut.size() / 2);
  std::vector<uint8_t> badCrc = Png(8, 8, Varied, 3);
  badCrc[29] ^= 0xFF;  // the last byte of the header chunk's CRC
  const std::string text = "not a picture at all\n";
  const auto path = [&](const char* name) { return ToolPath(dir_ / name); };
  const bool decodes = ReadsPngAndJpeg();
  // Where this build reads no PNG or JPEG, every such file is refused for its format alone.
  const auto decoded = [&](const char* name, const char* format, std::string message,
                           bool wholeLine) {
    if (decodes) return std::make_pair(message, wholeLine);
    return std::make_pair("tellumorph: cannot read " + path(name) + ": " + format +
                              " is not read by this build, which reads 24-bit BMP only",
                          true);
  };
  struct Row {
    const char* label;
    const char* name;
    std::vector<uint8_t> file;
    std::pair<std::string, bool>
        message;  // the whole line, or its start when it ends in a decoder's reason
  } rows[] = {
    {"not a picture",
     "notes.txt",
     std::vector<uint8_t>(text.begin(), text.end()),
     {"tellumorph: cannot read " + path("notes.txt") +
          (decodes ? ": not a 24-bit BMP, PNG or JPEG picture"
                   : ": not a 24-bit BMP picture (this build reads no other format)"),
      true}},
    {"empty file",
     "empty.png",
     {},
     {"tellumorph: cannot read " + path("empty.png") +
          (decodes ? ": not a 24-bit BMP, PNG or JPEG picture"
                   : ": not a 24-bit BMP picture (this build reads no other format)"),
      true}},
    {"PNG cut short", "cut.png", cut,
     decoded("cut.png", "PNG", "tellumorph: cannot read " + path("cut.png") + ": ", false)},
    {"PNG with a wrong header CRC", "crc.png", badCrc,
     decoded("crc.png", "PNG", "tellumorph: cannot read " + path("crc.png") + ": ", false)},
    {"PNG of 2 by 2", "small.png", Png(2, 2, Varied, 3),
     decoded("small.png", "PNG",
             "The bitmap " + path("small.png") + " must be at least 3x3 (in pixels).", true)},
    {"PNG of 3 by 2", "low.png", Png(3, 2, Varied, 3),
     decoded("low.png", "PNG",
             "The bitmap " + path("low.png") + " must be at least 3x3 (in pixels).", true)},
    {"24-bit RLE",
     "rle24.bmp",
     rle24,
     {"The bitmap " + path("rle24.bmp") + " must be uncompressed.", true}},
    {"8-bit RLE", "rle8.bmp", rle8, {"The bitmap " + path("rle8.bmp") + " must be 24 bit.", true}},
    // No hardened decoder reads other BMPs: the extension's reader gives its verdict.
    {"8-bit grey BMP",
     "grey8.bmp",
     Bmp8Grey(6, 4, Grey),
     {"The bitmap " + path("grey8.bmp") + " must be 24 bit.", true}},
    {"32-bit BI_RGB BMP",
     "rgb32.bmp",
     Bmp32(6, 4, Varied, false),
     {"The bitmap " + path("rgb32.bmp") + " must be 24 bit.", true}},
    {"32-bit BI_BITFIELDS BMP",
     "fields32.bmp",
     Bmp32(6, 4, Varied, true),
     {"The bitmap " + path("fields32.bmp") + " must be 24 bit.", true}},
    {"24-bit of 2 by 5",
     "narrow.bmp",
     Bmp24(2, 5, Varied),
     {"The bitmap " + path("narrow.bmp") + " must be at least 3x3 (in pixels).", true}},
    {"missing file",
     "missing.png",
     {},
     {"tellumorph: cannot read '" + path("missing.png") + "': No such file or directory", true}},
    {"missing BMP",
     "missing.bmp",
     {},
     {"Error getting handle to " + path("missing.bmp") + ".", true}},
    {"a folder", "folder.bmp", {}, {"Error getting handle to " + path("folder.bmp") + ".", true}},
    {"a folder named as a PNG",
     "folder.png",
     {},
     {"tellumorph: cannot read '" + path("folder.png") + "': it is a folder", true}},
#if !defined(_WIN32)
    {"JPEG cut short",
     "cut.jpg",
     [] {
       std::vector<uint8_t> jpeg = Jpeg(16, 16, Varied, false, 90);
       jpeg.resize(jpeg.size() * 2 / 3);
       return jpeg;
     }(),
     {"tellumorph: cannot read " + path("cut.jpg") + ": ", false}},
    {"JPEG of 3 by 2",
     "low.jpg",
     Jpeg(3, 2, Varied, false, 90),
     {"The bitmap " + path("low.jpg") + " must be at least 3x3 (in pixels).", true}},
#else
    // A JPEG's first bytes alone: the decoder finds no size in them, as the native tool does.
    {"JPEG",
     "picture.jpg",
     {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0},
     decoded("picture.jpg", "JPEG",
             "tellumorph: cannot read " + path("picture.jpg") +
                 ": the file is truncated before the JPEG's size",
             true)},
#endif
  };
  fs::create_directory(dir_ / "folder.bmp");
  fs::create_directory(dir_ / "folder.png");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string label = row.label;
    if (label.find("missing") != 0 && label.find("a folder") != 0)
      WriteBytes(dir_ / row.name, row.file);
    const CliRun run = RunTellumorph(
        {"build", "--type", "plane", path(row.name), "-o", ToolPath(dir_ / "out.ply")}, dir_);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    if (row.message.second) {
      EXPECT_EQ(run.err, row.message.first + "\n");
    } else {
      EXPECT_EQ(run.err.rfind(row.message.first, 0), 0u) << run.err;
      EXPECT_GT(run.err.size(), row.message.first.size() + 1) << "the decoder's reason";
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.ply"));
  }
  // inspect reads what build reads: a PNG is read natively and refused, with the reason, by a
  // build that reads BMP only.
  WriteBytes(dir_ / "picture.png", Png(4, 4, Varied, 3));
  const CliRun inspect = RunTellumorph({"inspect", path("picture.png")}, dir_);
  EXPECT_EQ(inspect.exitCode, ReadsPngAndJpeg() ? 0 : 1) << inspect.err;
  if (ReadsPngAndJpeg()) {
    EXPECT_EQ(inspect.out.rfind("format PNG\nsize 4 4\n", 0), 0u) << inspect.out;
  } else {
    EXPECT_NE(inspect.err.find("PNG is not read by this build"), std::string::npos) << inspect.err;
  }
}

}  // namespace

#if !defined(_WIN32)
// A stream has no size to check: it is read up to the largest picture and refused past it, with
// that number, and no file is written; a FIFO carrying a picture builds as the file itself does.
TEST_F(CliPictures, StreamsAreReadUpToTheLargestPictureAndNoFurther) {
  WriteBytes(dir_ / "p.bmp", Bmp24(5, 4, Varied));
  const std::string expected = BuildObj("p.bmp", "plane", false);
  ASSERT_FALSE(expected.empty());
  const std::string fifo = ToolPath(dir_ / "stream");
  const std::string refusal = "tellumorph: cannot read '" + fifo +
                              "': it is not a regular file and holds more than 2147483648 bytes, "
                              "the largest picture this tool reads\n";
  struct Row {
    const char* label;
    std::string input;
    std::string prefix;  // starts the FIFO's writer in the tool's shell
    int exitCode;
    std::string err;
  } rows[] = {
      {"FIFO with a BMP", fifo, "cat p.bmp > stream & ", 0, ""},
      {"FIFO fed without end", fifo, "(cat /dev/zero > stream 2>/dev/null &) ; ", 1, refusal},
      {"/dev/zero", "/dev/zero", "", 1,
       "tellumorph: cannot read '/dev/zero': it is not a regular file and holds more than "
       "2147483648 bytes, the largest picture this tool reads\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fs::remove(dir_ / "stream");
    ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
    const CliRun run = RunTellumorph(
        {"build", "--quiet", "--type", "plane", row.input, "-o", ToolPath(dir_ / "s.obj")}, dir_,
        row.prefix);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(fs::exists(dir_ / "s.obj"), row.exitCode == 0);
    if (row.exitCode == 0) {
      EXPECT_EQ(ReadText(dir_ / "s.obj"), expected);
    }
    EXPECT_FALSE(fs::exists(dir_ / "s.obj.tmp"));
    fs::remove(dir_ / "s.obj");
  }
}
#endif
