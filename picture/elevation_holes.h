// An elevation raster's holes (NaN pixels): dropping the pixels no mesh face can use, or filling
// every hole from the nearest values around it.
#pragma once
#include <cstdint>
#include <string>

namespace picture {

// `values` is a `width` by `rows` raster, row 0 the top, row r at values[r * width ..], NaN where
// it has no value.
//
// Sets NaN at every finite pixel that is a corner of no 2x2 cell whose four corners are finite:
// such a pixel lies in no face of the mesh. Afterwards a pixel is finite exactly when it is a
// corner of an all-finite cell. Returns how many pixels it set.
uint64_t LeaveOutUnmeshed(float* values, int32_t width, int32_t rows);

// LeaveOutUnmeshed, and also every finite pixel at which the all-finite cells meet by a corner only
// (two diagonal ones of its four): a closed solid could not have each of its edges in two faces
// there. Repeated until no such pixel is left, so that afterwards the finite pixels form a surface
// whose every vertex is a disc or a half-disc. Returns how many pixels it set.
uint64_t LeaveOutPinches(float* values, int32_t width, int32_t rows);

// Fills every NaN pixel with the inverse-distance weighted mean (weights 1 / d^2) of the nearest
// finite pixel in each of the eight directions (along its row, its column and both diagonals, as
// far as the raster goes). A pixel that sees no finite pixel in any direction is filled the same
// way in a second round, from the values the first gave. Finite pixels are left as they are; the
// result does not depend on anything but the values. Linear in the pixels; its extra memory is
// eight bytes per NaN pixel and a few rows. False with *reason when every pixel is NaN (or the
// raster is empty) or memory runs out, leaving the values as they were
// (every buffer is had before the first pixel is written).
bool FillHoles(float* values, int32_t width, int32_t rows, std::string* reason);

}  // namespace picture
