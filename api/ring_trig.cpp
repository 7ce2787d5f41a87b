// The ring angles' cosines and sines in double-double arithmetic (built with -ffp-contract=off, so
// every tree rounds each step the same way).
#include "api/ring_trig.h"

#include <cmath>

namespace ring_trig {
namespace {

constexpr double kPi = 3.14159265358979323846;

// An unevaluated sum hi + lo with |lo| at most half an ulp of hi.
struct Dd {
  double hi = 0.0;
  double lo = 0.0;
};

Dd TwoSum(double a, double b) {
  const double s = a + b;
  const double v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}

Dd QuickTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// Dekker's split and product: exact without a fused multiply-add.
void Split(double a, double* high, double* low) {
  const double t = 134217729.0 * a;  // 2^27 + 1
  *high = t - (t - a);
  *low = a - *high;
}

Dd TwoProduct(double a, double b) {
  const double p = a * b;
  double ah, al, bh, bl;
  Split(a, &ah, &al);
  Split(b, &bh, &bl);
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

Dd Add(Dd a, Dd b) {
  Dd s = TwoSum(a.hi, b.hi);
  const Dd t = TwoSum(a.lo, b.lo);
  s.lo += t.hi;
  s = QuickTwoSum(s.hi, s.lo);
  s.lo += t.lo;
  return QuickTwoSum(s.hi, s.lo);
}

Dd Multiply(Dd a, Dd b) {
  Dd p = TwoProduct(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return QuickTwoSum(p.hi, p.lo);
}

Dd Divide(Dd a, double d) {
  const double q = a.hi / d;
  const Dd p = TwoProduct(q, d);
  const double r = ((a.hi - p.hi) - p.lo + a.lo) / d;
  return QuickTwoSum(q, r);
}

// Taylor series of sin and cos at |r| <= pi/4 + a little: the terms fall below 2^-110 of the sum.
void SinCos(Dd r, Dd* sine, Dd* cosine) {
  const Dd r2 = Multiply(r, r);
  const Dd minusR2 = {-r2.hi, -r2.lo};
  Dd term = r, s = r;
  for (int n = 2; n < 40 && std::fabs(term.hi) > 1e-40; n += 2) {
    term = Divide(Multiply(term, minusR2), double(n) * double(n + 1));
    s = Add(s, term);
  }
  Dd c = {1.0, 0.0};
  term = {1.0, 0.0};
  for (int n = 1; n < 40 && std::fabs(term.hi) > 1e-40; n += 2) {
    term = Divide(Multiply(term, minusR2), double(n) * double(n + 1));
    c = Add(c, term);
  }
  *sine = s, *cosine = c;
}

// hi + lo rounded to 64 significant bits, then to double (ties to even both times), as an x87
// result is stored.
double ToDouble(Dd v) {
  if (v.hi == 0.0 || v.lo == 0.0) return v.hi;
  int exponent = 0;
  std::frexp(v.hi, &exponent);  // |hi| in [2^(e-1), 2^e)
  int ulpExponent = exponent - 64;
  // Below a power of two the next 64-bit value down is half as far.
  if (std::fabs(v.hi) == std::ldexp(1.0, exponent - 1) && (v.lo < 0.0) == (v.hi > 0.0))
    --ulpExponent;
  const double ulp = std::ldexp(1.0, ulpExponent);
  const double rounded = std::nearbyint(v.lo / ulp) * ulp;
  return v.hi + rounded;
}

// Pi to 66 bits, the x87 unit's, halved and split in two 33-bit parts so that k times either is
// exact.
constexpr double kHalfPi66High = 0x1.921fb544p0;
constexpr double kHalfPi66Low = 0x1.0b4611a6p-34;

}  // namespace

CosSin OfAngle(double x) {
  if (x < 0.7853981633974483) {  // below pi/4: no reduction
    Dd s, c;
    SinCos({x, 0.0}, &s, &c);
    return {ToDouble(c), ToDouble(s)};
  }
  const double k = std::nearbyint(x / (0.5 * kPi));
  // x - k * high is exact (the two are within a factor of two), k * low is exact.
  const Dd r = TwoSum(x - k * kHalfPi66High, -(k * kHalfPi66Low));
  Dd s, c;
  SinCos(r, &s, &c);
  const double sr = ToDouble(s), cr = ToDouble(c);
  switch (int64_t(k) & 3) {
    case 0:
      return {cr, sr};
    case 1:
      return {-sr, cr};
    case 2:
      return {-cr, -sr};
    default:
      return {sr, -cr};
  }
}

double ColumnAngle(uint32_t c, uint32_t w) { return 2.0 * kPi * c / w; }

CosSin Column(uint32_t c, uint32_t w) { return OfAngle(ColumnAngle(c, w)); }

std::vector<CosSin> Columns(uint32_t w) {
  std::vector<CosSin> table(w);
  for (uint32_t c = 0; c < w; ++c) table[c] = Column(c, w);
  return table;
}

double PolarAngle(uint32_t i, uint32_t bands) { return kPi * (i + 1) / bands; }

CosSin Polar(uint32_t i, uint32_t bands) { return OfAngle(PolarAngle(i, bands)); }

}  // namespace ring_trig
