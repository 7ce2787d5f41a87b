// Reading and checking a 24-bit uncompressed BMP into the PixelGrid: the load's steps in file
// order.
#include "bitmap/bmp_reader.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "bitmap/bmp_file.h"
#include "bitmap/bmp_layout.h"

namespace {

#if defined(_WIN32)
#define TM_PATH_SEPARATOR "\\"
#else
#define TM_PATH_SEPARATOR "/"
#endif
static_assert(TM_PATH_SEPARATOR[0] == kPathSeparator && TM_PATH_SEPARATOR[1] == '\0');

// Indexed by LoadStatus; the first %s is the directory, the second the name.
const char* const kLoadFailureFormats[] = {
    "",  // Ok
    "Error getting handle to %s" TM_PATH_SEPARATOR "%s.",
    "Error reading bitmap file header for %s" TM_PATH_SEPARATOR "%s.",
    "Error reading bitmap info header for %s" TM_PATH_SEPARATOR "%s.",
    "The bitmap %s" TM_PATH_SEPARATOR "%s must be 24 bit.",
    "The bitmap %s" TM_PATH_SEPARATOR "%s must be uncompressed.",
    "Error allocating memory for bitmap bits for %s" TM_PATH_SEPARATOR "%s.",
    "Error locking memory for bitmap bits for %s" TM_PATH_SEPARATOR "%s.",
    "Error filling lpvbits for %s" TM_PATH_SEPARATOR "%s.",
    "The bitmap %s" TM_PATH_SEPARATOR "%s must be at least 3x3 (in pixels).",
};
static_assert(std::size(kLoadFailureFormats) == size_t(LoadStatus::kTooSmall) + 1,
              "one message per LoadStatus");

// Blocks of 2^31 bytes or more are refused on every platform, whatever the allocator would do.
constexpr uint64_t kBlockLimit = uint64_t(1) << 31;

// A header read is good only when it delivered every byte asked for.
bool ReadFull(const BitmapSource& source, void* buffer, uint32_t bytes) {
  uint32_t got = 0;
  return source.read(source.context, buffer, bytes, &got) && got == bytes;
}

// Reads and drops `bytes` bytes (a larger info header, a colour table): sources only read forward.
// The end of the file stops it early, leaving nothing for the pixel read; false when a read fails.
bool Skip(const BitmapSource& source, uint32_t bytes) {
  uint8_t discard[4096];
  while (bytes > 0) {
    const uint32_t chunk = bytes < sizeof discard ? bytes : uint32_t(sizeof discard);
    uint32_t got = 0;
    if (!source.read(source.context, discard, chunk, &got)) return false;
    if (got < chunk) return true;
    bytes -= got;
  }
  return true;
}

void GiveUpBlock(PixelGrid* grid, BlockReleaser release) {
  if (grid->block) (release ? release : FreePixelBlock)(grid->block, grid->bits);
  grid->block = nullptr;
  grid->bits = nullptr;
  grid->blockBytes = 0;
}

void BeginLoad(PixelGrid* grid) {
  // A short header read must never leave bytes of an earlier file behind.
  std::memset(grid->fileHeader, 0, sizeof grid->fileHeader);
  std::memset(grid->infoHeader, 0, sizeof grid->infoHeader);
}

LoadStatus EndLoad(PixelGrid* grid, LoadStatus status) {
  if (status != LoadStatus::kOk) {
    grid->width = 0;
    grid->rows = 0;
  }
  return status;
}

LoadStatus ReadAndCheck(PixelGrid* grid, const BitmapSource& source, BlockReleaser release) {
  if (!ReadFull(source, grid->fileHeader, kFileHeaderBytes)) return LoadStatus::kFileHeaderFailed;
  if (!ReadFull(source, grid->infoHeader, kInfoHeaderBytes)) return LoadStatus::kInfoHeaderFailed;
  const BmpHeader header = ParseBmpHeader(grid->fileHeader, grid->infoHeader);
  if (header.bitCount != 24) return LoadStatus::kNot24Bit;
  if (header.compression != 0) return LoadStatus::kCompressed;

  GiveUpBlock(grid, release);

  const uint32_t offBits = header.pixelOffset;
  const uint32_t declared = DeclaredPixelBytes(header);
  const int32_t width = header.width;
  const int32_t height = header.height;
  const int32_t rows = AbsoluteRows(height);
  const int32_t padding = RowPadding(width);

  // The block always covers the grid that the checks below may accept, so no consumer reads past
  // it even when bfSize disagrees with the dimensions; the file still fills only `declared` bytes.
  if (declared >= kBlockLimit) return LoadStatus::kAllocFailed;
  uint64_t blockBytes = declared;
  if (declared != 0 && width >= 3 && rows >= 3) {
    const uint64_t gridBytes = uint64_t(rows) * StoredRowBytes(width);
    if (gridBytes > blockBytes) blockBytes = gridBytes;
  }
  if (blockBytes >= kBlockLimit) return LoadStatus::kAllocFailed;

  void* block = AllocPixelBlock(uint32_t(blockBytes));
  if (!block) return LoadStatus::kAllocFailed;
  uint8_t* bits = LockPixelBlock(block);
  if (!bits) {
    // Nothing holds an unlockable (zero-byte) block: free it here rather than leak it.
    FreePixelBlockMemory(block);
    return LoadStatus::kLockFailed;
  }
  grid->block = block;
  grid->bits = bits;
  grid->blockBytes = uint32_t(blockBytes);

  // The pixels from bfOffBits (from the end of the headers when it points inside them); a short
  // file, or an offset past its end, leaves the rest zero.
  if (offBits > uint32_t(kPixelOffset) && !Skip(source, offBits - uint32_t(kPixelOffset))) {
    return LoadStatus::kFillFailed;
  }
  uint32_t got = 0;
  if (!source.read(source.context, bits, declared, &got)) return LoadStatus::kFillFailed;

  grid->padding = padding;
  grid->rows = rows;
  grid->width = width;
  if (grid->width < 3 || grid->rows < 3) return LoadStatus::kTooSmall;
  grid->topDown = height < 0 ? 1 : 0;
  return LoadStatus::kOk;
}

bool ReadFromFile(void* context, void* buffer, uint32_t bytes, uint32_t* got) {
  return ReadBitmapFile(*static_cast<intptr_t*>(context), buffer, bytes, got);
}

struct MemoryCursor {
  const uint8_t* data;
  size_t size;
  size_t position;
};

bool ReadFromMemory(void* context, void* buffer, uint32_t bytes, uint32_t* got) {
  MemoryCursor* cursor = static_cast<MemoryCursor*>(context);
  size_t left = cursor->size - cursor->position;
  size_t n = bytes < left ? bytes : left;
  if (n) std::memcpy(buffer, cursor->data + cursor->position, n);
  cursor->position += n;
  *got = uint32_t(n);
  return true;
}

}  // namespace

