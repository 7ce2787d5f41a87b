// Fuzzes the function the command turns a file's bytes into pixels with, over every format it reads
// (24-bit BMP by the extension's reader, PNG, JPEG), and reads what it accepts as a build does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bitmap/bmp_reader.h"
#include "picture/orientation.h"
#include "picture/picture_input.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "picture invariant broken: %s\n", what);
    std::abort();
  }
}

// The command checks the probed size before it decodes; here the decode's own estimate runs against
// a budget of 1 MiB (about 70,000 pixels of PNG or JPEG): every branch of the decoders is reached
// by pictures that small, and larger ones cost the sanitizer so much that the run falls far below
// 10,000 executions a second. scripts/fuzz caps each allocation at 256 MiB, so an estimate that
// lets a picture through must still hold to its word. A size too small to check goes to the
// reader, which refuses it before it decodes; only the extension's reader allocates its declared
// block first, so that is capped here too.
constexpr uint64_t kBudget = uint64_t(1) << 20;
constexpr uint64_t kCapDeclared = uint64_t(256) << 10;
constexpr uint64_t kRefused = uint64_t(1) << 31;

bool CommandWouldRefuse(const PictureProbe& probe) {
  if (probe.width >= 3 && probe.rows >= 3) return PictureDecodeBytes(probe) > kBudget;
  return probe.declaredBytes > kCapDeclared && probe.declaredBytes < kRefused;
}

// Every row of the grid is read whole, padding included, as the builders read it; the samples,
// when there are any, cover the grid exactly.
void ReadLikeABuild(const PixelGrid& grid, const std::vector<uint16_t>& samples16,
                    const PictureProbe& probe) {
  Check(grid.width >= 3 && grid.rows >= 3, "accepted size");
  Check(grid.bits != nullptr, "pixel block");
  const int64_t stride = RowStride(grid);
  Check(stride % 4 == 0, "row padding");
  Check(uint64_t(grid.rows) * uint64_t(stride) <= grid.blockBytes, "block covers the grid");
  if (probe.format != PictureFormat::kBmp) {
    Check(grid.width == probe.width && grid.rows == probe.rows, "decoded size is the probed size");
    Check(grid.topDown == 0, "decoded pictures are bottom-up");
  }
  Check(samples16.empty() || samples16.size() == 3 * size_t(grid.width) * size_t(grid.rows),
        "samples cover the grid");
  Check(samples16.empty() || probe.format == PictureFormat::kPng, "samples only from a PNG");
  volatile uint32_t sum = 0;
  for (int64_t row = 0; row < grid.rows; ++row) {
    const uint8_t* p = grid.bits + row * stride;
    sum = sum + p[0] + p[stride - 1];
  }
  for (size_t i = 0; i < samples16.size(); i += 997) sum = sum + samples16[i];
  if (!samples16.empty()) sum = sum + samples16.back();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The orientation tag is read from outside bytes: as a whole picture and as a bare TIFF block.
  const int orientation = ReadPictureOrientation(data, size);
  const int tiffOrientation = ReadTiffOrientation(data, size);
  Check(orientation >= 1 && orientation <= 8 && tiffOrientation >= 1 && tiffOrientation <= 8,
        "an orientation from 1 to 8");
  const PictureProbe probe = ProbePicture(data, size);
  if (CommandWouldRefuse(probe)) return 0;
  PixelGrid grid{};
  std::vector<uint16_t> samples16;
  std::string message;
  const bool ok = DecodePicture(data, size, probe, "fuzz", "picture", &grid, &samples16, &message);
  if (ok) {
    ReadLikeABuild(grid, samples16, probe);
  } else {
    Check(IsEmpty(grid) && grid.block == nullptr, "a refusal leaves the grid empty");
    Check(samples16.empty(), "a refusal leaves no samples");
    Check(!message.empty() && message.find('\n') == std::string::npos, "a refusal is one line");
  }
  ReleasePixelGrid(&grid);
  return 0;
}
