// The decoders behind picture_input.h: libspng and libjpeg-turbo in the native tree, none in the
// Win32 one. Only the picture library's own files include this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/pixel_grid.h"

// Blocks of 2^31 bytes or more are refused, as the extension's reader refuses them.
constexpr uint64_t kPictureBlockLimit = uint64_t(1) << 31;

struct DecoderHeader {
  int32_t width = 0;
  int32_t rows = 0;
  std::string error;  // the decoder's reason when the header cannot be read
  int bitDepth = 0;   // bits per sample as stored
  int channels = 0;   // samples per pixel as stored, alpha counted
};

// The size the header declares, from the header alone: nothing of the image is decoded.
DecoderHeader ReadPngHeader(const uint8_t* bytes, size_t size);
DecoderHeader ReadJpegHeader(const uint8_t* bytes, size_t size);

// The whole picture into `grid` (and, for a 16-bit PNG, *samples16), as DecodePicture describes.
// False with the decoder's reason in *error, or an empty reason when memory could not be had.
bool DecodePng(const uint8_t* bytes, size_t size, PixelGrid* grid, std::vector<uint16_t>* samples16,
               std::string* error);
bool DecodeJpeg(const uint8_t* bytes, size_t size, PixelGrid* grid, std::string* error);

// The grid's block for a 24-bit bottom-up picture of this size, with its headers; pixels zero.
bool AllocatePictureGrid(PixelGrid* grid, int32_t width, int32_t rows);
