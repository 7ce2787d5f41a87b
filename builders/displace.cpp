// The three displacements. Everything is computed in double and each coordinate is rounded once to
// float as it is stored, so both build trees (x86-64, and i686 with SSE2 arithmetic) give the same
// bits.
//
// The loops are written for speed without changing a single bit. The plane walks its grid in tiles
// of columns and rows, so the picture's rows are read a cache line at a time while the vertices are
// still written column by column. The cylinder and the sphere take four vertices at a time
// (displace_kernels.h): two SSE2 registers, or one AVX register where the processor has it; packed
// square roots and divisions round exactly like the scalar ones.
#include "builders/displace.h"

#include <array>
#include <bit>

#include "api/primitive.h"
#include "builders/displace_kernels.h"
#include "builders/placement.h"
#include "builders/sampling.h"

const float kHeightScale = std::bit_cast<float>(uint32_t{0x3AAB5601});
const float kRadiusScale = std::bit_cast<float>(uint32_t{0x3AAB1CBE});

namespace {

// The plane's tile: 16 columns are 48 bytes of a picture row (one page, a line or two), and a
// column's 1024 vertices are then written one after the other.
constexpr int32_t kTileColumns = 16;
constexpr int32_t kTileRows = 1024;

void Note(std::atomic<int32_t>* where, int32_t value) {
  if (where != nullptr) where->store(value, std::memory_order_relaxed);
}

// Height of every brightness: b times the height scale, exact in double (10 by 24 bits), rounded
// once.
struct HeightTable {
  std::array<float, 766> height;
  HeightTable() {
    for (int32_t b = 0; b < 766; ++b) height[size_t(b)] = placement::PlaneHeight(b);
  }
};

const HeightTable& Heights() {
  static const HeightTable table;
  return table;
}

// z of the vertices of columns c0 .. c1 - 1 (at most kTileColumns) and mesh rows n0 .. n1 - 1 (at
// most kTileRows), vertex `first(c) + n` for column c. The tile's pixels are read row by row into a
// small buffer (one page and a cache line or two per picture row), then each column's vertices are
// written one after the other from it.
template <class First>
void PlaneTile(const PixelGrid& grid, float* vertices, const float* height, int32_t c0, int32_t c1,
               int32_t n0, int32_t n1, First first) {
  uint16_t brightness[kTileColumns][kTileRows];
  // Mesh row n + 1 lies one memory row after mesh row n, or one before in a top-down picture.
  const int64_t stride = RowStride(grid);
  const int64_t step = grid.topDown ? -stride : stride;
  const uint8_t* row = grid.bits + BottomUpRow(grid, n0) * stride + 3 * int64_t(c0);
  const int32_t columns = c1 - c0;
  const int32_t rows = n1 - n0;
  for (int32_t i = 0; i < rows; ++i, row += step) {
    for (int32_t j = 0; j < columns; ++j) brightness[j][i] = uint16_t(Brightness(row + 3 * j));
  }
  for (int32_t j = 0; j < columns; ++j) {
    float* z = vertices + 3 * (first(c0 + j) + n0) + 2;
    for (int32_t i = 0; i < rows; ++i, z += 3) *z = height[brightness[j][i]];
  }
}

#if defined(TELLUMORPH_DISPLACE_AVX)
bool HasAvx() {
  static const bool avx = __builtin_cpu_supports("avx");
  return avx;
}
#endif

void CylinderRingAny(const uint8_t* pixel, float* v, int32_t count) {
#if defined(TELLUMORPH_DISPLACE_AVX)
  if (HasAvx()) return CylinderRingAvx(pixel, v, count);
#endif
#if defined(__SSE2__)
  CylinderRing<Sse2Ops>(pixel, v, count);
#else
  for (int32_t c = 0; c < count; ++c) CylinderVertex(pixel + 3 * c, v + 3 * c);
#endif
}

void SphereRingAny(const uint8_t* pixel, float* v, int32_t count) {
#if defined(TELLUMORPH_DISPLACE_AVX)
  if (HasAvx()) return SphereRingAvx(pixel, v, count);
#endif
#if defined(__SSE2__)
  SphereRing<Sse2Ops>(pixel, v, count);
#else
  for (int32_t c = 0; c < count; ++c) SphereVertex(pixel + 3 * c, v + 3 * c);
#endif
}

}  // namespace

