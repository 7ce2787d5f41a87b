// Builds 24-bit BMP files in memory for the tests, and writes them where LoadBitmap reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bmptest {

// File offsets of the header fields (14-byte file header, then the 40-byte info header).
constexpr size_t kBfType = 0;
constexpr size_t kBfSize = 2;
constexpr size_t kBfReserved1 = 6;
constexpr size_t kBfReserved2 = 8;
constexpr size_t kBfOffBits = 10;
constexpr size_t kBiSize = 14;
constexpr size_t kBiWidth = 18;
constexpr size_t kBiHeight = 22;
constexpr size_t kBiPlanes = 26;
constexpr size_t kBiBitCount = 28;
constexpr size_t kBiCompression = 30;
constexpr size_t kBiSizeImage = 34;
constexpr size_t kBiXPelsPerMeter = 38;
constexpr size_t kBiYPelsPerMeter = 42;
constexpr size_t kBiClrUsed = 46;
constexpr size_t kBiClrImportant = 50;
constexpr size_t kHeaderBytes = 54;

struct Bgr {
  uint8_t b, g, r;
  bool operator==(const Bgr&) const = default;
};

// The colour of picture pixel (x, y), y counted from the picture's top row.
using PixelFn = std::function<Bgr(int32_t x, int32_t y)>;

// A distinct colour per pixel, so a misplaced row or column shows.
Bgr Gradient(int32_t x, int32_t y);

void PutLE16(std::vector<uint8_t>& file, size_t offset, uint16_t value);
void PutLE32(std::vector<uint8_t>& file, size_t offset, uint32_t value);
uint32_t GetLE32(const std::vector<uint8_t>& file, size_t offset);

// A valid 24-bit uncompressed BMP: width x |height| pixels, bottom-up for a positive height and
// top-down for a negative one, rows padded to 4 bytes with `padByte`.
std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, const PixelFn& pixel = Gradient,
                             uint8_t padByte = 0);

// Bytes from one memory row to the next for a width: 3 * width rounded up to 4.
int64_t StrideOf(int32_t width);

// The path LoadBitmap is given for a file of this process: under Wine a unix path is reached
// through drive Z:, with backslashes.
std::string HostPath(const std::string& unixPath);

// A fresh directory under the system's temporary directory, removed by its destructor.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::string directory;  // as LoadBitmap takes it: no trailing separator
  std::filesystem::path path;
};

// The separator the reader puts between directory and name, written out independently.
#if defined(_WIN32)
constexpr const char* kSeparator = "\\";
#else
constexpr const char* kSeparator = "/";
#endif

}  // namespace bmptest
