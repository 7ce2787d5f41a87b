// Builds BMP files of every bit depth in memory for the tests, and writes them where LoadBitmap
// reads.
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

// biCompression values.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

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

// How MakeBmpOf lays a picture out: its depth and compression, and what lies between the 40-byte
// info header and the pixels (bfOffBits points past both).
struct BmpFormat {
  uint16_t bitCount = 24;  // 8 (a colour-table index), 24 (B, G, R) or 32 (B, G, R, A) a pixel
  uint32_t compression = kBiRgb;
  std::vector<uint32_t> masks;   // right after the info header (BI_BITFIELDS: red, green, blue)
  std::vector<Bgr> colourTable;  // after the masks, 4 bytes an entry (B, G, R, 0); biClrUsed
  uint32_t pelsPerMeter = 2835;  // biXPelsPerMeter and biYPelsPerMeter (72 dpi)
  uint8_t padByte = 0;           // fills each row up to its 4-byte boundary
};

// Stores picture pixel (x, y), y counted from the top row, as bitCount / 8 bytes at `bytes`.
using PixelBytesFn = std::function<void(int32_t x, int32_t y, uint8_t* bytes)>;

// A BMP of `format`: width x |height| pixels, bottom-up for a positive height and top-down for a
// negative one.
std::vector<uint8_t> MakeBmpOf(int32_t width, int32_t height, const BmpFormat& format,
                               const PixelBytesFn& pixel);

// The colour table of a grey picture: entry i is grey i.
std::vector<Bgr> GreyTable();

// Puts `bytes` bytes of `fill` between the 54 header bytes and the pixels of a file that has
// nothing between them yet, where a larger info header or a colour table would lie; bfOffBits and
// bfSize follow, biSize and biClrUsed are left as they were.
void InsertBeforePixels(std::vector<uint8_t>& file, size_t bytes, uint8_t fill);

// Bytes from one memory row to the next: width pixels of `bitCount` bits rounded up to 4 bytes.
int64_t StrideOf(int32_t width, uint16_t bitCount = 24);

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
