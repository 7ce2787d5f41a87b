// Reading the build's picture from its bytes: PNG and JPEG by their decoders, the rest by the
// extension's reader.
#include "cli/picture_input.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bitmap/bmp_file.h"
#include "bitmap/bmp_layout.h"
#include "bitmap/bmp_reader.h"
#include "cli/picture_decoders.h"

namespace {

// Blocks of 2^31 bytes or more are refused, as the extension's reader refuses them.
constexpr uint64_t kBlockLimit = uint64_t(1) << 31;

std::string LoadMessage(LoadStatus status, const std::string& directory, const std::string& name) {
  std::vector<char> text(directory.size() + name.size() + 128);
  FormatLoadFailure(text.data(), text.size(), status, directory.c_str(), name.c_str());
  return text.data();
}

std::string CannotRead(const std::string& directory, const std::string& name,
                       const std::string& reason) {
  return "tellumorph: cannot read " + directory + kPathSeparator + name + ": " + reason;
}

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

PictureFormat FormatOf(const uint8_t* bytes, size_t size) {
  if (size >= sizeof kPngSignature &&
      std::memcmp(bytes, kPngSignature, sizeof kPngSignature) == 0) {
    return PictureFormat::kPng;
  }
  if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
    return PictureFormat::kJpeg;
  return PictureFormat::kBmp;
}

// The extension's reader, then its verdict. A file that fails its format checks and does not even
// begin like a BMP is named for what it is not.
bool DecodeBmp(const uint8_t* bytes, size_t size, const std::string& directory,
               const std::string& name, PixelGrid* grid, std::string* message) {
  const LoadStatus status = LoadBitmapBytes(grid, bytes, size);
  if (status == LoadStatus::kOk) return true;
  ReleasePixelGrid(grid);
  const bool looksLikeBmp = size >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
  const bool formatRefusal = status == LoadStatus::kFileHeaderFailed ||
                             status == LoadStatus::kInfoHeaderFailed ||
                             status == LoadStatus::kNot24Bit || status == LoadStatus::kCompressed;
  if (!looksLikeBmp && formatRefusal) {
    *message = CannotRead(directory, name,
                          ReadsPngAndJpeg()
                              ? "not a 24-bit BMP, PNG or JPEG picture"
                              : "not a 24-bit BMP picture (this build reads no other format)");
  } else {
    *message = LoadMessage(status, directory, name);
  }
  return false;
}

// Bytes of a 24-bit grid of this size: rows of 3W + W % 4 bytes.
uint64_t GridBytes(int32_t width, int32_t rows) { return StoredRowBytes(width) * uint64_t(rows); }

// Allocates the grid's block for a 24-bit bottom-up picture of this size and writes the headers
// such a file carries; the pixels are left zero. False, grid untouched, when it cannot be had.
bool AllocateGrid(PixelGrid* grid, int32_t width, int32_t rows) {
  if (width <= 0 || rows <= 0) return false;
  const int32_t padding = width % 4;
  const uint64_t blockBytes = GridBytes(width, rows);
  if (blockBytes >= kBlockLimit) return false;
  void* block = AllocPixelBlock(uint32_t(blockBytes));
  uint8_t* bits = block ? LockPixelBlock(block) : nullptr;
  if (bits == nullptr) {
    if (block) FreePixelBlockMemory(block);
    return false;
  }
  *grid = PixelGrid{};
  WriteBmpHeaders(grid->fileHeader, grid->infoHeader, width, rows);
  grid->width = width;
  grid->rows = rows;
  grid->padding = padding;
  grid->topDown = 0;
  grid->block = block;
  grid->bits = bits;
  grid->blockBytes = uint32_t(blockBytes);
  return true;
}

}  // namespace

PictureProbe ProbePicture(const uint8_t* bytes, size_t size) {
  PictureProbe probe = {FormatOf(bytes, size), 0, 0, 0, false};
  if (probe.format != PictureFormat::kBmp) {
    probe.decoded = true;
    if (ReadsPngAndJpeg()) {
      const DecoderHeader header = probe.format == PictureFormat::kPng
                                       ? ReadPngHeader(bytes, size)
                                       : ReadJpegHeader(bytes, size);
      if (header.error.empty()) {
        probe.width = header.width;
        probe.rows = header.rows;
      }
    }
    return probe;
  }
  if (size < size_t(kPixelOffset)) return probe;
  const BmpHeader header = ParseBmpHeader(bytes, bytes + kFileHeaderBytes);
  if (header.bitCount == 24 && header.compression == 0) {
    // The two format checks of the extension's load pass: it reads the file.
    probe.width = header.width;
    probe.rows = AbsoluteRows(header.height);
    probe.declaredBytes = DeclaredPixelBytes(header);
  }
  return probe;
}

bool DecodePicture(const uint8_t* bytes, size_t size, const PictureProbe& probe,
                   const std::string& directory, const std::string& name, PixelGrid* grid,
                   std::vector<uint16_t>* samples16, std::string* message) {
  samples16->clear();
  if (probe.format == PictureFormat::kBmp)
    return DecodeBmp(bytes, size, directory, name, grid, message);
  if (!ReadsPngAndJpeg()) {
    *message = CannotRead(directory, name,
                          std::string(probe.format == PictureFormat::kPng ? "PNG" : "JPEG") +
                              " is not read by this build, which reads 24-bit BMP only");
    return false;
  }
  const DecoderHeader header = probe.format == PictureFormat::kPng ? ReadPngHeader(bytes, size)
                                                                   : ReadJpegHeader(bytes, size);
  if (!header.error.empty()) {
    *message = CannotRead(directory, name, header.error);
    return false;
  }
  if (header.width < 3 || header.rows < 3) {
    *message = LoadMessage(LoadStatus::kTooSmall, directory, name);
    return false;
  }
  // A grid the extension's block could not hold is refused before the decoder allocates anything
  // for it.
  if (GridBytes(header.width, header.rows) >= kBlockLimit) {
    *message = LoadMessage(LoadStatus::kAllocFailed, directory, name);
    return false;
  }
  std::string error;
  bool ok = false;
  try {
    ok = probe.format == PictureFormat::kPng ? DecodePng(bytes, size, grid, samples16, &error)
                                             : DecodeJpeg(bytes, size, grid, &error);
  } catch (const std::bad_alloc&) {
    ok = false;
    error.clear();
  }
  if (ok) return true;
  ReleasePixelGrid(grid);
  samples16->clear();
  // An empty reason is memory the decoder or the block could not have.
  *message = error.empty() ? LoadMessage(LoadStatus::kAllocFailed, directory, name)
                           : CannotRead(directory, name, error);
  return false;
}

bool AllocatePictureGrid(PixelGrid* grid, int32_t width, int32_t rows) {
  return AllocateGrid(grid, width, rows);
}

bool StorePixels(PixelGrid* grid, const uint8_t* pixels, int32_t width, int32_t rows,
                 int channels) {
  *grid = PixelGrid{};
  if (channels < 1 || channels > 4 || !AllocateGrid(grid, width, rows)) return false;
  // Bottom-up: memory row r holds picture row rows - 1 - r. The padding stays zero.
  const bool grey = channels < 3;
  const int64_t stride = RowStride(*grid);
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = pixels + size_t(rows - 1 - r) * size_t(width) * size_t(channels);
    uint8_t* out = grid->bits + size_t(r) * size_t(stride);
    for (int32_t c = 0; c < width; ++c, in += channels, out += 3) {
      out[0] = grey ? in[0] : in[2];
      out[1] = grey ? in[0] : in[1];
      out[2] = in[0];
    }
  }
  return true;
}
