// The cylinder's and the sphere's rings four vertices at a time, over 128-bit float vectors and a
// double type of four lanes that is either two SSE2 registers or one AVX register. Private to
// displace.cpp and displace_avx.cpp, each of which instantiates it with its own instruction set;
// everything here has internal linkage so the two copies never meet.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>

#include "builders/displace.h"
#include "builders/placement.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline int32_t Brightness(const uint8_t* pixel) {
  return int32_t(pixel[0]) + int32_t(pixel[1]) + int32_t(pixel[2]);
}

// The rule for one cylinder vertex (placement.h): (x, y) only.
inline void CylinderVertex(const uint8_t* pixel, float* v) {
  const tsxVertex moved = placement::DisplacedCylinder({v[0], v[1], v[2]}, Brightness(pixel));
  v[0] = moved.x;
  v[1] = moved.y;
}

// The rule for one sphere ring vertex (placement.h).
inline void SphereVertex(const uint8_t* pixel, float* v) {
  const tsxVertex moved = placement::DisplacedSphere({v[0], v[1], v[2]}, Brightness(pixel));
  v[0] = moved.x;
  v[1] = moved.y;
  v[2] = moved.z;
}

#if defined(__SSE2__)

// The exact result lies within 6 units in the last place of the shortcut's double; these margins
// are 16 units wide on either side.
constexpr double kBelow = 1.0 - 0x1p-49;
constexpr double kAbove = 1.0 + 0x1p-49;

// Four vertices' coordinates, one axis per register.
struct Quad {
  __m128 x, y, z;
};

inline Quad LoadQuad(const float* v) {
  const __m128 a = _mm_loadu_ps(v);      // x0 y0 z0 x1
  const __m128 b = _mm_loadu_ps(v + 4);  // y1 z1 x2 y2
  const __m128 c = _mm_loadu_ps(v + 8);  // z2 x3 y3 z3
  Quad q;
  q.x = _mm_shuffle_ps(a, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
  q.y = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)),
                       _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
  q.z = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)),
                       _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
  return q;
}

