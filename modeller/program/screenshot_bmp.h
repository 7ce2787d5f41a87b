// Writes screenshots as 24-bit uncompressed BMP files, bottom row first, rows padded to 4 bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace viewer {

// The file's bytes for a width x height picture given as 0x00RRGGBB pixels, rows top down.
// Empty when the size is not positive or `pixels` holds fewer than width*height values.
std::vector<uint8_t> EncodeBmp24(const uint32_t* pixels, int width, int height, size_t pixelCount);

// Writes the encoded picture to `path` (C stdio, binary). Returns false when nothing valid was
// written; a partial file is removed.
bool WriteBmp24(const std::string& path, const uint32_t* pixels, int width, int height,
                size_t pixelCount);

}  // namespace viewer
