// Running the tellumorph tool from a test in either tree (natively, or tellumorph.exe under Wine),
// with its output caught, and the pictures the tests feed it, written in code.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct CliRun {
  int exitCode = -1;
  std::string out, err;  // CR LF read as LF
};

// Runs the tool with `args` (each passed as one argument) in `directory`; natively `shellPrefix`
// (e.g. "ulimit -f 64 && ") runs in the same shell first. Its stdout and stderr are caught in two
// files of `directory`, removed again.
CliRun RunTellumorph(const std::vector<std::string>& args, const std::filesystem::path& directory,
                     const std::string& shellPrefix = "");

#if !defined(_WIN32)
// The same with the arguments as one line that the shell splits (quotes and all), natively.
CliRun RunTellumorphLine(const std::string& arguments, const std::filesystem::path& directory,
                         const std::string& shellPrefix = "");
#endif

// A scratch directory of the current test under the build tree, emptied; as the tool names paths.
std::filesystem::path TestDirectory(const std::string& area);

// The path as the tool sees it and prints it (on Windows with backslashes).
std::string ToolPath(const std::filesystem::path& path);

struct Rgba {
  uint8_t red, green, blue, alpha;
};
// Picture pixel (column, row from the top) -> its colour.
using Pixels = std::function<Rgba(int32_t column, int32_t row)>;

// A 24-bit BI_RGB BMP, bottom-up (positive height) or top-down.
std::vector<uint8_t> Bmp24(int32_t width, int32_t rows, const Pixels& pixel, bool topDown = false);
// An 8-bit BMP with a grey palette (entry i is grey i); each pixel the red byte of `pixel`.
std::vector<uint8_t> Bmp8Grey(int32_t width, int32_t rows, const Pixels& pixel);
// A 32-bit BMP, BI_RGB (B, G, R, A bytes) or BI_BITFIELDS with the usual masks.
std::vector<uint8_t> Bmp32(int32_t width, int32_t rows, const Pixels& pixel, bool bitfields);
// A PNG with 1 (grey: the red byte), 3 or 4 channels.
std::vector<uint8_t> Png(int32_t width, int32_t rows, const Pixels& pixel, int channels);
// Only a PNG's signature and header chunk, declaring the size, then `filler` bytes of zeros in an
// IDAT chunk (none by default). Both chunks carry their right CRC.
std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t rows, size_t filler = 0);

// A picture's pixel at 16 bits per sample.
struct Rgb16 {
  uint16_t red, green, blue;
};
using Pixels16 = std::function<Rgb16(int32_t column, int32_t row)>;
// A 16-bit PNG: grey (channels 1: the red sample) or RGB (3).
std::vector<uint8_t> Png16(int32_t width, int32_t rows, const Pixels16& pixel, int channels);

#if !defined(_WIN32)
// A baseline JPEG at `quality`, grey (the red byte) or colour 4:4:4. Natively only, by
// libjpeg-turbo.
std::vector<uint8_t> Jpeg(int32_t width, int32_t rows, const Pixels& pixel, bool grey, int quality);
#endif

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::string ReadText(const std::filesystem::path& path);
