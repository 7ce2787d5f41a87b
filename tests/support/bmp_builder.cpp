// Builds BMP files of every bit depth in memory for the tests, with the header fields at named
// offsets.
#include "tests/support/bmp_builder.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace bmptest {

// Lays out BMP files byte by byte in a vector and gives tests a scratch directory to store them
// in. MakeBmpOf does the layout: headers, then masks, then colour table, then padded rows whose
// pixels a callback fills in; MakeBmp narrows it to plain 24-bit colour. The little-endian helpers
// write the header fields at fixed offsets, and tests can use the same helpers afterwards to alter
// a finished file.
Bgr Gradient(int32_t x, int32_t y) {
  return {uint8_t(17 * x + 3 * y + 1), uint8_t(5 * x + 29 * y + 7), uint8_t(x * y + 11 * y + 100)};
}

void PutLE16(std::vector<uint8_t>& file, size_t offset, uint16_t value) {
  // The checked at() throws when a field would lie outside the file, so a wrong offset shows up as
  // an exception.
  file.at(offset) = uint8_t(value);
  file.at(offset + 1) = uint8_t(value >> 8);
}

void PutLE32(std::vector<uint8_t>& file, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) file.at(offset + i) = uint8_t(value >> (8 * i));
}

uint32_t GetLE32(const std::vector<uint8_t>& file, size_t offset) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t(file.at(offset + i)) << (8 * i);
  return value;
}

int64_t StrideOf(int32_t width, uint16_t bitCount) {
  // Rounds the row's bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) /
  // 32 = 3 words, so 12 bytes.
  return (int64_t(bitCount) * width + 31) / 32 * 4;
}

std::vector<uint8_t> MakeBmpOf(int32_t width, int32_t height, const BmpFormat& format,
                               const PixelBytesFn& pixel) {
  // Widened before the sign is turned, since the lowest int32_t has no positive counterpart in 32
  // bits.
  const int64_t rows = height < 0 ? -int64_t(height) : height;
  const int64_t stride = StrideOf(width, format.bitCount);
  const int64_t imageBytes = rows * stride;
  const size_t offBits = kHeaderBytes + 4 * format.masks.size() + 4 * format.colourTable.size();
  std::vector<uint8_t> file(offBits + size_t(imageBytes), 0);

  // File header.
  file[kBfType] = 'B';
  file[kBfType + 1] = 'M';
  PutLE32(file, kBfSize, uint32_t(file.size()));  // whole file
  PutLE16(file, kBfReserved1, 0);
  PutLE16(file, kBfReserved2, 0);
  PutLE32(file, kBfOffBits, uint32_t(offBits));  // pixels right after the headers and tables

  // Info header.
  PutLE32(file, kBiSize, 40);
  PutLE32(file, kBiWidth, uint32_t(width));
  PutLE32(file, kBiHeight, uint32_t(height));  // negative: top row first
  PutLE16(file, kBiPlanes, 1);
  PutLE16(file, kBiBitCount, format.bitCount);
  PutLE32(file, kBiCompression, format.compression);
  PutLE32(file, kBiSizeImage, uint32_t(imageBytes));
  PutLE32(file, kBiXPelsPerMeter, format.pelsPerMeter);
  PutLE32(file, kBiYPelsPerMeter, format.pelsPerMeter);
  PutLE32(file, kBiClrUsed, uint32_t(format.colourTable.size()));
  PutLE32(file, kBiClrImportant, 0);

  size_t at = kHeaderBytes;
  for (uint32_t mask : format.masks) {
    PutLE32(file, at, mask);
    at += 4;
  }
  for (const Bgr& entry : format.colourTable) {
    file[at] = entry.b;
    file[at + 1] = entry.g;
    file[at + 2] = entry.r;
    at += 4;  // the fourth byte stays 0
  }

  // Pixels: memory row r holds picture row r (top-down) or rows - 1 - r (bottom-up).
  const int64_t pixelBytes = format.bitCount / 8;
  for (int64_t r = 0; r < rows; ++r) {
    const int32_t y = int32_t(height < 0 ? r : rows - 1 - r);
    uint8_t* row = file.data() + offBits + r * stride;
    // The callback gets the address of its own pixel and must write no more than pixelBytes there.
    for (int32_t x = 0; x < width; ++x) pixel(x, y, row + pixelBytes * x);
    // At 3 pixels of 24 bits this fills bytes 9 to 11 of the 12-byte row.
    for (int64_t i = pixelBytes * width; i < stride; ++i) row[i] = format.padByte;
  }
  return file;
}

std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, const PixelFn& pixel, uint8_t padByte) {
  // The format's defaults have no masks and no colour table, so the pixels start right at byte 54.
  BmpFormat format;
  format.padByte = padByte;
  return MakeBmpOf(width, height, format, [&](int32_t x, int32_t y, uint8_t* bytes) {
    const Bgr c = pixel(x, y);
    bytes[0] = c.b;
    bytes[1] = c.g;
    bytes[2] = c.r;
  });
}

std::vector<Bgr> GreyTable() {
  std::vector<Bgr> table;
  for (int i = 0; i < 256; ++i) table.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
  return table;
}

void InsertBeforePixels(std::vector<uint8_t>& file, size_t bytes, uint8_t fill) {
  file.insert(file.begin() + ptrdiff_t(kHeaderBytes), bytes, fill);
  PutLE32(file, kBfOffBits, uint32_t(kHeaderBytes + bytes));
  // Has to come after the insertion, because file.size() must already count the new bytes.
  PutLE32(file, kBfSize, uint32_t(file.size()));
}

std::string HostPath(const std::string& unixPath) {
#if defined(_WIN32)
  // "/tmp/a.bmp" becomes "Z:\tmp\a.bmp".
  std::string path = "Z:" + unixPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
#else
  return unixPath;
#endif
}

ScratchDir::ScratchDir() {
  std::random_device random;
  // Two random numbers in the name make it unlikely that tests running at once share a directory.
  path = std::filesystem::temp_directory_path() /
         ("tellumorph-bitmap-" + std::to_string(random()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(path);
  directory = path.string();
  while (!directory.empty() && (directory.back() == '/' || directory.back() == '\\'))
    directory.pop_back();
}

ScratchDir::~ScratchDir() {
  // The error_code overload reports a failed removal here instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string ScratchDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::ofstream out(path / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write test file " + name);
  // Gives back the bare name, not the full path, to go with `directory` as the other half.
  return name;
}

}  // namespace bmptest
