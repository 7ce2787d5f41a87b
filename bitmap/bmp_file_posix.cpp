// The reader's platform seam over POSIX files and a calloc'd block (the native tree).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "bitmap/bmp_file.h"

namespace {

// The block's bytes follow this header in one allocation, so a read past them is a read past the
// allocation (which the sanitizers see).
struct alignas(16) PosixBlock {
  uint32_t bytes;
  uint32_t locks;
};

uint8_t* BlockData(PosixBlock* block) { return reinterpret_cast<uint8_t*>(block + 1); }

std::atomic<int32_t> gLiveBlocks{0};

}  // namespace

intptr_t OpenBitmapFile(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kNoBitmapFile;
  // Windows refuses to open a directory this way; so do we, so both trees report the same failure.
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return kNoBitmapFile;
  }
  return fd;
}

bool ReadBitmapFile(intptr_t file, void* buffer, uint32_t bytes, uint32_t* got) {
  // One logical read: read(2) may return less than asked before the end of the file.
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < bytes) {
    ssize_t n = read(static_cast<int>(file), out + done, bytes - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *got = done;
      return false;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  *got = done;
  return true;
}

void CloseBitmapFile(intptr_t file) { close(static_cast<int>(file)); }

void* AllocPixelBlock(uint32_t bytes) {
  void* block = std::calloc(1, sizeof(PosixBlock) + bytes);
  if (!block) return nullptr;
  static_cast<PosixBlock*>(block)->bytes = bytes;
  gLiveBlocks.fetch_add(1);
  return block;
}

uint8_t* LockPixelBlock(void* block) {
  PosixBlock* b = static_cast<PosixBlock*>(block);
  if (!b || b->bytes == 0) return nullptr;
  ++b->locks;
  return BlockData(b);
}

uint32_t PixelBlockSize(void* block) { return block ? static_cast<PosixBlock*>(block)->bytes : 0; }

void UnlockPixelBlock(void* block) {
  PosixBlock* b = static_cast<PosixBlock*>(block);
  if (b && b->locks > 0) --b->locks;
}

void FreePixelBlockMemory(void* block) {
  if (!block) return;
  std::free(block);
  gLiveBlocks.fetch_sub(1);
}

int32_t LivePixelBlockCount() { return gLiveBlocks.load(); }