inline void StoreQuad(float* v, const Quad& q) {
  const __m128 xy01 = _mm_unpacklo_ps(q.x, q.y);  // x0 y0 x1 y1
  const __m128 xy23 = _mm_unpackhi_ps(q.x, q.y);  // x2 y2 x3 y3
  const __m128 a = _mm_shuffle_ps(xy01, _mm_shuffle_ps(q.z, q.x, _MM_SHUFFLE(1, 1, 0, 0)),
                                  _MM_SHUFFLE(2, 0, 1, 0));
  const __m128 b = _mm_shuffle_ps(_mm_shuffle_ps(q.y, q.z, _MM_SHUFFLE(1, 1, 1, 1)), xy23,
                                  _MM_SHUFFLE(1, 0, 2, 0));
  const __m128 c =
      _mm_shuffle_ps(_mm_shuffle_ps(q.z, q.x, _MM_SHUFFLE(3, 3, 2, 2)),
                     _mm_shuffle_ps(q.y, q.z, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
  _mm_storeu_ps(v, a);
  _mm_storeu_ps(v + 4, b);
  _mm_storeu_ps(v + 8, c);
}

// (b + 1) of four pixels in a row.
inline __m128i QuadBrightnessPlusOne(const uint8_t* pixel) {
  return _mm_setr_epi32(Brightness(pixel) + 1, Brightness(pixel + 3) + 1, Brightness(pixel + 6) + 1,
                        Brightness(pixel + 9) + 1);
}

// The sign rule on four lanes: the sign bit set where the old coordinate is below 0.
inline __m128 WithSignRule(__m128 magnitude, __m128 old) {
  return _mm_xor_ps(magnitude, _mm_and_ps(_mm_cmplt_ps(old, _mm_setzero_ps()), _mm_set1_ps(-0.0f)));
}

// sqrt(rr * o * o / sum) rounded to float: the plain formula's operations in its order.
template <class Ops>
inline __m128 ExactAxis(typename Ops::D rr, typename Ops::D o, typename Ops::D sum, __m128 old) {
  return WithSignRule(Ops::ToFloats(Ops::Sqrt(Ops::Div(Ops::Mul(Ops::Mul(rr, o), o), sum))), old);
}

// The shortcut: a = m * |o| with m = r / sqrt(sum). When a just below and just above the margin
// round to the same float, the exact result between them rounds to it too; otherwise `same` loses
// the lane. An infinity or NaN anywhere leaves the two ends unequal (NaN), so it loses the lane.
template <class Ops>
inline __m128 ScreenedAxis(typename Ops::D m, typename Ops::D o, __m128 old, __m128* same) {
  const typename Ops::D a = Ops::Mul(m, Ops::Abs(o));
  const __m128 low = Ops::ToFloats(Ops::Mul(a, Ops::Set(kBelow)));
  const __m128 high = Ops::ToFloats(Ops::Mul(a, Ops::Set(kAbove)));
  *same = _mm_and_ps(*same, _mm_cmpeq_ps(low, high));
  return WithSignRule(low, old);
}

inline bool AllFour(__m128 same) { return _mm_movemask_ps(same) == 0xF; }

inline __m128 AllSet() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }

// Four cylinder vertices; false (nothing written) when one of them lies on the axis.
template <class Ops>
inline bool CylinderQuad(const uint8_t* pixel, float* v) {
  using D = typename Ops::D;
  Quad q = LoadQuad(v);
  const D x = Ops::FromFloats(q.x);
  const D y = Ops::FromFloats(q.y);
  const D s = Ops::Add(Ops::Mul(y, y), Ops::Mul(x, x));
  if (Ops::AnyZero(s)) return false;
  const D r = Ops::Mul(Ops::FromInts(QuadBrightnessPlusOne(pixel)), Ops::Set(double(kRadiusScale)));
  const D m = Ops::Div(r, Ops::Sqrt(s));
  __m128 same = AllSet();
  __m128 ny = ScreenedAxis<Ops>(m, y, q.y, &same);
  __m128 nx = ScreenedAxis<Ops>(m, x, q.x, &same);
  if (!AllFour(same)) {
    const D rr = Ops::Mul(r, r);
    ny = ExactAxis<Ops>(rr, y, s, q.y);
    nx = ExactAxis<Ops>(rr, x, s, q.x);
  }
  q.x = nx;
  q.y = ny;
  StoreQuad(v, q);
  return true;
}

// Four sphere ring vertices; false (nothing written) when one of them lies at the origin.
template <class Ops>
inline bool SphereQuad(const uint8_t* pixel, float* v) {
  using D = typename Ops::D;
  Quad q = LoadQuad(v);
  const D x = Ops::FromFloats(q.x);
  const D y = Ops::FromFloats(q.y);
  const D z = Ops::FromFloats(q.z);
  const D sum = Ops::Add(Ops::Add(Ops::Mul(x, x), Ops::Mul(y, y)), Ops::Mul(z, z));
  if (Ops::AnyZero(sum)) return false;
  const D r = Ops::Mul(Ops::FromInts(QuadBrightnessPlusOne(pixel)), Ops::Set(double(kRadiusScale)));
  const D m = Ops::Div(r, Ops::Sqrt(sum));
  __m128 same = AllSet();
  __m128 nz = ScreenedAxis<Ops>(m, z, q.z, &same);
  __m128 ny = ScreenedAxis<Ops>(m, y, q.y, &same);
  __m128 nx = ScreenedAxis<Ops>(m, x, q.x, &same);
  if (!AllFour(same)) {
    const D rr = Ops::Mul(r, r);
    nz = ExactAxis<Ops>(rr, z, sum, q.z);
    ny = ExactAxis<Ops>(rr, y, sum, q.y);
    nx = ExactAxis<Ops>(rr, x, sum, q.x);
  }
  q.x = nx;
  q.y = ny;
  q.z = nz;
  StoreQuad(v, q);
  return true;
}

// Two SSE2 registers as four double lanes.
struct Sse2Ops {
  struct D {
    __m128d lo, hi;
  };
  static D Set(double value) { return {_mm_set1_pd(value), _mm_set1_pd(value)}; }
  static D FromFloats(__m128 f) { return {_mm_cvtps_pd(f), _mm_cvtps_pd(_mm_movehl_ps(f, f))}; }
  static D FromInts(__m128i i) {
    return {_mm_cvtepi32_pd(i), _mm_cvtepi32_pd(_mm_shuffle_epi32(i, _MM_SHUFFLE(1, 0, 3, 2)))};
  }
  static __m128 ToFloats(D d) { return _mm_movelh_ps(_mm_cvtpd_ps(d.lo), _mm_cvtpd_ps(d.hi)); }
  static D Add(D a, D b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
  static D Mul(D a, D b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
  static D Div(D a, D b) { return {_mm_div_pd(a.lo, b.lo), _mm_div_pd(a.hi, b.hi)}; }
  static D Sqrt(D a) { return {_mm_sqrt_pd(a.lo), _mm_sqrt_pd(a.hi)}; }
  static D Abs(D a) {
    const __m128d sign = _mm_set1_pd(-0.0);
    return {_mm_andnot_pd(sign, a.lo), _mm_andnot_pd(sign, a.hi)};
  }
  static bool AnyZero(D a) {
    const __m128d zero = _mm_setzero_pd();
    return _mm_movemask_pd(_mm_or_pd(_mm_cmpeq_pd(a.lo, zero), _mm_cmpeq_pd(a.hi, zero))) != 0;
  }
};

// A whole ring, `count` vertices and their pixels in order: four at a time, a quad with a vertex
// on the axis (or at the origin) and the last few vertices by the plain rule.
template <class Ops>
inline void CylinderRing(const uint8_t* pixel, float* v, int32_t count) {
  int32_t c = 0;
  for (; c + 4 <= count; c += 4, pixel += 12, v += 12) {
    if (!CylinderQuad<Ops>(pixel, v)) {
      for (int i = 0; i < 4; ++i) CylinderVertex(pixel + 3 * i, v + 3 * i);
    }
  }
  for (; c < count; ++c, pixel += 3, v += 3) CylinderVertex(pixel, v);
}

template <class Ops>
inline void SphereRing(const uint8_t* pixel, float* v, int32_t count) {
  int32_t c = 0;
  for (; c + 4 <= count; c += 4, pixel += 12, v += 12) {
    if (!SphereQuad<Ops>(pixel, v)) {
      for (int i = 0; i < 4; ++i) SphereVertex(pixel + 3 * i, v + 3 * i);
    }
  }
  for (; c < count; ++c, pixel += 3, v += 3) SphereVertex(pixel, v);
}

#endif  // __SSE2__

}  // namespace

// The rings built for AVX (displace_avx.cpp); called only where the processor has it.
void CylinderRingAvx(const uint8_t* pixel, float* v, int32_t count);
void SphereRingAvx(const uint8_t* pixel, float* v, int32_t count);
