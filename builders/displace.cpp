// The three displacements. Everything is computed in double and each coordinate is rounded once to
// float as it is stored, so both build trees (x86-64, and i686 with SSE2 arithmetic) give the same bits.
//
// The loops are written for speed without changing a single bit: the plane walks its columns in
// blocks so that the picture's rows are read a cache line at a time, and the cylinder and the sphere
// take two vertices at a time through SSE2, whose packed square root and division round exactly
// like the scalar ones. Rare vertices (on the axis, at the origin) and the odd last vertex of a row
// take the scalar path, which is the rule written out plainly.
#include "builders/displace.h"

#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "builders/sampling.h"

const float kHeightScale = std::bit_cast<float>(uint32_t{0x3AAB5601});
const float kRadiusScale = std::bit_cast<float>(uint32_t{0x3AAB1CBE});

namespace {

// The same scales, known at compile time, as the doubles the arithmetic uses.
constexpr double kHeightScaleD = double(std::bit_cast<float>(uint32_t{0x3AAB5601}));
constexpr double kRadiusScaleD = double(std::bit_cast<float>(uint32_t{0x3AAB1CBE}));

// Columns of the plane walked together: 16 pixels are 48 bytes of one picture row, so each row's
// cache line (and page) is fetched once per block instead of once per column.
constexpr int32_t kPlaneBlock = 16;

void Note(volatile int32_t* where, int32_t value) {
  if (where != nullptr) *where = value;
}

int32_t Brightness(const uint8_t* pixel) {
  return int32_t(pixel[0]) + int32_t(pixel[1]) + int32_t(pixel[2]);
}

// b times the height scale: exact in double (10 by 24 bits), rounded once.
float Height(const uint8_t* pixel) { return float(double(Brightness(pixel)) * kHeightScaleD); }

// (b + 1) times the radius scale, exact in double and kept there.
double Radius(const uint8_t* pixel) { return double(Brightness(pixel) + 1) * kRadiusScaleD; }

// Negative exactly when the old coordinate is below 0 (so 0 of either sign gives +0): the sign bit
// set from the comparison, without a branch.
float SignedLike(float magnitude, float old) {
  return std::bit_cast<float>(std::bit_cast<uint32_t>(magnitude) ^ (uint32_t(old < 0.0f) << 31));
}

// One coordinate of a vertex moved to radius r: sqrt(r*r*old*old / sum) in double, rounded once.
float Scaled(double r, float old, double sum) {
  const double o = old;
  return SignedLike(float(std::sqrt(r * r * o * o / sum)), old);
}

// The rule for one cylinder vertex, plainly.
void CylinderVertex(const uint8_t* pixel, float* v) {
  const float x = v[0];
  const float y = v[1];
  const double s = double(y) * y + double(x) * x;
  if (s == 0.0) return;  // on the axis: no direction to keep
  const double r = Radius(pixel);
  v[1] = Scaled(r, y, s);
  v[0] = Scaled(r, x, s);
}

// The rule for one sphere ring vertex, plainly.
void SphereVertex(const uint8_t* pixel, float* v) {
  const float x = v[0];
  const float y = v[1];
  const float z = v[2];
  const double q = double(x) * x + double(y) * y + double(z) * z;
  if (q == 0.0) return;  // at the origin: no direction to keep
  const double r = Radius(pixel);
  v[2] = Scaled(r, z, q);
  v[1] = Scaled(r, y, q);
  v[0] = Scaled(r, x, q);
}

#if defined(__SSE2__)

// Lanes 0 and 1 of a pair of vertices' coordinate `axis`, as doubles (exact) and as floats.
__m128d PairD(const float* v, int axis) { return _mm_set_pd(v[3 + axis], v[axis]); }
__m128 PairF(const float* v, int axis) { return _mm_set_ps(0.0f, 0.0f, v[3 + axis], v[axis]); }

__m128d PairRadius(const uint8_t* pixel) {
  const __m128d b = _mm_set_pd(double(Brightness(pixel + 3) + 1), double(Brightness(pixel) + 1));
  return _mm_mul_pd(b, _mm_set1_pd(kRadiusScaleD));
}

// sqrt(rr*o*o / sum) for both lanes, rounded to float, with the sign rule: the scalar formula's
// operations in its order, each of them exact IEEE double arithmetic.
__m128 PairScaled(__m128d rr, __m128d o, __m128d sum, __m128 old) {
  const __m128d magnitude = _mm_sqrt_pd(_mm_div_pd(_mm_mul_pd(_mm_mul_pd(rr, o), o), sum));
  const __m128 negative = _mm_and_ps(_mm_cmplt_ps(old, _mm_setzero_ps()), _mm_set1_ps(-0.0f));
  return _mm_xor_ps(_mm_cvtpd_ps(magnitude), negative);
}

void StorePair(float* v, int axis, __m128 value) {
  v[axis] = _mm_cvtss_f32(value);
  v[3 + axis] = _mm_cvtss_f32(_mm_shuffle_ps(value, value, 1));
}

// Both lanes of one axis by the shortcut: with m = r / sqrt(sum), a = m * |old| is the exact
// formula's double within 6 units in its last place (each formula rounds at most three times in a
// row on a value of the same size, and the square root halves the errors under it). When a - 16
// units and a + 16 units round to the same float, the exact result, lying between them, rounds to
// that float too; `same` loses the lane otherwise, and the caller then runs the exact formula.
// Any infinity or NaN makes the two ends differ (or NaN), so it always takes the exact path.
__m128 ScreenedAxis(__m128d m, __m128d o, __m128 old, __m128* same) {
  const __m128d a = _mm_mul_pd(m, _mm_andnot_pd(_mm_set1_pd(-0.0), o));
  const __m128 low = _mm_cvtpd_ps(_mm_mul_pd(a, _mm_set1_pd(1.0 - 0x1p-49)));
  const __m128 high = _mm_cvtpd_ps(_mm_mul_pd(a, _mm_set1_pd(1.0 + 0x1p-49)));
  *same = _mm_and_ps(*same, _mm_cmpeq_ps(low, high));
  const __m128 negative = _mm_and_ps(_mm_cmplt_ps(old, _mm_setzero_ps()), _mm_set1_ps(-0.0f));
  return _mm_xor_ps(low, negative);
}

bool BothLanes(__m128 same) { return (_mm_movemask_ps(same) & 3) == 3; }

__m128 AllLanes() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }

