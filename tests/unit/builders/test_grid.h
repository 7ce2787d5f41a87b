// In-memory pixel grids and vertex arrays for the builder tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "bitmap/pixel_grid.h"

struct Bgr {
  uint8_t blue, green, red;
};

// Picture pixel (column, row from the top) -> its colour.
using PixelFunction = std::function<Bgr(int32_t column, int32_t rowFromTop)>;

// A grid over a buffer of its own, stored bottom-up or top-down like a file would store it; the
// padding bytes are filled with 0xFF so that reading one of them shows up in a brightness.
struct TestGrid {
  std::vector<uint8_t> buffer;
  PixelGrid grid{};

  TestGrid(int32_t width, int32_t rows, bool topDown, const PixelFunction& pixel) {
    grid.width = width;
    grid.rows = rows;
    grid.padding = width % 4;
    grid.topDown = topDown ? 1 : 0;
    const int64_t stride = RowStride(grid);
    buffer.assign(size_t(stride * rows), 0xFF);
    for (int32_t memoryRow = 0; memoryRow < rows; ++memoryRow) {
      const int32_t fromTop = topDown ? memoryRow : rows - 1 - memoryRow;
      for (int32_t c = 0; c < width; ++c) {
        const Bgr p = pixel(c, fromTop);
        uint8_t* at = buffer.data() + memoryRow * stride + 3 * c;
        at[0] = p.blue;
        at[1] = p.green;
        at[2] = p.red;
      }
    }
    grid.bits = buffer.data();
    grid.blockBytes = uint32_t(buffer.size());
  }
  TestGrid(const TestGrid&) = delete;
  TestGrid& operator=(const TestGrid&) = delete;
};

// A colour of the given brightness (0 to 765), spread over the three bytes unevenly.
inline Bgr OfBrightness(int32_t b) {
  const uint8_t red = uint8_t(b > 510 ? b - 510 : 0);
  const uint8_t green = uint8_t(b - red > 255 ? b - red - 255 : 0);
  const uint8_t blue = uint8_t(b - red - green);
  return Bgr{blue, green, red};
}

inline uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline float FromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A vertex array of `count` vertices plus one sentinel vertex after them that no builder may touch.
struct TestVertices {
  std::vector<float> xyz;
  int64_t count;
  static constexpr uint32_t kSentinelBits = 0x7FC0DEADu;  // a quiet NaN nobody computes

  explicit TestVertices(int64_t n) : xyz(size_t(3 * (n + 1)), 0.0f), count(n) {
    for (int i = 0; i < 3; ++i) xyz[size_t(3 * n + i)] = FromBits(kSentinelBits);
  }
  float* data() { return xyz.data(); }
  float& x(int64_t k) { return xyz[size_t(3 * k)]; }
  float& y(int64_t k) { return xyz[size_t(3 * k + 1)]; }
  float& z(int64_t k) { return xyz[size_t(3 * k + 2)]; }
  bool SentinelIntact() const {
    for (int i = 0; i < 3; ++i) {
      if (Bits(xyz[size_t(3 * count + i)]) != kSentinelBits) return false;
    }
    return true;
  }
};
