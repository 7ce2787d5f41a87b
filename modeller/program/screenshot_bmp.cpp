// Screenshots as 24-bit BMP files: the view's pixels in the stored row order of bitmap/'s writer.
#include "modeller/program/screenshot_bmp.h"

#include "bitmap/bmp_layout.h"
#include "bitmap/bmp_writer.h"

namespace viewer {

// Turns top-down 0x00RRGGBB pixels into the bottom-up blue, green, red rows that the encoder in
// bitmap/ takes, and writes its bytes to a file; an empty result stands for failure.
std::vector<uint8_t> EncodeBmp24(const uint32_t* pixels, int width, int height, size_t pixelCount) {
  if (width <= 0 || height <= 0 || pixels == nullptr) return {};
  const uint64_t needed = uint64_t(width) * uint64_t(height);
  if (pixelCount < needed) return {};
  const uint64_t stride = StoredRowBytes(width);
  const uint64_t imageBytes = stride * uint64_t(height);
  // Header and pixels together must fit a signed 32-bit size. The products are formed in 64 bits,
  // so they do not wrap before this test.
  if (imageBytes > 0x7FFFFFFFu - uint64_t(kPixelOffset)) return {};
  // Zero filled, so the padding is 0: a row of 5 pixels has 15 colour bytes and one byte of
  // padding.
  std::vector<uint8_t> stored(size_t(imageBytes), 0);
  for (int row = 0; row < height; ++row) {
    const uint32_t* line = pixels + size_t(height - 1 - row) * size_t(width);  // bottom row first
    uint8_t* out = stored.data() + size_t(row) * size_t(stride);
    for (int x = 0; x < width; ++x) {
      out[3 * x] = uint8_t(line[x]);            // blue
      out[3 * x + 1] = uint8_t(line[x] >> 8);   // green
      out[3 * x + 2] = uint8_t(line[x] >> 16);  // red
    }
  }
  return ::EncodeBmp24(width, height, stored.data());
}

bool WriteBmp24(const std::string& path, const uint32_t* pixels, int width, int height,
                size_t pixelCount) {
  const std::vector<uint8_t> bytes = EncodeBmp24(pixels, width, height, pixelCount);
  return !bytes.empty() && WriteFileBytes(path, bytes);
}

}  // namespace viewer
