// The load's baseline over CreateFileA and ReadFile, the calls the reader itself makes.
#include <windows.h>

#include <cstdlib>

#include "bench/plain_read.h"

void* PlainReadFile(const char* path, size_t bytes) {
  void* buffer = std::malloc(bytes);
  if (buffer == nullptr) return nullptr;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  DWORD got = 0;
  const bool ok = file != INVALID_HANDLE_VALUE &&
                  ReadFile(file, buffer, DWORD(bytes), &got, NULL) && got == bytes;
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!ok) {
    std::free(buffer);
    return nullptr;
  }
  return buffer;
}
