// JPEG through libjpeg-turbo, fuzzed continuously upstream and limited here to what a build can
// use.
#include <turbojpeg.h>

#include <memory>

#include "picture/decoders.h"

namespace {

struct TjFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjFree>;

}  // namespace

bool ReadsPngAndJpeg() { return true; }

DecoderHeader ReadJpegHeader(const uint8_t* bytes, size_t size) {
  DecoderHeader header;
  TjHandle handle(tjInitDecompress());
  if (!handle) {
    header.error = "out of memory";
    return header;
  }
  int width = 0, rows = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle.get(), bytes, static_cast<unsigned long>(size), &width, &rows,
                          &subsampling, &colourspace) != 0) {
    header.error = tjGetErrorStr2(handle.get());
    return header;
  }
  // The header reader takes the end of the bytes as the end of the image: a file cut before its
  // frame header reads as a picture of 0 by 0.
  if (width == 0 && rows == 0) {
    header.error = "the file is truncated before the JPEG's size";
    return header;
  }
  header.width = width;
  header.rows = rows;
  header.bitDepth = 8;
  header.channels = colourspace == TJCS_GRAY                               ? 1
                    : colourspace == TJCS_CMYK || colourspace == TJCS_YCCK ? 4
                                                                           : 3;
  return header;
}

bool DecodeJpeg(const uint8_t* bytes, size_t size, PixelGrid* grid, std::string* error) {
  const DecoderHeader header = ReadJpegHeader(bytes, size);
  if (!header.error.empty()) {
    *error = header.error;
    return false;
  }
  TjHandle handle(tjInitDecompress());
  if (!handle || !AllocatePictureGrid(grid, header.width, header.rows)) {
    error->clear();
    return false;
  }
  // Straight into the block, bottom row first. A warning (a file cut short, a corrupt segment) is
  // a refusal rather than a picture half filled with grey; a progressive file gets at most 500
  // scans.
  const int flags = TJFLAG_BOTTOMUP | TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
  if (tjDecompress2(handle.get(), bytes, static_cast<unsigned long>(size), grid->bits, header.width,
                    int(RowStride(*grid)), header.rows, TJPF_BGR, flags) != 0) {
    *error = tjGetErrorStr2(handle.get());
    return false;
  }
  return true;
}
