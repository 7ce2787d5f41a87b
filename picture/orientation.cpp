// Reading the orientation tag byte by byte from outside bytes, and turning the decoded picture.
#include "picture/orientation.h"

#include <cstring>
#include <new>
#include <utility>

#include "bitmap/bmp_reader.h"
#include "picture/decoders.h"

namespace {

// A view of outside bytes whose every read is checked: a read past the end gives false.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size, bool bigEndian = true)
      : data_(data), size_(size), big_(bigEndian) {}
  bool Has(uint64_t at, uint64_t count) const { return at <= size_ && count <= size_ - at; }
  bool U16(uint64_t at, uint32_t* value) const {
    if (!Has(at, 2)) return false;
    const uint32_t a = data_[at], b = data_[at + 1];
    *value = big_ ? (a << 8 | b) : (b << 8 | a);
    return true;
  }
  bool U32(uint64_t at, uint32_t* value) const {
    uint32_t high = 0, low = 0;
    if (!Has(at, 4) || !U16(at, big_ ? &high : &low) || !U16(at + 2, big_ ? &low : &high))
      return false;
    *value = high << 16 | low;
    return true;
  }
  const uint8_t* At(uint64_t at) const { return data_ + at; }

 private:
  const uint8_t* data_;
  size_t size_;
  bool big_;
};

constexpr uint32_t kOrientationTag = 0x0112;
constexpr uint32_t kShortType = 3;

int JpegOrientation(const uint8_t* data, size_t size) {
  const Bytes bytes(data, size);
  // Segments after the SOI marker, each FF, its kind and a length that counts itself; the scan
  // data starts at SOS, and no metadata is looked for past it. Every length is at least 2, so each
  // step moves on.
  uint64_t at = 2;
  while (bytes.Has(at, 4) && data[at] == 0xFF) {
    const uint8_t kind = data[at + 1];
    if (kind == 0xFF) {  // fill bytes before a marker
      ++at;
      continue;
    }
    if (kind == 0xDA || kind == 0xD9) break;
    uint32_t length = 0;
    if (!bytes.U16(at + 2, &length) || length < 2 || !bytes.Has(at + 2, length)) break;
    const uint64_t body = at + 4, bodySize = length - 2;
    static const uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (kind == 0xE1 && bodySize >= sizeof kExifHeader &&
        std::memcmp(bytes.At(body), kExifHeader, sizeof kExifHeader) == 0) {
      return ReadTiffOrientation(bytes.At(body + 6), size_t(bodySize - 6));
    }
    at += 2 + uint64_t(length);
  }
  return kOrientationAsStored;
}

int PngOrientation(const uint8_t* data, size_t size) {
  const Bytes bytes(data, size);
  // Chunks after the 8-byte signature: length, type, data, CRC. Each step moves on by 12 bytes at
  // least.
  uint64_t at = 8;
  uint32_t length = 0;
  while (bytes.U32(at, &length) && bytes.Has(at + 8, uint64_t(length) + 4)) {
    const uint8_t* type = bytes.At(at + 4);
    if (std::memcmp(type, "eXIf", 4) == 0) return ReadTiffOrientation(bytes.At(at + 8), length);
    if (std::memcmp(type, "IEND", 4) == 0) break;
    at += 12 + uint64_t(length);
  }
  return kOrientationAsStored;
}

// The stored pixel a shown pixel (column x, row y from the top, of the shown size) comes from.
struct Source {
  int32_t column, row;
};
Source SourceOf(int orientation, int32_t x, int32_t y, int32_t width, int32_t rows) {
  switch (orientation) {
    case 2:
      return {width - 1 - x, y};
    case 3:
      return {width - 1 - x, rows - 1 - y};
    case 4:
      return {x, rows - 1 - y};
    case 5:
      return {y, x};
    case 6:
      return {y, rows - 1 - x};
    case 7:
      return {width - 1 - y, rows - 1 - x};
    case 8:
      return {width - 1 - y, x};
    default:
      return {x, y};
  }
}

}  // namespace

