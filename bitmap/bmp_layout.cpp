// The BMP header fields: the one parser and the one writer of them.
#include "bitmap/bmp_layout.h"

#include <cstring>

#include "bitmap/little_endian.h"

namespace {

// Turns header bytes into a BmpHeader and a picture's size into header bytes, both through the
// same field offsets and little-endian helpers. Parsing checks nothing, so the caller judges the
// values. The constant is 72 dots per inch in dots per metre: 72 / 0.0254 = 2834.6, rounded up.
constexpr uint32_t kPelsPerMeter72Dpi = 2835;

}  // namespace

BmpHeader ParseBmpHeader(const uint8_t* fileHeader, const uint8_t* infoHeader) {
  BmpHeader header;
  header.fileSize = ReadLE32(fileHeader + kBfSize);
  header.pixelOffset = ReadLE32(fileHeader + kBfOffBits);
  header.width = int32_t(ReadLE32(infoHeader + kBiWidth));
  header.height = int32_t(ReadLE32(infoHeader + kBiHeight));
  header.bitCount = ReadLE16(infoHeader + kBiBitCount);
  header.compression = ReadLE32(infoHeader + kBiCompression);
  return header;
}

int32_t AbsoluteRows(int32_t height) {
  // Negated as unsigned, since negating -2147483648 as a signed value would overflow.
  uint32_t magnitude = height < 0 ? 0u - uint32_t(height) : uint32_t(height);
  return int32_t(magnitude);
}

void WriteBmpHeaders(uint8_t* fileHeader, uint8_t* infoHeader, int32_t width, int32_t rows) {
  // For 5 x 4 a row takes 3 * 5 + 1 = 16 bytes, so the image takes 64.
  const uint32_t imageBytes = uint32_t(StoredRowBytes(width) * uint64_t(rows));
  // Zeroing first covers the fields not set below, among them the compression, where 0 means
  // uncompressed.
  std::memset(fileHeader, 0, kFileHeaderBytes);
  std::memset(infoHeader, 0, kInfoHeaderBytes);
  fileHeader[kBfType] = 'B';
  fileHeader[kBfType + 1] = 'M';
  PutLE32(fileHeader + kBfSize, uint32_t(kPixelOffset) + imageBytes);
  PutLE32(fileHeader + kBfOffBits, uint32_t(kPixelOffset));
  PutLE32(infoHeader + kBiSize, uint32_t(kInfoHeaderBytes));
  PutLE32(infoHeader + kBiWidth, uint32_t(width));
  PutLE32(infoHeader + kBiHeight, uint32_t(rows));
  PutLE16(infoHeader + kBiPlanes, 1);
  PutLE16(infoHeader + kBiBitCount, 24);
  PutLE32(infoHeader + kBiSizeImage, imageBytes);
  PutLE32(infoHeader + kBiXPelsPerMeter, kPelsPerMeter72Dpi);
  PutLE32(infoHeader + kBiYPelsPerMeter, kPelsPerMeter72Dpi);
}
