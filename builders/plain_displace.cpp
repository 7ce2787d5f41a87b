// The plain loops, written straight from the rules: double arithmetic, one rounding per stored
// float. Built with -ffp-contract=off like the fast loops, so a fused multiply-add cannot sneak in.
#include "builders/plain_displace.h"

#include <cmath>

#include "builders/displace.h"
#include "builders/placement.h"
#include "builders/sampling.h"

namespace plain {
namespace {

float Height(const PixelGrid& grid, int32_t column, int32_t meshRow) {
  return placement::PlaneHeight(PixelBrightness(grid, BottomUpRow(grid, meshRow), column));
}

}  // namespace

void DisplacePlane(const PixelGrid& grid, float* vertices) {
  const int32_t w = grid.width;
  const int32_t h = grid.rows;
  size_t k = 0;
  for (int32_t c = 0; c < w; ++c) {
    for (int32_t n = 0; n < h; ++n) {
      vertices[3 * k + 2] = Height(grid, c, n);
      ++k;
    }
  }
  for (int32_t c = 1; c < w - 1; ++c) {
    for (int32_t n = 1; n < h - 1; ++n) {
      vertices[3 * k + 2] = Height(grid, c, n);
      ++k;
    }
  }
}

void DisplaceCylinder(const PixelGrid& grid, float* vertices) {
  const int32_t w = grid.width;
  const int32_t h = grid.rows;
  size_t k = 0;
  for (int32_t n = 0; n < h; ++n) {
    const int32_t memoryRow = BottomUpRow(grid, n);
    for (int32_t c = 0; c < w; ++c, ++k) {
      const double r = placement::Radius(PixelBrightness(grid, memoryRow, c));
      float* v = vertices + 3 * k;
      const float x = v[0];
      const float y = v[1];
      const double s = double(y) * y + double(x) * x;
      if (s == 0.0) continue;  // on the axis: left where it is
      v[1] = placement::Scaled(r, y, s);
      v[0] = placement::Scaled(r, x, s);
    }
  }
}

void DisplaceSphere(const PixelGrid& grid, float* vertices) {
  const int32_t w = grid.width;
  const int32_t h = grid.rows;
  placement::PoleZ poles;
  size_t k = 2;
  for (int32_t n = 0; n < h; ++n) {
    const int32_t memoryRow = TopDownRow(grid, n);
    for (int32_t c = 0; c < w; ++c, ++k) {
      const double r = placement::Radius(PixelBrightness(grid, memoryRow, c));
      float* v = vertices + 3 * k;
      const float x = v[0];
      const float y = v[1];
      const float z = v[2];
      const double q = double(x) * x + double(y) * y + double(z) * z;
      if (q != 0.0) {  // at the origin: left where it is
        v[2] = placement::Scaled(r, z, q);
        v[1] = placement::Scaled(r, y, q);
        v[0] = placement::Scaled(r, x, q);
      }
      if (n == 0) poles.AddRing0(v[2]);
      if (n == h - 2) poles.AddRingLast(v[2]);
    }
  }
  vertices[2] = poles.Pole0(w);
  vertices[5] = poles.Pole1(w);
}

}  // namespace plain
