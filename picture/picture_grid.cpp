// The pixel block a decoded picture is stored in, laid out as a 24-bit bottom-up BMP's.
#include <cstring>

#include "bitmap/bmp_file.h"
#include "bitmap/bmp_layout.h"
#include "bitmap/bmp_reader.h"
#include "picture/decoders.h"
#include "picture/picture_input.h"

namespace {

// Bytes of a 24-bit grid of this size: rows of 3W + W % 4 bytes.
uint64_t GridBytes(int32_t width, int32_t rows) { return StoredRowBytes(width) * uint64_t(rows); }

// Allocates the grid's block for a 24-bit bottom-up picture of this size and writes the headers
// such a file carries; the pixels are left zero. False, grid untouched, when it cannot be had.
bool AllocateGrid(PixelGrid* grid, int32_t width, int32_t rows) {
  if (width <= 0 || rows <= 0) return false;
  const int32_t padding = width % 4;
  const uint64_t blockBytes = GridBytes(width, rows);
  if (blockBytes >= kPictureBlockLimit) return false;
  void* block = AllocPixelBlock(uint32_t(blockBytes));
  uint8_t* bits = block ? LockPixelBlock(block) : nullptr;
  if (bits == nullptr) {
    if (block) FreePixelBlockMemory(block);
    return false;
  }
  *grid = PixelGrid{};
  WriteBmpHeaders(grid->fileHeader, grid->infoHeader, width, rows);
  grid->width = width;
  grid->rows = rows;
  grid->padding = padding;
  grid->topDown = 0;
  grid->block = block;
  grid->bits = bits;
  grid->blockBytes = uint32_t(blockBytes);
  return true;
}

}  // namespace

bool AllocatePictureGrid(PixelGrid* grid, int32_t width, int32_t rows) {
  return AllocateGrid(grid, width, rows);
}

bool StorePixels(PixelGrid* grid, const uint8_t* pixels, int32_t width, int32_t rows,
                 int channels) {
  *grid = PixelGrid{};
  if (channels < 1 || channels > 4 || !AllocateGrid(grid, width, rows)) return false;
  // Bottom-up: memory row r holds picture row rows - 1 - r. The padding stays zero.
  const bool grey = channels < 3;
  const int64_t stride = RowStride(*grid);
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = pixels + size_t(rows - 1 - r) * size_t(width) * size_t(channels);
    uint8_t* out = grid->bits + size_t(r) * size_t(stride);
    for (int32_t c = 0; c < width; ++c, in += channels, out += 3) {
      out[0] = grey ? in[0] : in[2];
      out[1] = grey ? in[0] : in[1];
      out[2] = in[0];
    }
  }
  return true;
}
