// Pixel sampling shared by the three builders.
#include "builders/sampling.h"

int32_t PixelBrightness(const PixelGrid& grid, int32_t memoryRow, int32_t column) {
  // Widened before multiplying, so a large grid's offset cannot overflow 32 bits.
  const uint8_t* pixel = grid.bits + int64_t(memoryRow) * RowStride(grid) + 3 * int64_t(column);
  return int32_t(pixel[0]) + int32_t(pixel[1]) + int32_t(pixel[2]);
}

int32_t BottomUpRow(const PixelGrid& grid, int32_t meshRow) {
  const int32_t t = grid.topDown;
  // With 10 rows, mesh row 2 reads memory row 2 at flag 0, row 7 at flag 1.
  return (1 - t) * meshRow + (grid.rows - meshRow - 1) * t;
}

int32_t TopDownRow(const PixelGrid& grid, int32_t meshRow) {
  const int32_t t = grid.topDown;
  return t * meshRow + (grid.rows - meshRow - 1) * (1 - t);
}

bool CanSample(const PixelGrid& grid) {
  if (grid.width < 3 || grid.rows < 3) return false;
  if (grid.padding < 0 || grid.padding > 3) return false;
  if (grid.topDown != 0 && grid.topDown != 1) return false;
  if (grid.bits == nullptr) return false;
  // The size checks above must precede these unsigned casts, which would turn a negative count
  // huge.
  return uint64_t(grid.rows) * uint64_t(RowStride(grid)) <= grid.blockBytes;
}
