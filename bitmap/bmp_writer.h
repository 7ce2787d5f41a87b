// The one writer of 24-bit BMP files: samples, benchmarks, the host program's screenshots, tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The file's bytes for a width x rows picture whose pixels are given as stored: rows bottom first,
// blue, green, red per pixel, each row StoredRowBytes(width) bytes with its padding. Empty when the
// size is not positive or the file would reach 2^31 bytes.
std::vector<uint8_t> EncodeBmp24(int32_t width, int32_t rows, const uint8_t* storedRows);

// Writes `bytes` to `path` (C stdio, binary). False when they were not all written; a partial file
// is removed.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
