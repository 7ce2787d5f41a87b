// Value noise: a random level at every lattice point of a square grid, blended smoothly (a cubic
// fade) between the four round each pixel; octaves of halving period and halving weight summed.
#include "bench/simplify_pictures.h"

#include <algorithm>
#include <cmath>

namespace bench {
namespace {

// A well-mixed 32-bit value of a lattice point and an octave.
uint32_t Hash(int32_t x, int32_t y, uint32_t octave) {
  uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ octave * 0xcb1ab31fu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return h;
}

double Lattice(int32_t x, int32_t y, uint32_t octave) { return Hash(x, y, octave) / 4294967295.0; }

double Fade(double t) { return t * t * (3 - 2 * t); }

// One octave at pixel (c, r): in [0, 1].
double Noise(int32_t c, int32_t r, int32_t period, uint32_t octave) {
  const int32_t x = c / period, y = r / period;
  const double fx = Fade(double(c % period) / period), fy = Fade(double(r % period) / period);
  const double top =
      Lattice(x, y, octave) + (Lattice(x + 1, y, octave) - Lattice(x, y, octave)) * fx;
  const double bottom =
      Lattice(x, y + 1, octave) + (Lattice(x + 1, y + 1, octave) - Lattice(x, y + 1, octave)) * fx;
  return top + (bottom - top) * fy;
}

}  // namespace

std::vector<uint8_t> MakeSimplifyPicture(SimplifyPicture picture, int32_t width, int32_t rows) {
  const bool detailed = picture == SimplifyPicture::kDetailed;
  const int32_t octaves = detailed ? 11 : 4;
  std::vector<uint8_t> grey(size_t(width) * size_t(rows));
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      double sum = 0, weight = 0, amplitude = 1;
      int32_t period = detailed ? 2048 : 2048;
      for (int32_t o = 0; o < octaves && period >= 1; ++o, period /= 2, amplitude *= 0.5) {
        sum += amplitude * Noise(c, r, period, uint32_t(o));
        weight += amplitude;
      }
      double level = 255 * sum / weight;
      // Stretch the middle out so the whole range of levels is used.
      level = 127.5 + (level - 127.5) * 2.2;
      // Grain as a camera's: one level up or down here and there (each with odds 3 in 16).
      if (detailed)
        level += double(int32_t(Hash(c, r, 99) % 4 == 0) - int32_t(Hash(c, r, 98) % 4 == 0));
      grey[size_t(r) * size_t(width) + size_t(c)] =
          uint8_t(std::clamp(std::lround(level), 0L, 255L));
    }
  }
  return grey;
}

}  // namespace bench
