// The 64-bit Windows tool against the native one: the same picture and options give the same file,
// byte for byte, and the same report. Built natively; the win64 tree runs it, naming its exe and
// the Wine runner in TELLUMORPH_WINDOWS_TOOL and TELLUMORPH_WINE_RUN.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <turbojpeg.h>

#include "tests/support/cli_runner.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The report as the native tool prints it: line ends and path separators made alike.
std::string Alike(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    out += c == '\\' ? '/' : c;
  }
  return out;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Runs the Windows tool under Wine in `directory` with `args`, its output caught like the native
// runner's.
CliRun RunWindowsTool(const std::vector<std::string>& args, const fs::path& directory) {
  const char* tool = std::getenv("TELLUMORPH_WINDOWS_TOOL");
  const char* wine = std::getenv("TELLUMORPH_WINE_RUN");
  std::string line =
      "cd " + Quoted(directory.string()) + " && " + Quoted(wine) + " " + Quoted(tool);
  for (const std::string& arg : args) line += " " + Quoted(arg);
  line += " >windows.out 2>windows.err";
  CliRun run;
  const int status = std::system(line.c_str());
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = Alike(ReadText(directory / "windows.out"));
  run.err = Alike(ReadText(directory / "windows.err"));
  fs::remove(directory / "windows.out");
  fs::remove(directory / "windows.err");
  return run;
}

Rgba Varied(int32_t c, int32_t r) {
  return {uint8_t(c * 37 + r * 11), uint8_t(c * 5 + r * 23 + 7), uint8_t((c ^ r) * 29), 255};
}

Rgb16 Deep(int32_t c, int32_t r) {
  return {uint16_t(c * 2711 + r * 977), uint16_t(c * 313 + r * 4099 + 5), uint16_t((c ^ r) * 1637)};
}

// A colour JPEG with its chroma subsampled as a camera's is (4:2:0, 4:2:2), which the decoder
// upsamples; the shared writer makes 4:4:4 only.
std::vector<uint8_t> SubsampledJpeg(int32_t width, int32_t rows, int subsampling) {
  std::vector<uint8_t> raw;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < width; ++c) {
      const Rgba p = Varied(c, r);
      raw.insert(raw.end(), {p.red, p.green, p.blue});
    }
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> jpeg;
  if (tjCompress2(handle, raw.data(), width, 0, rows, TJPF_RGB, &out, &size, subsampling, 80, 0) ==
      0)
    jpeg.assign(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

class WindowsSameBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("TELLUMORPH_WINDOWS_TOOL") == nullptr ||
        std::getenv("TELLUMORPH_WINE_RUN") == nullptr)
      GTEST_FAIL() << "run from the win64 tree's ctest, which names its tool and Wine runner";
    dir_ = TestDirectory("windows_same_bytes");
  }
  fs::path dir_;
};

TEST_F(WindowsSameBytes, EveryPictureTypeOptionAndFormatGivesTheNativeBytes) {
  // 16 columns put vertices on the quarter turns, where the rings' sines and cosines are smallest.
  constexpr int32_t kWidth = 16, kRows = 11;
  struct Picture {
    const char* name;
    std::vector<uint8_t> bytes;
  } pictures[] = {
      {"picture.bmp", Bmp24(kWidth, kRows, Varied)},
      {"picture8.png", Png(kWidth, kRows, Varied, 3)},
      {"grey8.png", Png(kWidth, kRows, Varied, 1)},
      {"picture16.png", Png16(kWidth, kRows, Deep, 3)},
      {"picture.jpg", Jpeg(kWidth, kRows, Varied, false, 85)},
      {"grey.jpg", Jpeg(kWidth, kRows, Varied, true, 90)},
      {"camera420.jpg", SubsampledJpeg(kWidth, kRows, TJSAMP_420)},
      {"camera422.jpg", SubsampledJpeg(kWidth, kRows, TJSAMP_422)},
  };
  struct Options {
    const char* label;
    std::vector<std::string> args;
  } options[] = {
      {"plane", {"--type", "plane"}},
      {"plane tessellated", {"--type", "plane", "--tessellate"}},
      {"plane solid", {"--type", "plane", "--solid", "0.1"}},
      {"plane solid tessellated", {"--type", "plane", "--solid", "0.1", "--tessellate"}},
      {"plane simplified", {"--type", "plane", "--max-error", "0.02"}},
      {"plane simplified solid", {"--type", "plane", "--max-error", "0.02", "--solid", "0.1"}},
      {"cylinder", {"--type", "cylinder"}},
      {"cylinder tessellated", {"--type", "cylinder", "--tessellate"}},
      {"cylinder simplified", {"--type", "cylinder", "--max-error", "0.02"}},
      {"sphere", {"--type", "sphere"}},
      {"sphere tessellated", {"--type", "sphere", "--tessellate"}},
      {"sphere simplified", {"--type", "sphere", "--max-error", "0.02"}},
      {"sphere with a relief and a size", {"--type", "sphere", "--relief", "0.2", "--size", "50"}},
  };
  const char* formats[] = {"obj", "ply", "stl", "glb"};
  const fs::path native = dir_ / "native", windows = dir_ / "windows";
  fs::create_directories(native);
  fs::create_directories(windows);
  for (const Picture& picture : pictures) {
    ASSERT_FALSE(picture.bytes.empty()) << picture.name;
    WriteBytes(native / picture.name, picture.bytes);
    WriteBytes(windows / picture.name, picture.bytes);
  }
  for (const Picture& picture : pictures) {
    for (const Options& option : options) {
      for (const char* format : formats) {
        SCOPED_TRACE(std::string(picture.name) + ", " + option.label + ", " + format);
        const std::string out = std::string("mesh.") + format;
        std::vector<std::string> args = {"build"};
        args.insert(args.end(), option.args.begin(), option.args.end());
        args.insert(args.end(), {"--quiet", picture.name, "-o", out});
        const CliRun mine = RunTellumorph(args, native);
        const CliRun theirs = RunWindowsTool(args, windows);
        ASSERT_EQ(mine.exitCode, 0) << mine.err;
        EXPECT_EQ(theirs.exitCode, 0) << theirs.err;
        EXPECT_EQ(theirs.out, Alike(mine.out));
        EXPECT_EQ(theirs.err, Alike(mine.err));
        const std::vector<uint8_t> a = ReadAll(native / out), b = ReadAll(windows / out);
        ASSERT_FALSE(a.empty());
        if (a != b) {
          size_t at = 0;
          while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
          ADD_FAILURE() << "the files differ from byte " << at << " (sizes " << a.size() << ", "
                        << b.size() << ")";
        }
        fs::remove(native / out);
        fs::remove(windows / out);
      }
    }
  }
}

