// Pixel sampling shared by the three builders: brightness of one pixel and the two row mappings.
#pragma once
#include <cstdint>

#include "bitmap/pixel_grid.h"

// Blue + green + red (0 to 765) of the pixel at `memoryRow`, `column`: the three bytes starting at
// memoryRow * RowStride(grid) + 3 * column.
int32_t PixelBrightness(const PixelGrid& grid, int32_t memoryRow, int32_t column);

// Memory row read by mesh row `meshRow` of the plane and the cylinder: mesh row 0 is the picture's
// bottom row whatever the storage order.
int32_t BottomUpRow(const PixelGrid& grid, int32_t meshRow);

// Memory row read by mesh row `meshRow` of the sphere: mesh row 0 is the picture's top row.
int32_t TopDownRow(const PixelGrid& grid, int32_t meshRow);

// True when every pixel of the grid can be sampled: at least 3 by 3, a row padding that keeps rows
// whole (0 to 3), a top-down flag of 0 or 1, and a block that holds rows * RowStride bytes.
bool CanSample(const PixelGrid& grid);
