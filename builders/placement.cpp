// The placement rules, computed in double and rounded once per stored float; built with
// -ffp-contract=off like the displacements, so every tree gives the same bits.
#include "builders/placement.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "api/ring_trig.h"
#include "builders/displace.h"

namespace placement {
namespace {

tsxVertex RingVertex(double radius, double z, const ring_trig::CosSin& column) {
  return {float(radius * column.cos), float(radius * column.sin), float(z)};
}

// The plane's square cells, the longer side 2 units, centred on the origin.
double Cell(int32_t width, int32_t rows) {
  // A 5 by 3 grid gets cells of 2 / 4 = 0.5, so x runs from -1 to 1 and y from -0.5 to 0.5. The
  // longer side needs at least 2 points, or this divides by zero.
  return 2.0 / static_cast<double>(std::max(uint32_t(width), uint32_t(rows)) - 1);
}

}  // namespace

float SignedLike(float magnitude, float old) {
  // Flips the sign bit, so magnitude must come in non-negative. -0.0f < 0.0f is false, which is
  // why an old -0 yields +0.
  return std::bit_cast<float>(std::bit_cast<uint32_t>(magnitude) ^ (uint32_t(old < 0.0f) << 31));
}

float Scaled(double r, float old, double sum) {
  const double o = old;
  // The root loses the sign, which SignedLike restores: r = 10, old = -3, sum = 25 gives sqrt(900
  // / 25) = 6, then -6. Keep the left-to-right order of operations; ExactAxis repeats it, and
  // regrouping could change the last bit. sum must not be 0.
  return SignedLike(float(std::sqrt(r * r * o * o / sum)), old);
}

float PlaneHeight(int32_t brightness) { return float(double(brightness) * double(kHeightScale)); }

double Radius(int32_t brightness) { return double(brightness + 1) * double(kRadiusScale); }

float PlaneX(int32_t c, int32_t width, int32_t rows) {
  const double cell = Cell(width, rows);
  const double x0 = -0.5 * cell * static_cast<double>(uint32_t(width) - 1);
  // Worked out from the index rather than by adding cells up, so rounding does not build up across
  // columns.
  return static_cast<float>(x0 + cell * uint32_t(c));
}

float PlaneY(int32_t n, int32_t width, int32_t rows) {
  const double cell = Cell(width, rows);
  const double y0 = -0.5 * cell * static_cast<double>(uint32_t(rows) - 1);
  return static_cast<float>(y0 + cell * uint32_t(n));
}

tsxVertex CylinderRingVertex(const ring_trig::CosSin& column, int32_t n, int32_t rows) {
  // t runs from 0 at the first ring to 1 at the last, so z goes from -1 to 1; rows must be at
  // least 2.
  const double t = double(uint32_t(n)) / (uint32_t(rows) - 1);
  const double radius = 1.0f + (double(1.0f) - 1.0f) * t;
  return RingVertex(radius, 2.0f * (t - 0.5), column);
}

tsxVertex SphereRingVertex(const ring_trig::CosSin& column, int32_t n, int32_t rows) {
  const ring_trig::CosSin polar = ring_trig::Polar(uint32_t(n), uint32_t(rows) + 1);
  return RingVertex(1.0f * polar.sin, 1.0f * polar.cos, column);
}

tsxVertex DisplacedCylinder(tsxVertex v, int32_t brightness) {
  const double s = double(v.y) * v.y + double(v.x) * v.x;
  // A float's square is exact in double and cannot underflow there, so s is 0 only when x and y
  // both are.
  if (s == 0.0) return v;  // on the axis: no direction to keep
  const double r = Radius(brightness);
  return {Scaled(r, v.x, s), Scaled(r, v.y, s), v.z};
}

tsxVertex DisplacedSphere(tsxVertex v, int32_t brightness) {
  // Summed as (x² + y²) + z², the order SphereQuad uses; another order could round differently.
  const double q = double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z;
  if (q == 0.0) return v;  // at the centre: no direction to keep
  const double r = Radius(brightness);
  return {Scaled(r, v.x, q), Scaled(r, v.y, q), Scaled(r, v.z, q)};
}

tsxVertex ToRadius(tsxVertex v, double radius, bool withZ) {
  // Without z, (3, 4, 7) taken to radius 10 has length 5 and k = 2, giving (6, 8, 7).
  const double z = withZ ? double(v.z) : 0.0;
  const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + z * z);
  if (length == 0.0) return v;
  const double k = radius / length;
  return {float(v.x * k), float(v.y * k), withZ ? float(z * k) : v.z};
}

void Extent::Take(const tsxVertex& v) {
  low[0] = std::min(low[0], double(v.x)), high[0] = std::max(high[0], double(v.x));
  low[1] = std::min(low[1], double(v.y)), high[1] = std::max(high[1], double(v.y));
}

double Extent::Longer() const { return std::max(high[0] - low[0], high[1] - low[1]); }

bool ScaleToExtent(std::span<tsxVertex> vertices, double extent, double size, double* factor) {
  // Written as a negation so that NaN is refused too, as is the -infinity that Longer gives when
  // no vertex was taken.
  if (!(extent > 0.0) || !std::isfinite(extent)) return false;
  const double k = size / extent;
  for (const tsxVertex& v : vertices) {
    const double largest =
        std::max({std::fabs(double(v.x)), std::fabs(double(v.y)), std::fabs(double(v.z))});
    // Checks every vertex before the loop below writes one, so a refusal leaves the mesh unscaled
    // rather than half scaled.
    if (!(largest * k <= double(std::numeric_limits<float>::max()))) return false;
  }
  for (tsxVertex& v : vertices) v = {float(v.x * k), float(v.y * k), float(v.z * k)};
  if (factor != nullptr) *factor = k;
  return true;
}

}  // namespace placement
