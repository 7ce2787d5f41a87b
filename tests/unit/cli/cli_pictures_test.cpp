// tellumorph build on pictures other than the extension's 24-bit BMP, in either tree: the same
// picture in any format gives the same mesh, grey and 32-bit pictures the brightness they show,
// and pictures that cannot be read one line and no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/unit/cli/cli_runner.h"

namespace fs = std::filesystem;

namespace {

Rgba Varied(int32_t c, int32_t r) {
  return Rgba{uint8_t(23 * c + 7 * r), uint8_t(61 * r + 3), uint8_t(c * r * 13 % 256), uint8_t(17 * c + 5 * r)};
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
  std::string BuildObj(const std::string& input, const char* type, bool tessellate, const char* output = "out.obj") {
    std::vector<std::string> args = {"build", "--type", type, ToolPath(dir_ / input), "-o", ToolPath(dir_ / output)};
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

TEST_F(CliPictures, GreyAndThirtyTwoBitPicturesGiveTheBrightnessTheyShow) {
  // Each picture shows the same colours as a 24-bit BMP of `equal`: grey g as (g, g, g), a 32-bit
  // pixel as its three colour bytes.
  struct Row {
    const char* label;
    const char* name;
    std::vector<uint8_t> file;
    Pixels equal;
  } rows[] = {
      {"8-bit grey BMP", "grey8.bmp", Bmp8Grey(6, 4, Grey), Grey},
      {"grey PNG", "grey.png", Png(6, 4, Grey, 1), Grey},
      {"32-bit BI_RGB BMP", "rgb32.bmp", Bmp32(6, 4, Varied, false), Varied},
      {"32-bit BI_BITFIELDS BMP", "fields32.bmp", Bmp32(6, 4, Varied, true), Varied},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    WriteBytes(dir_ / row.name, row.file);
    WriteBytes(dir_ / "equal.bmp", Bmp24(6, 4, row.equal));
    for (const char* type : kTypes) {
      SCOPED_TRACE(type);
      const std::string expected = BuildObj("equal.bmp", type, false);
      ASSERT_NE(expected.find("\nv "), std::string::npos);
      EXPECT_EQ(BuildObj(row.name, type, false), expected);
    }
  }
  // And in absolute terms: grey 85 everywhere is brightness 255, a height of 255/765 as a float.
  WriteBytes(dir_ / "flat.png", Png(3, 3, [](int32_t, int32_t) { return Rgba{85, 85, 85, 255}; }, 1));
  const std::string flat = BuildObj("flat.png", "plane", false);
  size_t heights = 0;
  for (size_t at = flat.find("\nv "); at != std::string::npos; at = flat.find("\nv ", at + 1)) {
    const size_t end = flat.find('\n', at + 1);
    const std::string line = flat.substr(at + 1, end - at - 1);
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), "0.333333343") << line;
    ++heights;
  }
  EXPECT_EQ(heights, 10u);
}

TEST_F(CliPictures, PicturesThatCannotBeReadGiveOneLineAndNoFile) {
  std::vector<uint8_t> rle24 = Bmp24(4, 4, Varied);
  rle24[30] = 1;  // biCompression: RLE8 on a 24-bit header
  std::vector<uint8_t> rle8 = Bmp8Grey(4, 4, Grey);
  rle8[30] = 1;  // RLE8 with plain rows: the extension wants 24 bits; stb_image takes no RLE
  std::vector<uint8_t> cut = Png(8, 8, Varied, 3);
  cut.resize(cut.size() / 2);
  const std::string text = "not a picture at all\n";
  const auto path = [&](const char* name) { return ToolPath(dir_ / name); };
  struct Row {
    const char* label;
    const char* name;
    std::vector<uint8_t> file;
    std::string message;  // the whole line, or its start when it ends in stb_image's reason
    bool wholeLine;
  } rows[] = {
      {"not a picture", "notes.txt", std::vector<uint8_t>(text.begin(), text.end()),
       "tellumorph: cannot read " + path("notes.txt") + ": Image not of any known type, or corrupt", true},
      {"PNG cut short", "cut.png", cut, "tellumorph: cannot read " + path("cut.png") + ": ", false},
      {"PNG of 2 by 2", "small.png", Png(2, 2, Varied, 3),
       "The bitmap " + path("small.png") + " must be at least 3x3 (in pixels).", true},
      {"PNG of 3 by 2", "low.png", Png(3, 2, Varied, 3),
       "The bitmap " + path("low.png") + " must be at least 3x3 (in pixels).", true},
      {"24-bit RLE", "rle24.bmp", rle24, "The bitmap " + path("rle24.bmp") + " must be uncompressed.", true},
      {"8-bit RLE", "rle8.bmp", rle8, "The bitmap " + path("rle8.bmp") + " must be 24 bit.", true},
      {"24-bit of 2 by 5", "narrow.bmp", Bmp24(2, 5, Varied),
       "The bitmap " + path("narrow.bmp") + " must be at least 3x3 (in pixels).", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    WriteBytes(dir_ / row.name, row.file);
    const CliRun run = RunTellumorph({"build", "--type", "plane", path(row.name), "-o", ToolPath(dir_ / "out.ply")}, dir_);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    if (row.wholeLine) {
      EXPECT_EQ(run.err, row.message + "\n");
    } else {
      EXPECT_EQ(run.err.rfind(row.message, 0), 0u) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.ply"));
  }
  // inspect is the extension's check alone: a PNG is no 24-bit bitmap to it.
  WriteBytes(dir_ / "picture.png", Png(4, 4, Varied, 3));
  const CliRun inspect = RunTellumorph({"inspect", path("picture.png")}, dir_);
  EXPECT_EQ(inspect.exitCode, 1);
  EXPECT_EQ(inspect.err.rfind("The bitmap " + path("picture.png") + " must be ", 0), 0u) << inspect.err;
}

}  // namespace
