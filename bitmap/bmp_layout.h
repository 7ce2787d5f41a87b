// The BMP file layout: the fields of the 14-byte file header and the 40-byte info header, the one
// parser of those fields, and the headers of the 24-bit files this project writes.
#pragma once
#include <cstdint>

#include "bitmap/pixel_grid.h"

// Offsets into the file header.
constexpr int kBfType = 0;  // "BM"
constexpr int kBfSize = 2;
constexpr int kBfOffBits = 10;
// Offsets into the info header (add kFileHeaderBytes for the offset in the file).
constexpr int kBiSize = 0;
constexpr int kBiWidth = 4;
constexpr int kBiHeight = 8;  // positive: bottom row first; negative: top row first
constexpr int kBiPlanes = 12;
constexpr int kBiBitCount = 14;
constexpr int kBiCompression = 16;  // 0: uncompressed (BI_RGB)
constexpr int kBiSizeImage = 20;
constexpr int kBiXPelsPerMeter = 24;
constexpr int kBiYPelsPerMeter = 28;

// The fields a reader decides by, as the headers hold them.
struct BmpHeader {
  uint32_t fileSize;     // bfSize
  uint32_t pixelOffset;  // bfOffBits
  int32_t width;
  int32_t height;
  uint16_t bitCount;
  uint32_t compression;
};

BmpHeader ParseBmpHeader(const uint8_t* fileHeader, const uint8_t* infoHeader);

// |height| as the 32-bit field holds it: -2147483648 has no positive value and stays negative.
int32_t AbsoluteRows(int32_t height);

// The pixel bytes the file declares: bfSize - bfOffBits, in 32 bits as the extension computes it.
inline uint32_t DeclaredPixelBytes(const BmpHeader& header) {
  return header.fileSize - header.pixelOffset;
}

// Bytes of one stored row of a 24-bit picture: 3 * width, padded to a multiple of 4.
inline int32_t RowPadding(int32_t width) { return width % 4; }
inline uint64_t StoredRowBytes(int32_t width) {
  return 3 * uint64_t(width) + uint64_t(RowPadding(width));
}

// The two headers of an uncompressed 24-bit bottom-up file of width x rows whose pixels follow the
// headers: bfSize and biSizeImage from the stored rows, 72 dpi, no colour table.
void WriteBmpHeaders(uint8_t* fileHeader, uint8_t* infoHeader, int32_t width, int32_t rows);