uint64_t PlaneVertexCount(int32_t width, int32_t rows) {
  return uint64_t(CountPrimitive(kPlane, 0, width, rows).vertices);
}

uint64_t CylinderVertexCount(int32_t width, int32_t rows) {
  return uint64_t(CountPrimitive(kCylinder, 0, width, rows).vertices);
}

uint64_t SphereVertexCount(int32_t width, int32_t rows) {
  return uint64_t(CountPrimitive(kSphere, 0, width, rows).vertices);
}

void DisplacePlane(const PixelGrid& grid, float* vertices, DisplaceProgress progress) {
  const int32_t w = grid.width;
  const int32_t h = grid.rows;
  const float* height = Heights().height.data();
  // Vertex c*H + n is grid position (c, n); the twin of interior position (c, n) is
  // W*H + (c-1)*(H-2) + (n-1). Only z is written, the same value to the same vertex as a walk
  // column by column, so the order of the tiles changes nothing.
  const int64_t twins = int64_t(w) * h;
  auto gridFirst = [h](int32_t c) { return int64_t(c) * h; };
  auto twinFirst = [h, twins](int32_t c) { return twins + int64_t(c - 1) * (h - 2) - 1; };
  for (int32_t c0 = 0; c0 < w; c0 += kTileColumns) {
    Note(progress.column, c0);
    Note(progress.row, 0);
    const int32_t c1 = c0 + kTileColumns < w ? c0 + kTileColumns : w;
    for (int32_t n0 = 0; n0 < h; n0 += kTileRows) {
      PlaneTile(grid, vertices, height, c0, c1, n0, n0 + kTileRows < h ? n0 + kTileRows : h,
                gridFirst);
    }
  }
  for (int32_t c0 = 1; c0 < w - 1; c0 += kTileColumns) {
    Note(progress.column, c0);
    Note(progress.row, 0);
    const int32_t c1 = c0 + kTileColumns < w - 1 ? c0 + kTileColumns : w - 1;
    for (int32_t n0 = 1; n0 < h - 1; n0 += kTileRows) {
      PlaneTile(grid, vertices, height, c0, c1, n0, n0 + kTileRows < h - 1 ? n0 + kTileRows : h - 1,
                twinFirst);
    }
  }
  Note(progress.column, w - 1);
  Note(progress.row, h - 1);
}

void DisplaceCylinder(const PixelGrid& grid, float* vertices, DisplaceProgress progress) {
  const int32_t w = grid.width;
  const int32_t h = grid.rows;
  const int64_t stride = RowStride(grid);
  for (int32_t n = 0; n < h; ++n) {
    Note(progress.row, n);
    Note(progress.column, 0);
    CylinderRingAny(grid.bits + BottomUpRow(grid, n) * stride, vertices + 3 * (int64_t(n) * w), w);
  }
  Note(progress.column, w - 1);
}

void DisplaceSphere(const PixelGrid& grid, float* vertices, DisplaceProgress progress) {
  const int32_t w = grid.width;
  const int32_t h = grid.rows;
  const int64_t stride = RowStride(grid);
  placement::PoleZ poles;
  for (int32_t n = 0; n < h; ++n) {
    Note(progress.row, n);
    Note(progress.column, 0);
    float* ring = vertices + 3 * (2 + int64_t(n) * w);
    SphereRingAny(grid.bits + TopDownRow(grid, n) * stride, ring, w);
    // The pole sums take the ring's stored z, in column order.
    if (n == 0) {
      for (int32_t c = 0; c < w; ++c) poles.AddRing0(ring[3 * c + 2]);
    }
    if (n == h - 2) {
      for (int32_t c = 0; c < w; ++c) poles.AddRingLast(ring[3 * c + 2]);
    }
  }
  Note(progress.column, w - 1);
  vertices[2] = poles.Pole0(w);
  vertices[5] = poles.Pole1(w);
}
