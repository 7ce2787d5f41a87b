// Builds 24-bit BMP files in memory for the tests, with the header fields at named offsets.
#include "tests/support/bmp_builder.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace bmptest {

Bgr Gradient(int32_t x, int32_t y) {
  return {uint8_t(17 * x + 3 * y + 1), uint8_t(5 * x + 29 * y + 7), uint8_t(x * y + 11 * y + 100)};
}

void PutLE16(std::vector<uint8_t>& file, size_t offset, uint16_t value) {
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

int64_t StrideOf(int32_t width) { return (3 * int64_t(width) + 3) / 4 * 4; }

std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, const PixelFn& pixel, uint8_t padByte) {
  const int64_t rows = height < 0 ? -int64_t(height) : height;
  const int64_t stride = StrideOf(width);
  const int64_t imageBytes = rows * stride;
  std::vector<uint8_t> file(kHeaderBytes + size_t(imageBytes), 0);

  // File header.
  file[kBfType] = 'B';
  file[kBfType + 1] = 'M';
  PutLE32(file, kBfSize, uint32_t(file.size()));  // whole file
  PutLE16(file, kBfReserved1, 0);
  PutLE16(file, kBfReserved2, 0);
  PutLE32(file, kBfOffBits, uint32_t(kHeaderBytes));  // pixels right after the headers

  // Info header.
  PutLE32(file, kBiSize, 40);
  PutLE32(file, kBiWidth, uint32_t(width));
  PutLE32(file, kBiHeight, uint32_t(height));  // negative: top row first
  PutLE16(file, kBiPlanes, 1);
  PutLE16(file, kBiBitCount, 24);
  PutLE32(file, kBiCompression, 0);  // BI_RGB
  PutLE32(file, kBiSizeImage, uint32_t(imageBytes));
  PutLE32(file, kBiXPelsPerMeter, 2835);  // 72 dpi
  PutLE32(file, kBiYPelsPerMeter, 2835);
  PutLE32(file, kBiClrUsed, 0);
  PutLE32(file, kBiClrImportant, 0);

  // Pixels: memory row r holds picture row r (top-down) or rows - 1 - r (bottom-up).
  for (int64_t r = 0; r < rows; ++r) {
    const int32_t y = int32_t(height < 0 ? r : rows - 1 - r);
    uint8_t* row = file.data() + kHeaderBytes + r * stride;
    for (int32_t x = 0; x < width; ++x) {
      const Bgr c = pixel(x, y);
      row[3 * x] = c.b;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.r;
    }
    for (int64_t i = 3 * int64_t(width); i < stride; ++i) row[i] = padByte;
  }
  return file;
}

std::string HostPath(const std::string& unixPath) {
#if defined(_WIN32)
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
  path = std::filesystem::temp_directory_path() /
         ("tellumorph-bitmap-" + std::to_string(random()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(path);
  directory = path.string();
  while (!directory.empty() && (directory.back() == '/' || directory.back() == '\\'))
    directory.pop_back();
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string ScratchDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::ofstream out(path / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write test file " + name);
  return name;
}

}  // namespace bmptest
