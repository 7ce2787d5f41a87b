// Little-endian fields of file formats, read and written byte by byte (any alignment, any host):
// the one home of these helpers, for the BMP files and the mesh files alike.
#pragma once
#include <cstdint>
#include <cstring>

inline uint16_t ReadLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

inline uint32_t ReadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void PutLE16(uint8_t* p, uint16_t value) {
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
}

inline void PutLE32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

// The writers' form: the field at `at`, returning the byte after it.
inline char* AppendLE32(char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(value >> (8 * i));
  return at + 4;
}

// A float by its bits (IEEE 754 single), as binary mesh formats store it.
inline char* AppendFloatLE(char* at, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return AppendLE32(at, bits);
}