// The terminal's text of a console session: escape sequences and carriage returns dropped.
std::string ConsoleText(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
      i += 2;
      while (i < raw.size() && !(raw[i] >= '@' && raw[i] <= '~')) ++i;
      if (i < raw.size() && raw[i] == 'C') out += ' ';  // the console moves over blanks
      continue;
    }
    if (raw[i] != '\r') out += raw[i];
  }
  return out;
}

TEST_F(WindowsSameBytes, ALargePlaneBuildsWithItsProgressLineInTheConsole) {
  // 8192 x 8192 pixels: 67 million vertices and the host's plane of 134 million beneath them,
  // beyond what a 32-bit process can hold; run in a
  // terminal (script gives Wine one), so the tool draws its progress line in Wine's console.
  constexpr int32_t kSide = 8192;
  WriteBytes(dir_ / "large.bmp", Bmp24(kSide, kSide, Varied));
  const std::string command = std::string("'") + std::getenv("TELLUMORPH_WINE_RUN") + "' '" +
                              std::getenv("TELLUMORPH_WINDOWS_TOOL") +
                              "' build --type plane large.bmp -o large.ply";
  const std::string line = "cd " + Quoted(dir_.string()) + " && script -qfec " + Quoted(command) +
                           " console.log >/dev/null 2>&1";
  const int status = std::system(line.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string console = ConsoleText(ReadText(dir_ / "console.log"));
  struct Row {
    const char* label;
    std::string text;
  } rows[] = {
      {"the build's stage", "tellumorph: building the plane: "},
      {"the write's stage", "tellumorph: writing large.ply: "},
      {"the report", "plane: 67108864 vertices, 67092481 faces -> large.ply"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_NE(console.find(row.text), std::string::npos) << console.substr(0, 2000);
  }
  // The whole file: its header's counts (one sheet: a vertex a pixel, a quad between four), then
  // 32 bytes a vertex (position, normal, texture coordinates) and 17 a quad (its count and four
  // indices).
  std::ifstream in(dir_ / "large.ply", std::ios::binary);
  std::string header, text;
  while (std::getline(in, text) && text != "end_header") header += text + "\n";
  const uint64_t headerBytes = header.size() + std::string("end_header\n").size();
  const uint64_t vertices = uint64_t(kSide) * kSide, faces = uint64_t(kSide - 1) * (kSide - 1);
  EXPECT_NE(header.find("element vertex " + std::to_string(vertices) + "\n"), std::string::npos);
  EXPECT_NE(header.find("element face " + std::to_string(faces) + "\n"), std::string::npos);
  in.close();
  EXPECT_EQ(fs::file_size(dir_ / "large.ply"), headerBytes + vertices * 32 + faces * 17);
  fs::remove(dir_ / "large.ply");
  fs::remove(dir_ / "large.bmp");
}

}  // namespace
