// The cylinder's and the sphere's rings with four double lanes in one AVX register. Compiled with
// -mavx and entered only after a check that the processor has it; same operations, same bits.
#include <immintrin.h>

#include "builders/displace_kernels.h"

namespace {

struct AvxOps {
  using D = __m256d;
  static D Set(double value) { return _mm256_set1_pd(value); }
  static D FromFloats(__m128 f) { return _mm256_cvtps_pd(f); }
  static D FromInts(__m128i i) { return _mm256_cvtepi32_pd(i); }
  static __m128 ToFloats(D d) { return _mm256_cvtpd_ps(d); }
  static D Add(D a, D b) { return _mm256_add_pd(a, b); }
  static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
  static D Div(D a, D b) { return _mm256_div_pd(a, b); }
  static D Sqrt(D a) { return _mm256_sqrt_pd(a); }
  static D Abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
  static bool AnyZero(D a) {
    return _mm256_movemask_pd(_mm256_cmp_pd(a, _mm256_setzero_pd(), _CMP_EQ_OQ)) != 0;
  }
};

}  // namespace

void CylinderRingAvx(const uint8_t* pixel, float* v, int32_t count) {
  CylinderRing<AvxOps>(pixel, v, count);
}

void SphereRingAvx(const uint8_t* pixel, float* v, int32_t count) {
  SphereRing<AvxOps>(pixel, v, count);
}
