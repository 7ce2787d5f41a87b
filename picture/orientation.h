// A photo's orientation tag (EXIF, in a JPEG's APP1 segment or a PNG's eXIf chunk) and the turn it
// asks for, so that a build sees the picture the way a viewer shows it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap/pixel_grid.h"

// The tag's values: 1 as stored, 2 mirrored left to right, 3 turned half round, 4 mirrored top to
// bottom, 5 mirrored along the main diagonal, 6 to be turned a quarter clockwise, 7 mirrored along
// the other diagonal, 8 to be turned a quarter anticlockwise.
constexpr int kOrientationAsStored = 1;

// The orientation in a TIFF block (an EXIF block after its "Exif\0\0" header): the first IFD's
// tag 0x0112, a SHORT of 1 to 8. 1 for anything else: no tag, a bad value or a block cut short.
// Every read is checked against `size`; nothing but the first IFD is followed.
int ReadTiffOrientation(const uint8_t* tiff, size_t size);

// The orientation a JPEG's first Exif APP1 segment or a PNG's eXIf chunk gives; 1 for any other
// bytes or when there is none.
int ReadPictureOrientation(const uint8_t* bytes, size_t size);

// Whether the turn swaps width and height (5 to 8).
inline bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// "as stored", "turned 90 degrees clockwise", ...: what a viewer does to the stored picture.
const char* OrientationName(int orientation);

// Turns a bottom-up grid (and, when not empty, its samples: three per pixel in the grid's row
// order) as the orientation asks, so that it holds the picture as shown. Sizes swap for 5 to 8, and
// the grid's block is then a new one. False, with the grid and samples unchanged, when memory for
// the turned picture cannot be had.
bool TurnPicture(PixelGrid* grid, std::vector<uint16_t>* samples16, int orientation);