#endif

// One ring of the cylinder: `count` vertices and their pixels, in order.
void CylinderRing(const uint8_t* pixel, float* v, int32_t count) {
  int32_t c = 0;
#if defined(__SSE2__)
  for (; c + 2 <= count; c += 2, pixel += 6, v += 6) {
    const __m128d x = PairD(v, 0);
    const __m128d y = PairD(v, 1);
    const __m128d s = _mm_add_pd(_mm_mul_pd(y, y), _mm_mul_pd(x, x));
    if (_mm_movemask_pd(_mm_cmpeq_pd(s, _mm_setzero_pd())) != 0) {
      CylinderVertex(pixel, v);
      CylinderVertex(pixel + 3, v + 3);
      continue;
    }
    const __m128d r = PairRadius(pixel);
    const __m128 oldX = PairF(v, 0);
    const __m128 oldY = PairF(v, 1);
    const __m128d m = _mm_div_pd(r, _mm_sqrt_pd(s));
    __m128 same = AllLanes();
    __m128 ny = ScreenedAxis(m, y, oldY, &same);
    __m128 nx = ScreenedAxis(m, x, oldX, &same);
    if (!BothLanes(same)) {
      const __m128d rr = _mm_mul_pd(r, r);
      ny = PairScaled(rr, y, s, oldY);
      nx = PairScaled(rr, x, s, oldX);
    }
    StorePair(v, 1, ny);
    StorePair(v, 0, nx);
  }
#endif
  for (; c < count; ++c, pixel += 3, v += 3) CylinderVertex(pixel, v);
}

