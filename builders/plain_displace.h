// The three displacements as plain loops, one vertex at a time: what the fast loops of displace.h
// must reproduce bit for bit. The benchmarks and the builder tests check against these; nothing of
// the extension or the CLI calls them.
#pragma once
#include "bitmap/pixel_grid.h"

namespace plain {

void DisplacePlane(const PixelGrid& grid, float* vertices);
void DisplaceCylinder(const PixelGrid& grid, float* vertices);
void DisplaceSphere(const PixelGrid& grid, float* vertices);

}  // namespace plain
