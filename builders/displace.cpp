// The three displacements. Everything is computed in double and each coordinate is rounded once to
// float as it is stored, so both build trees (x86-64, and i686 with SSE2 arithmetic) give the same bits.
#include "builders/displace.h"

#include <bit>
#include <cmath>

#include "builders/sampling.h"

const float kHeightScale = std::bit_cast<float>(uint32_t{0x3AAB5601});
const float kRadiusScale = std::bit_cast<float>(uint32_t{0x3AAB1CBE});

namespace {

void Note(volatile int32_t* where, int32_t value) {
  if (where != nullptr) *where = value;
}

// b times the height scale: exact in double (10 by 24 bits), rounded once.
float Height(const PixelGrid& grid, int32_t column, int32_t meshRow) {
  const int32_t b = PixelBrightness(grid, BottomUpRow(grid, meshRow), column);
  return float(double(b) * double(kHeightScale));
}

// (b + 1) times the radius scale, exact in double and kept there.
double Radius(int32_t brightness) { return double(brightness + 1) * double(kRadiusScale); }

// One coordinate of a vertex moved to radius r: sqrt(r*r*old*old / sum) in double, rounded once, and
// negative exactly when the old coordinate is below 0 (so 0 of either sign gives +0). A copysign would
// turn -0 into -0, hence the comparison.
float Scaled(double r, float old, double sum) {
  const double o = old;
  const float magnitude = float(std::sqrt(r * r * o * o / sum));
  return old < 0.0f ? -magnitude : magnitude;
}

}  // namespace

uint64_t PlaneVertexCount(int32_t width, int32_t rows) {
  return uint64_t(width) * uint64_t(rows) + uint64_t(width - 2) * uint64_t(rows - 2);
}

uint64_t CylinderVertexCount(int32_t width, int32_t rows) {
  return uint64_t(width) * uint64_t(rows);
}

uint64_t SphereVertexCount(int32_t width, int32_t rows) {
  return 2 + uint64_t(width) * uint64_t(rows);
}

void DisplacePlane(const PixelGrid& grid, float* vertices, DisplaceProgress progress) {
  const int32_t w = grid.width;
  const int32_t h = grid.rows;
  size_t k = 0;
  // First pass: the grid, column by column.
  for (int32_t c = 0; c < w; ++c) {
    Note(progress.column, c);
    Note(progress.row, 0);
    for (int32_t n = 0; n < h; ++n) {
      vertices[3 * k + 2] = Height(grid, c, n);
      ++k;
    }
  }
  // Second pass: the interior twins in the same order; rim positions take no index.
  for (int32_t c = 0; c < w; ++c) {
    Note(progress.column, c);
    Note(progress.row, 0);
    if (c == 0 || c == w - 1) continue;
    for (int32_t n = 1; n < h - 1; ++n) {
      vertices[3 * k + 2] = Height(grid, c, n);
      ++k;
    }
  }
  Note(progress.row, h - 1);
}

void DisplaceCylinder(const PixelGrid& grid, float* vertices, DisplaceProgress progress) {
  const int32_t w = grid.width;
  const int32_t h = grid.rows;
  size_t k = 0;
  for (int32_t n = 0; n < h; ++n) {
    Note(progress.row, n);
    Note(progress.column, 0);
    const int32_t memoryRow = BottomUpRow(grid, n);
    for (int32_t c = 0; c < w; ++c, ++k) {
      const double r = Radius(PixelBrightness(grid, memoryRow, c));
      float* v = vertices + 3 * k;
      const float x = v[0];
      const float y = v[1];
      const double s = double(y) * y + double(x) * x;
      if (s == 0.0) continue;  // on the axis: no direction to keep
      v[1] = Scaled(r, y, s);
      v[0] = Scaled(r, x, s);
    }
  }
  Note(progress.column, w - 1);
}

void DisplaceSphere(const PixelGrid& grid, float* vertices, DisplaceProgress progress) {
  const int32_t w = grid.width;
  const int32_t h = grid.rows;
  double s0 = 0.0;  // ring 0, not rounded while the rings are walked
  float s1 = 0.0f;  // ring H - 2, rounded after every addition
  size_t k = 2;
  for (int32_t n = 0; n < h; ++n) {
    Note(progress.row, n);
    Note(progress.column, 0);
    const int32_t memoryRow = TopDownRow(grid, n);
    for (int32_t c = 0; c < w; ++c, ++k) {
      const double r = Radius(PixelBrightness(grid, memoryRow, c));
      float* v = vertices + 3 * k;
      const float x = v[0];
      const float y = v[1];
      const float z = v[2];
      const double q = double(x) * x + double(y) * y + double(z) * z;
      if (q != 0.0) {  // at the origin: no direction to keep
        v[2] = Scaled(r, z, q);
        v[1] = Scaled(r, y, q);
        v[0] = Scaled(r, x, q);
      }
      if (n == 0) s0 += v[2];
      if (n == h - 2) s1 = float(s1 + v[2]);
    }
  }
  Note(progress.column, w - 1);
  vertices[2] = float(double(float(s0)) / double(w));
  vertices[5] = float(double(s1) / double(w));
}