int ReadTiffOrientation(const uint8_t* tiff, size_t size) {
  if (size < 8) return kOrientationAsStored;
  bool big = false;
  if (tiff[0] == 'M' && tiff[1] == 'M') {
    big = true;
  } else if (!(tiff[0] == 'I' && tiff[1] == 'I')) {
    return kOrientationAsStored;
  }
  const Bytes bytes(tiff, size, big);
  uint32_t magic = 0, ifd = 0, entries = 0;
  if (!bytes.U16(2, &magic) || magic != 42 || !bytes.U32(4, &ifd) || !bytes.U16(ifd, &entries))
    return kOrientationAsStored;
  // An IFD that claims more entries than the block holds is no IFD: none of it is believed.
  if (!bytes.Has(uint64_t(ifd) + 2, 12 * uint64_t(entries))) return kOrientationAsStored;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t entry = uint64_t(ifd) + 2 + 12 * uint64_t(i);
    uint32_t tag = 0, type = 0, count = 0, value = 0;
    if (!bytes.U16(entry, &tag) || !bytes.U16(entry + 2, &type) || !bytes.U32(entry + 4, &count) ||
        !bytes.U16(entry + 8, &value)) {
      break;
    }
    if (tag != kOrientationTag) continue;
    const bool usable = type == kShortType && count == 1 && value >= 1 && value <= 8;
    return usable ? int(value) : kOrientationAsStored;
  }
  return kOrientationAsStored;
}

int ReadPictureOrientation(const uint8_t* bytes, size_t size) {
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 8 && std::memcmp(bytes, kPngSignature, 8) == 0) return PngOrientation(bytes, size);
  if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
    return JpegOrientation(bytes, size);
  return kOrientationAsStored;
}

const char* OrientationName(int orientation) {
  switch (orientation) {
    case 2:
      return "mirrored left to right";
    case 3:
      return "turned 180 degrees";
    case 4:
      return "mirrored top to bottom";
    case 5:
      return "mirrored along its main diagonal";
    case 6:
      return "turned 90 degrees clockwise";
    case 7:
      return "mirrored along its other diagonal";
    case 8:
      return "turned 90 degrees anticlockwise";
    default:
      return "as stored";
  }
}

bool TurnPicture(PixelGrid* grid, std::vector<uint16_t>* samples16, int orientation) {
  if (orientation < 2 || orientation > 8) return true;
  const int32_t width = grid->width, rows = grid->rows;
  const int32_t shownWidth = SwapsSides(orientation) ? rows : width;
  const int32_t shownRows = SwapsSides(orientation) ? width : rows;
  // Every turn goes through a new block: the picture is small beside the mesh made of it, and one
  // path for all eight keeps them alike.
  PixelGrid turned = {};
  if (!AllocatePictureGrid(&turned, shownWidth, shownRows)) return false;
  std::vector<uint16_t> turnedSamples;
  try {
    turnedSamples.resize(samples16->size());
  } catch (const std::bad_alloc&) {
    ReleasePixelGrid(&turned);
    return false;
  }
  const int64_t stride = RowStride(*grid), turnedStride = RowStride(turned);
  for (int32_t y = 0; y < shownRows; ++y) {
    // Both grids are bottom-up: picture row y is memory row rows - 1 - y.
    const int32_t memoryRow = shownRows - 1 - y;
    uint8_t* out = turned.bits + memoryRow * turnedStride;
    for (int32_t x = 0; x < shownWidth; ++x) {
      const Source from = SourceOf(orientation, x, y, width, rows);
      const int32_t fromRow = rows - 1 - from.row;
      std::memcpy(out + 3 * x, grid->bits + fromRow * stride + 3 * from.column, 3);
      if (!turnedSamples.empty()) {
        const size_t to = (size_t(memoryRow) * size_t(shownWidth) + size_t(x)) * 3;
        const size_t source = (size_t(fromRow) * size_t(width) + size_t(from.column)) * 3;
        std::memcpy(&turnedSamples[to], &(*samples16)[source], 3 * sizeof(uint16_t));
      }
    }
  }
  ReleasePixelGrid(grid);
  *grid = turned;
  *samples16 = std::move(turnedSamples);
  return true;
}
