// The Win32 tool decodes no PNG or JPEG: no hardened decoder for them cross-builds from Debian's
// packages, and an unhardened one is not taken for untrusted pictures.
#include "picture/decoders.h"

bool ReadsPngAndJpeg() { return false; }

DecoderHeader ReadPngHeader(const uint8_t*, size_t) {
  return {0, 0, "no PNG decoder in this build"};
}
DecoderHeader ReadJpegHeader(const uint8_t*, size_t) {
  return {0, 0, "no JPEG decoder in this build"};
}

bool DecodePng(const uint8_t*, size_t, PixelGrid*, std::vector<uint16_t>*, std::string* error) {
  *error = "no PNG decoder in this build";
  return false;
}

bool DecodeJpeg(const uint8_t*, size_t, PixelGrid*, std::string* error) {
  *error = "no JPEG decoder in this build";
  return false;
}
