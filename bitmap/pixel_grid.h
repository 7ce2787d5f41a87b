// The loaded bitmap as every consumer reads it: size, storage order and the pixel block.
#pragma once
#include <cstdint>

constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;
constexpr int kPixelOffset =
    kFileHeaderBytes + kInfoHeaderBytes;  // where a plain file's pixels start

// Width and rows both 0 mean no bitmap is loaded; padding and topDown mean something only
// otherwise. `bits` is the locked pixel block of `blockBytes` bytes, owned through `block`
// (platform handle); the reader sizes it so that it always covers rows * (3 * width + padding)
// bytes of an accepted grid.
struct PixelGrid {
  int32_t width;
  int32_t rows;
  int32_t padding;  // filler bytes after the 3 * width pixel bytes of each row
  int32_t topDown;  // 1 when the first row in the block is the picture's top row
  uint8_t fileHeader[kFileHeaderBytes];
  uint8_t infoHeader[kInfoHeaderBytes];
  void* block;    // the allocation that owns the bytes, or null
  uint8_t* bits;  // its locked address, or null
  uint32_t blockBytes;
};

// Bytes from the start of one memory row to the next: 3 * width + padding, always a multiple of 4.
inline int64_t RowStride(const PixelGrid& grid) { return 3 * int64_t(grid.width) + grid.padding; }

inline bool IsEmpty(const PixelGrid& grid) { return grid.width == 0 && grid.rows == 0; }
