// What a picture's bytes are, and the size their header declares, before anything is decoded.
#include <algorithm>
#include <cstring>

#include "bitmap/bmp_layout.h"
#include "picture/decoders.h"
#include "picture/orientation.h"
#include "picture/picture_input.h"

namespace {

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
        probe.orientation = ReadPictureOrientation(bytes, size);
        const bool swap = SwapsSides(probe.orientation);
        probe.width = swap ? header.rows : header.width;
        probe.rows = swap ? header.width : header.rows;
        probe.bitDepth = header.bitDepth;
        probe.channels = header.channels;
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
    probe.bitDepth = 8;
    probe.channels = 3;
  }
  return probe;
}

uint64_t PictureDecodeBytes(const PictureProbe& probe) {
  const uint64_t pixels = uint64_t(probe.width) * uint64_t(probe.rows);
  const uint64_t block =
      std::max(StoredRowBytes(probe.width) * uint64_t(probe.rows), uint64_t(probe.declaredBytes));
  // A turned picture is copied into a second block, its samples into a second array.
  const uint64_t turn = probe.orientation != 1 ? block + 3 * 2 * pixels : 0;
  return block + (probe.decoded ? 3 * 4 * pixels : 0) + turn;
}
