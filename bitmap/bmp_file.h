// The platform seam of the BMP reader: opening and reading a file, and the movable pixel block.
// bmp_file_win32.cpp (kernel32) and bmp_file_posix.cpp implement it; the reader above is the same
// code in both trees.
#pragma once
#include <cstdint>

constexpr intptr_t kNoBitmapFile = -1;

// Opens an existing file for reading, other readers allowed. Returns kNoBitmapFile on failure
// (a directory counts as a failure on every platform).
intptr_t OpenBitmapFile(const char* path);

// Reads up to `bytes` bytes; *got receives the count read (fewer at the end of the file).
// Returns false only when the read itself fails.
bool ReadBitmapFile(intptr_t file, void* buffer, uint32_t bytes, uint32_t* got);

void CloseBitmapFile(intptr_t file);

// A movable, zero-filled block of `bytes` bytes, or null. A zero-byte block can be allocated but
// not locked.
void* AllocPixelBlock(uint32_t bytes);

// The block's address while it stays locked, or null (always null for a zero-byte block).
uint8_t* LockPixelBlock(void* block);

uint32_t PixelBlockSize(void* block);
void UnlockPixelBlock(void* block);
void FreePixelBlockMemory(void* block);

// Blocks allocated and not yet freed, in this process: lets tests see that loads hold one block.
int32_t LivePixelBlockCount();
