// Reading and checking a 24-bit uncompressed BMP file into the PixelGrid.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bitmap/pixel_grid.h"

// Success, then the nine failures in the order their checks run.
enum class LoadStatus : int {
  kOk = 0,
  kOpenFailed,
  kFileHeaderFailed,
  kInfoHeaderFailed,
  kNot24Bit,
  kCompressed,
  kAllocFailed,
  kLockFailed,
  kFillFailed,
  kTooSmall,
};

// The separator between directory and name in a bitmap's path and in its messages.
#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Gives up a pixel block that the grid no longer holds. The extension passes its own, which keeps a
// block alive while a build still reads it; null means release it at once.
using BlockReleaser = void (*)(void* block, uint8_t* bits);

// Loads directory + kPathSeparator + name into `grid`. On success the grid holds the new block.
// On failure the grid is empty (width and rows 0); the previous block has been given up if the
// load got past the format checks. Never reads or writes past any block.
LoadStatus LoadBitmap(PixelGrid* grid, const char* directory, const char* name,
                      BlockReleaser release = nullptr);

// The same checks over bytes in memory (tests and fuzzing); the block comes from the same
// allocator.
LoadStatus LoadBitmapBytes(PixelGrid* grid, const uint8_t* data, size_t size,
                           BlockReleaser release = nullptr);

// Where a load's bytes come from: a file, or bytes in memory. `read` reads up to `bytes` bytes into
// `buffer` and sets *got to the count read (fewer at the end); it returns false only when the read
// itself fails.
struct BitmapSource {
  void* context;
  bool (*read)(void* context, void* buffer, uint32_t bytes, uint32_t* got);
};

// The checks of LoadBitmap after the file is open, over any source: both entry points run these.
LoadStatus LoadBitmapFrom(PixelGrid* grid, const BitmapSource& source,
                          BlockReleaser release = nullptr);

// Releases the grid's block (if any) through `release` and leaves the grid empty and blockless.
void ReleasePixelGrid(PixelGrid* grid, BlockReleaser release = nullptr);

// Frees a block that LoadBitmap allocated: unlock, then free.
void FreePixelBlock(void* block, uint8_t* bits);

// The failure's message with the directory and name filled in, e.g.
// "Error getting handle to C:\maps\hill.bmp."; returns the length written (cut to size).
size_t FormatLoadFailure(char* out, size_t size, LoadStatus status, const char* directory,
                         const char* name);
