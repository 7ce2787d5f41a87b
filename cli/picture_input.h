// The picture a build starts from: the extension's own BMP reader for what it accepts, stb_image
// for the rest (PNG, JPEG, 8-bit and 32-bit BMP, ...), both giving the same PixelGrid layout.
#pragma once
#include <cstdint>
#include <string>

#include "bitmap/pixel_grid.h"

enum class PictureReader { Extension, Stb };

// What the file's first bytes say, before anything is allocated: which reader will take it and the
// size it declares (0 by 0 when that is not known yet).
struct PictureProbe {
  PictureReader reader;
  bool isBmp;       // begins with "BM"
  int32_t width;
  int32_t rows;
  uint32_t declaredBytes;  // the extension's reader: bfSize - bfOffBits, which its block holds at least
};

// Looks at the file `directory` + separator + `name` without reading its pixels.
PictureProbe ProbePicture(const std::string& directory, const std::string& name);

// Loads the picture into `grid` (empty on entry) by the probe's reader. A file the extension's
// reader accepts is always read by it. Files it refuses as not 24-bit or compressed, and files that
// are not BMP at all, are decoded by stb_image and stored as a 24-bit bottom-up BMP would be: blue,
// green, red per pixel, rows of 3W + W % 4 bytes, topDown 0, the 54 header bytes such a file has.
// Returns false with the one line to print in *message (the extension's load message, or for a
// file that is not BMP, stb_image's reason).
bool LoadPicture(PixelGrid* grid, const std::string& directory, const std::string& name,
                 const PictureProbe& probe, std::string* message);

// Converts decoded pixels (rows top first, `channels` bytes per pixel in the order red, green,
// blue; 1 or 2 channels are grey with or without alpha; alpha is dropped) into `grid`. Returns
// false, leaving the grid empty, when the block cannot be had or would reach 2^31 bytes.
bool StorePixels(PixelGrid* grid, const uint8_t* pixels, int32_t width, int32_t rows, int channels);
