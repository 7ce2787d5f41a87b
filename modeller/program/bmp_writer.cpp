// 24-bit BMP encoding of screenshots.
#include "modeller/program/bmp_writer.h"

#include <cstdio>

namespace viewer {

namespace {

// Appends the low `bytes` bytes of `value`, least significant first whatever the machine's own
// byte order: 54 in 4 bytes becomes 36 00 00 00 in hex.
void PutLE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

// Expects rows packed without padding, the top one first. An empty result means refused input,
// which WriteBmp24 relies on.
std::vector<uint8_t> EncodeBmp24(const uint32_t* pixels, int width, int height, size_t pixelCount) {
  if (width <= 0 || height <= 0 || pixels == nullptr) return {};
  const uint64_t needed = uint64_t(width) * uint64_t(height);
  if (pixelCount < needed) return {};
  // Each stored row is padded to a multiple of 4 bytes: width 5 gives 15 bytes of colour and a
  // stride of 16.
  const uint64_t stride = (uint64_t(width) * 3 + 3) / 4 * 4;
  const uint64_t imageBytes = stride * uint64_t(height);
  // Keeps the whole file's size within a signed 32-bit value, so the casts to uint32_t below lose
  // nothing.
  if (imageBytes > 0x7FFFFFFFu - 54) return {};
  std::vector<uint8_t> out;
  out.reserve(size_t(54 + imageBytes));
  out.push_back('B');
  out.push_back('M');
  PutLE(out, uint32_t(54 + imageBytes), 4);  // bfSize
  PutLE(out, 0, 4);                          // reserved
  PutLE(out, 54, 4);                         // bfOffBits
  PutLE(out, 40, 4);                         // biSize
  PutLE(out, uint32_t(width), 4);
  PutLE(out, uint32_t(height), 4);  // positive: bottom row first
  PutLE(out, 1, 2);                 // planes
  PutLE(out, 24, 2);                // bits per pixel
  PutLE(out, 0, 4);                 // BI_RGB
  PutLE(out, uint32_t(imageBytes), 4);
  PutLE(out, 2835, 4);  // 72 dpi
  PutLE(out, 2835, 4);
  PutLE(out, 0, 4);  // colours used
  PutLE(out, 0, 4);  // important colours
  for (int row = height - 1; row >= 0; --row) {
    const uint32_t* line = pixels + size_t(row) * size_t(width);
    for (int x = 0; x < width; ++x) {
      // Bits 24 to 31 of the pixel are dropped.
      out.push_back(uint8_t(line[x]));        // blue
      out.push_back(uint8_t(line[x] >> 8));   // green
      out.push_back(uint8_t(line[x] >> 16));  // red
    }
    for (uint64_t pad = uint64_t(width) * 3; pad < stride; ++pad) out.push_back(0);
  }
  return out;
}

bool WriteBmp24(const std::string& path, const uint32_t* pixels, int width, int height, size_t pixelCount) {
  const std::vector<uint8_t> bytes = EncodeBmp24(pixels, width, height, pixelCount);
  if (bytes.empty()) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may reach the disk only here, so closing can fail after a full fwrite; it runs
  // even when the write fell short.
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  std::remove(path.c_str());
  return false;
}

}  // namespace viewer
