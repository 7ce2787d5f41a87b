// The picture a build starts from: the extension's own BMP reader for what it accepts, libspng for
// PNG and libjpeg-turbo for JPEG (the native tree only: the Win32 tree reads what the extension
// reads), all giving the same PixelGrid layout. Everything works on the file's bytes, so the
// command and the fuzzer run the very same code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/pixel_grid.h"

// Which reader takes the bytes, by their signature. Bmp is everything that is neither PNG nor JPEG:
// the extension's reader gives its own verdict on it, as it does on any file the extension opens.
enum class PictureFormat { kBmp, kPng, kJpeg };

// What the bytes' header says, before any pixel is decoded or any block allocated.
struct PictureProbe {
  PictureFormat format;
  int32_t width;  // as declared; 0 by 0 when the header is unreadable or the reader will refuse it
  int32_t rows;
  uint32_t
      declaredBytes;  // the extension's reader: bfSize - bfOffBits, which its block holds at least
  bool decoded;       // a decoder's own buffers come on top of the pixel block
  // As stored: bits per sample and samples per pixel (alpha counted); 0 when the header is
  // unreadable. A BMP the extension's reader takes is 8 bits by 3.
  int bitDepth = 0;
  int channels = 0;
  // The orientation tag (orientation.h), 1 when there is none; width and rows above are the size
  // as shown, after the turn it asks for.
  int orientation = 1;
};

PictureProbe ProbePicture(const uint8_t* bytes, size_t size);

// The most memory decoding a probed picture of at least 3 by 3 takes: its pixel block (the larger
// of the grid and the block a BMP declares) and a decoder's buffers on top (a 16-bit PNG's RGBA
// samples, 8 bytes a pixel, are the most), and a second block and samples array for a picture
// its orientation turns, as the command's size check counts them.
uint64_t PictureDecodeBytes(const PictureProbe& probe);

// Whether this build decodes PNG and JPEG (false in the Win32 tree, where no hardened decoder
// cross-builds).
bool ReadsPngAndJpeg();

// Decodes the bytes into `grid` (empty on entry) by the probe's reader. A PNG or JPEG is stored as
// a 24-bit bottom-up BMP would be: blue, green, red per pixel, rows of 3W + W % 4 bytes, topDown 0,
// the 54 header bytes such a file has; alpha is dropped, grey gives three equal bytes; the picture
// is turned as the probe's orientation says, so that grid and samples hold it as shown. A 16-bit
// PNG gives its 8-bit grid (the high byte of each sample) and, in *samples16, every sample at full
// precision: blue, green, red per pixel at (row * width + column) * 3, rows in the grid's order (so
// bottom-up). *samples16 is empty for every other picture. Returns false with the one line to
// print in *message (the extension's load message, or "tellumorph: cannot read PATH: REASON"),
// leaving the grid empty and the samples cleared. `directory` and `name` only name the picture.
bool DecodePicture(const uint8_t* bytes, size_t size, const PictureProbe& probe,
                   const std::string& directory, const std::string& name, PixelGrid* grid,
                   std::vector<uint16_t>* samples16, std::string* message);

// Converts decoded pixels (rows top first, `channels` bytes per pixel in the order red, green,
// blue; 1 or 2 channels are grey with or without alpha; alpha is dropped) into `grid`. Returns
// false, leaving the grid empty, when the block cannot be had or would reach 2^31 bytes.
bool StorePixels(PixelGrid* grid, const uint8_t* pixels, int32_t width, int32_t rows, int channels);
