// The brightness range over every pixel and the stretch that maps it onto the full range.
#include "picture/levels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The brightest sum of three channels.
uint32_t TopSum(bool sixteen) { return sixteen ? 3u * 65535u : 3u * 255u; }

}  // namespace

// Scans whole channel sums and divides by 3 only on return, so the scan itself rounds nothing.
// With no pixels it returns low at the top and high at 0.
BrightnessRange FindBrightnessRange(const PixelGrid& grid, const std::vector<uint16_t>& samples16) {
  const bool sixteen = !samples16.empty();
  uint32_t low = TopSum(sixteen), high = 0;
  const int64_t stride = RowStride(grid);
  for (int32_t m = 0; m < grid.rows; ++m) {
    const uint8_t* row = grid.bits + m * stride;
    // Samples are packed without row padding, so their rows step by width * 3 while grid rows step
    // by the stride.
    const uint16_t* samples =
        sixteen ? samples16.data() + size_t(m) * size_t(grid.width) * 3 : nullptr;
    for (int32_t c = 0; c < grid.width; ++c) {
      const uint32_t sum = sixteen
                               ? uint32_t(samples[3 * c]) + samples[3 * c + 1] + samples[3 * c + 2]
                               : uint32_t(row[3 * c]) + row[3 * c + 1] + row[3 * c + 2];
      low = std::min(low, sum);
      high = std::max(high, sum);
    }
  }
  return {low / 3.0, high / 3.0, sixteen ? 65535.0 : 255.0};
}

void LevelPicture(PixelGrid* grid, std::vector<uint16_t>* samples16, double low, double high) {
  const bool sixteen = !samples16->empty();
  const double top = TopSum(sixteen);
  // Both limits are channel means, so they are tripled to match the sums; equal limits would
  // divide by zero. For 8 bits, 50 to 100 gives scale 5.1 and offset 150.
  const double scale = top / (3 * (high - low)), offset = 3 * low;
  const int64_t stride = RowStride(*grid);
  for (int32_t m = 0; m < grid->rows; ++m) {
    uint8_t* row = grid->bits + m * stride;
    uint16_t* samples = sixteen ? samples16->data() + size_t(m) * size_t(grid->width) * 3 : nullptr;
    for (int32_t c = 0; c < grid->width; ++c) {
      const double sum = sixteen ? double(samples[3 * c]) + samples[3 * c + 1] + samples[3 * c + 2]
                                 : double(row[3 * c]) + row[3 * c + 1] + row[3 * c + 2];
      // Clamping first keeps q within 0 to top, so each third fits its channel. Continuing that
      // example, a sum of 201 gives 260.1, q 260 and channels 86, 87, 87.
      const uint32_t q = uint32_t(std::lround(std::clamp((sum - offset) * scale, 0.0, top)));
      // Three channels a third each, the remainder spread so that they sum to q exactly.
      const uint32_t parts[3] = {q / 3, (q + 1) / 3, (q + 2) / 3};
      for (int k = 0; k < 3; ++k) {
        if (sixteen) {
          samples[3 * c + k] = uint16_t(parts[k]);
          row[3 * c + k] = uint8_t(parts[k] >> 8);
        } else {
          row[3 * c + k] = uint8_t(parts[k]);
        }
      }
    }
  }
}

std::string FormatPictureUnits(double value) {
  char text[32];
  // Two decimals guarantee a point that stops the stripping of zeros: "100.00" becomes "100." and
  // then "100", not "1".
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}
