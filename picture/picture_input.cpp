// Decoding the build's picture from its bytes: PNG and JPEG by their decoders, the rest by the
// extension's reader.
#include "picture/picture_input.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bitmap/bmp_file.h"
#include "bitmap/bmp_layout.h"
#include "bitmap/bmp_reader.h"
#include "picture/decoders.h"
#include "picture/orientation.h"

namespace {

std::string LoadMessage(LoadStatus status, const std::string& directory, const std::string& name) {
  std::vector<char> text(directory.size() + name.size() + 128);
  FormatLoadFailure(text.data(), text.size(), status, directory.c_str(), name.c_str());
  return text.data();
}

std::string CannotRead(const std::string& directory, const std::string& name,
                       const std::string& reason) {
  return "tellumorph: cannot read " + directory + kPathSeparator + name + ": " + reason;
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

}  // namespace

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
  // for it, as stored and as turned.
  const int orientation = ReadPictureOrientation(bytes, size);
  if (StoredRowBytes(header.width) * uint64_t(header.rows) >= kPictureBlockLimit ||
      (SwapsSides(orientation) &&
       StoredRowBytes(header.rows) * uint64_t(header.width) >= kPictureBlockLimit)) {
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
  // The orientation is the bytes' own, as the size checks above: the probe may be another's.
  if (ok) {
    ok = TurnPicture(grid, samples16, orientation);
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
