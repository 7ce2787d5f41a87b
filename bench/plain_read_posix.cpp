// The load's baseline over open(2) and read(2).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "bench/plain_read.h"

// Loops because one read may return fewer bytes than asked. An error or the end of the file before
// `bytes` bytes frees the buffer and gives null, never a partly filled one.
void* PlainReadFile(const char* path, size_t bytes) {
  void* buffer = std::malloc(bytes);
  if (buffer == nullptr) return nullptr;
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  bool ok = file >= 0;
  size_t done = 0;
  while (ok && done < bytes) {
    const ssize_t n = read(file, static_cast<uint8_t*>(buffer) + done, bytes - done);
    if (n <= 0)
      ok = false;
    else
      done += size_t(n);
  }
  if (file >= 0) close(file);
  if (!ok) {
    std::free(buffer);
    return nullptr;
  }
  return buffer;
}