// One ring of the sphere: `count` vertices and their pixels, in order.
void SphereRing(const uint8_t* pixel, float* v, int32_t count) {
  int32_t c = 0;
#if defined(__SSE2__)
  for (; c + 2 <= count; c += 2, pixel += 6, v += 6) {
    const __m128d x = PairD(v, 0);
    const __m128d y = PairD(v, 1);
    const __m128d z = PairD(v, 2);
    const __m128d q = _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z));
    if (_mm_movemask_pd(_mm_cmpeq_pd(q, _mm_setzero_pd())) != 0) {
      SphereVertex(pixel, v);
      SphereVertex(pixel + 3, v + 3);
      continue;
    }
    const __m128d r = PairRadius(pixel);
    const __m128 oldX = PairF(v, 0);
    const __m128 oldY = PairF(v, 1);
    const __m128 oldZ = PairF(v, 2);
    const __m128d m = _mm_div_pd(r, _mm_sqrt_pd(q));
    __m128 same = AllLanes();
    __m128 nz = ScreenedAxis(m, z, oldZ, &same);
    __m128 ny = ScreenedAxis(m, y, oldY, &same);
    __m128 nx = ScreenedAxis(m, x, oldX, &same);
    if (!BothLanes(same)) {
      const __m128d rr = _mm_mul_pd(r, r);
      nz = PairScaled(rr, z, q, oldZ);
      ny = PairScaled(rr, y, q, oldY);
      nx = PairScaled(rr, x, q, oldX);
    }
    StorePair(v, 2, nz);
    StorePair(v, 1, ny);
    StorePair(v, 0, nx);
  }
#endif
  for (; c < count; ++c, pixel += 3, v += 3) SphereVertex(pixel, v);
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
  const int64_t stride = RowStride(grid);
  // Vertex c*H + n is grid position (c, n); the twin of interior (c, n) is
  // W*H + (c-1)*(H-2) + (n-1). Both passes write z only, each a block of columns at a time, row
  // by row within the block: the same vertices with the same values as a column-by-column walk.
  float* const grid0 = vertices + 2;
  float* const twins0 = vertices + 3 * (int64_t(w) * h) + 2;
  for (int32_t c0 = 0; c0 < w; c0 += kPlaneBlock) {
    Note(progress.column, c0);
    Note(progress.row, 0);
    const int32_t c1 = c0 + kPlaneBlock < w ? c0 + kPlaneBlock : w;
    for (int32_t n = 0; n < h; ++n) {
      const uint8_t* pixel = grid.bits + BottomUpRow(grid, n) * stride + 3 * int64_t(c0);
      float* z = grid0 + 3 * (int64_t(c0) * h + n);
      for (int32_t c = c0; c < c1; ++c, pixel += 3, z += 3 * int64_t(h)) *z = Height(pixel);
    }
  }
  for (int32_t c0 = 1; c0 < w - 1; c0 += kPlaneBlock) {
    Note(progress.column, c0);
    Note(progress.row, 0);
    const int32_t c1 = c0 + kPlaneBlock < w - 1 ? c0 + kPlaneBlock : w - 1;
    for (int32_t n = 1; n < h - 1; ++n) {
      const uint8_t* pixel = grid.bits + BottomUpRow(grid, n) * stride + 3 * int64_t(c0);
      float* z = twins0 + 3 * (int64_t(c0 - 1) * (h - 2) + (n - 1));
      for (int32_t c = c0; c < c1; ++c, pixel += 3, z += 3 * int64_t(h - 2)) *z = Height(pixel);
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
    CylinderRing(grid.bits + BottomUpRow(grid, n) * stride, vertices + 3 * (int64_t(n) * w), w);
  }
  Note(progress.column, w - 1);
}

void DisplaceSphere(const PixelGrid& grid, float* vertices, DisplaceProgress progress) {
  const int32_t w = grid.width;
  const int32_t h = grid.rows;
  const int64_t stride = RowStride(grid);
  double s0 = 0.0;  // ring 0, not rounded while the rings are walked
  float s1 = 0.0f;  // ring H - 2, rounded after every addition
  for (int32_t n = 0; n < h; ++n) {
    Note(progress.row, n);
    Note(progress.column, 0);
    float* ring = vertices + 3 * (2 + int64_t(n) * w);
    SphereRing(grid.bits + TopDownRow(grid, n) * stride, ring, w);
    // The pole sums take the stored z of the ring, in column order.
    if (n == 0) {
      for (int32_t c = 0; c < w; ++c) s0 += ring[3 * c + 2];
    }
    if (n == h - 2) {
      for (int32_t c = 0; c < w; ++c) s1 = float(s1 + ring[3 * c + 2]);
    }
  }
  Note(progress.column, w - 1);
  vertices[2] = float(double(float(s0)) / double(w));
  vertices[5] = float(double(s1) / double(w));
}
