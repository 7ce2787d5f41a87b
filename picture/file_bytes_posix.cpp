// FileBytes over mmap: a regular file is mapped read-only; anything else (a pipe) is read whole.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "picture/file_bytes.h"

FileBytes::~FileBytes() { Close(); }

void FileBytes::Close() {
  if (mapping_ != nullptr) munmap(mapping_, size_);
  std::free(copy_);
  data_ = nullptr;
  size_ = 0;
  mapping_ = nullptr;
  copy_ = nullptr;
}

bool FileBytes::Open(const std::string& path) {
  Close();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info = {};
  bool ok = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
  if (ok && S_ISREG(info.st_mode)) {
    if (info.st_size > 0) {
      void* map = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      ok = map != MAP_FAILED;
      if (ok) {
        mapping_ = map;
        data_ = static_cast<const uint8_t*>(map);
        size_ = size_t(info.st_size);
      }
    }
  } else if (ok) {
    size_t capacity = 0;
    for (;;) {
      if (size_ == capacity) {
        capacity = capacity ? 2 * capacity : 1 << 16;
        void* grown = std::realloc(copy_, capacity);
        if (grown == nullptr) {
          ok = false;
          break;
        }
        copy_ = static_cast<uint8_t*>(grown);
      }
      const ssize_t got = read(fd, copy_ + size_, capacity - size_);
      if (got < 0) {
        ok = false;
        break;
      }
      if (got == 0) break;
      size_ += size_t(got);
    }
    data_ = copy_;
  }
  close(fd);
  if (!ok) Close();
  return ok;
}