LoadStatus LoadBitmapFrom(PixelGrid* grid, const BitmapSource& source, BlockReleaser release) {
  BeginLoad(grid);
  return EndLoad(grid, ReadAndCheck(grid, source, release));
}

LoadStatus LoadBitmap(PixelGrid* grid, const char* directory, const char* name,
                      BlockReleaser release) {
  BeginLoad(grid);
  std::string path = directory;
  path += kPathSeparator;
  path += name;
  intptr_t file = OpenBitmapFile(path.c_str());
  if (file == kNoBitmapFile) return EndLoad(grid, LoadStatus::kOpenFailed);
  BitmapSource source = {&file, ReadFromFile};
  LoadStatus status = EndLoad(grid, ReadAndCheck(grid, source, release));
  CloseBitmapFile(file);
  return status;
}

LoadStatus LoadBitmapBytes(PixelGrid* grid, const uint8_t* data, size_t size,
                           BlockReleaser release) {
  MemoryCursor cursor = {data, data ? size : 0, 0};
  BitmapSource source = {&cursor, ReadFromMemory};
  return LoadBitmapFrom(grid, source, release);
}

void ReleasePixelGrid(PixelGrid* grid, BlockReleaser release) {
  GiveUpBlock(grid, release);
  grid->width = 0;
  grid->rows = 0;
}

void FreePixelBlock(void* block, uint8_t*) {
  if (!block) return;
  UnlockPixelBlock(block);
  FreePixelBlockMemory(block);
}

size_t FormatLoadFailure(char* out, size_t size, LoadStatus status, const char* directory,
                         const char* name) {
  if (!out || size == 0) return 0;
  size_t index = size_t(status);
  if (index >= std::size(kLoadFailureFormats)) index = 0;
  int n = std::snprintf(out, size, kLoadFailureFormats[index], directory, name);
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  return size_t(n) < size ? size_t(n) : size - 1;
}
