// Encoding and writing 24-bit BMP files.
#include "bitmap/bmp_writer.h"

#include <cstdio>
#include <cstring>

#include "bitmap/bmp_layout.h"

std::vector<uint8_t> EncodeBmp24(int32_t width, int32_t rows, const uint8_t* storedRows) {
  if (width <= 0 || rows <= 0 || storedRows == nullptr) return {};
  const uint64_t imageBytes = StoredRowBytes(width) * uint64_t(rows);
  // The headers take 54 bytes, so the pixels may take at most 2147483593; this also keeps the
  // size_t conversions below exact on 32-bit hosts.
  if (imageBytes > 0x7FFFFFFFu - uint64_t(kPixelOffset)) return {};
  std::vector<uint8_t> out(size_t(kPixelOffset + imageBytes));
  WriteBmpHeaders(out.data(), out.data() + kFileHeaderBytes, width, rows);
  std::memcpy(out.data() + kPixelOffset, storedRows, size_t(imageBytes));
  return out;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // An empty vector counts as written (0 of 0) and leaves an empty file, so callers check
  // EncodeBmp24's result first.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing flushes stdio's buffer, so a full disk may show only here.
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  std::remove(path.c_str());
  return false;
}
