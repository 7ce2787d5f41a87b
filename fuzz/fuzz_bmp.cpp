// Fuzzes the BMP reader over arbitrary file contents, and reads an accepted grid as its consumers
// do.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bitmap/bmp_layout.h"
#include "bitmap/bmp_reader.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "pixel grid invariant broken: %s\n", what);
    std::abort();
  }
}

// The builders and the preview read rows * stride bytes of the block, padding included: the first
// and last byte of every row must lie inside it (the sanitizer catches a block that is too small).
void ReadLikeAConsumer(const PixelGrid& grid) {
  Check(grid.width >= 3 && grid.rows >= 3, "accepted size");
  Check(grid.padding >= 0 && grid.padding <= 3 && RowStride(grid) % 4 == 0, "row padding");
  Check(grid.bits != nullptr, "pixel block");
  const int64_t stride = RowStride(grid);
  Check(uint64_t(grid.rows) * uint64_t(stride) <= grid.blockBytes, "block covers the grid");
  volatile uint32_t sum = 0;
  auto touchRow = [&](int64_t row) {
    const uint8_t* p = grid.bits + row * stride;
    sum = sum + p[0] + p[stride - 1];
  };
  // Every row of a small grid; of a huge one, 4096 rows spread over it and the last.
  constexpr int64_t kSampledRows = 4096;
  if (grid.rows <= kSampledRows) {
    for (int64_t row = 0; row < grid.rows; ++row) touchRow(row);
  } else {
    for (int64_t i = 0; i < kSampledRows; ++i) touchRow(i * (grid.rows / kSampledRows));
    touchRow(grid.rows - 1);
  }
}

// Whether the reader would allocate a block of more than 256 KiB (a 24-bit grid of about 87,000
// pixels) for these bytes. Larger blocks are legal, but every branch of the reader is reached by
// small ones, and each large one costs the sanitizer a sweep of its shadow memory: a run that lets
// them through falls far below 10,000 executions a second. Sizes of 2^31 and more are refused
// before any allocation, so those inputs still run. Errs on the large side.
bool AllocatesALargeBlock(const uint8_t* data, size_t size) {
  constexpr uint64_t kCap = uint64_t(256) << 10;
  constexpr uint64_t kRefused = uint64_t(1) << 31;
  if (size < size_t(kPixelOffset)) return false;
  const BmpHeader header = ParseBmpHeader(data, data + kFileHeaderBytes);
  const uint64_t declared = DeclaredPixelBytes(header);
  if (declared >= kRefused) return false;
  if (declared > kCap) return true;
  const int64_t width = header.width;
  const int64_t height = header.height;
  const uint64_t rows = uint64_t(height < 0 ? -height : height);
  const uint64_t grid = width > 0 ? rows * (3 * uint64_t(width) + 3) : 0;
  return declared != 0 && grid > kCap && grid < kRefused;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (AllocatesALargeBlock(data, size)) return 0;
  PixelGrid grid{};
  // Twice: the second load must give up the first block and end in the same verdict.
  const LoadStatus first = LoadBitmapBytes(&grid, data, size);
  if (first == LoadStatus::kOk) {
    ReadLikeAConsumer(grid);
  } else {
    Check(IsEmpty(grid), "failed load leaves the grid empty");
  }
  const LoadStatus second = LoadBitmapBytes(&grid, data, size);
  Check(second == first, "same bytes, same verdict");
  if (second == LoadStatus::kOk) ReadLikeAConsumer(grid);
  ReleasePixelGrid(&grid);
  Check(grid.block == nullptr && IsEmpty(grid), "released grid");
  return 0;
}
