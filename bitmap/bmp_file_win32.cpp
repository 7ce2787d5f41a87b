// The reader's platform seam over kernel32: CreateFileA/ReadFile and a GlobalAlloc'd movable block.
#include <windows.h>

#include <atomic>

#include "bitmap/bmp_file.h"

namespace {
// Carries Win32 handles through the seam's plain types: a file HANDLE as an intptr_t, a block's
// HGLOBAL as the void pointer. A block is allocated, locked to get its address, unlocked and then
// freed. The live count changes only when an allocation succeeds or a non-null block is freed.
std::atomic<int32_t> gLiveBlocks{0};
}  // namespace

intptr_t OpenBitmapFile(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_READONLY, NULL);
  if (file == INVALID_HANDLE_VALUE) return kNoBitmapFile;
  return reinterpret_cast<intptr_t>(file);
}

bool ReadBitmapFile(intptr_t file, void* buffer, uint32_t bytes, uint32_t* got) {
  DWORD read = 0;
  BOOL ok = ReadFile(reinterpret_cast<HANDLE>(file), buffer, bytes, &read, NULL);
  *got = read;
  return ok != FALSE;
}

void CloseBitmapFile(intptr_t file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }

void* AllocPixelBlock(uint32_t bytes) {
  // A movable block yields a handle, not an address, so its bytes are reached only through
  // LockPixelBlock.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (block) gLiveBlocks.fetch_add(1);
  return block;
}

uint8_t* LockPixelBlock(void* block) { return static_cast<uint8_t*>(GlobalLock(block)); }

// GlobalSize may report more than was asked for.
uint32_t PixelBlockSize(void* block) { return static_cast<uint32_t>(GlobalSize(block)); }

void UnlockPixelBlock(void* block) { GlobalUnlock(block); }

void FreePixelBlockMemory(void* block) {
  if (!block) return;
  GlobalFree(block);
  gLiveBlocks.fetch_sub(1);
}

int32_t LivePixelBlockCount() { return gLiveBlocks.load(); }
