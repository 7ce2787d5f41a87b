// Where the full build puts each parameter point's vertex, and what each pixel wants, on the three
// surfaces; the placement itself comes from builders/placement.h.
#include "simplify/surface.h"

#include <cmath>

#include "builders/placement.h"

namespace simplify {

// The ring vertex at (c, n) as the full build leaves it: the extension's displacement, then the
// height law's when there is one.
namespace {

tsxVertex RoundVertex(const Surface& s, int32_t c, int32_t n) {
  const int32_t b = s.Brightness(c, n);
  if (s.type == kCylinder) {
    const tsxVertex v = placement::DisplacedCylinder(
        placement::CylinderRingVertex(s.ringColumn[size_t(s.PixelColumn(c))], n, s.h), b);
    return s.reshaped ? placement::ToRadius(v, s.Wanted(c, n), false) : v;
  }
  const tsxVertex v = placement::DisplacedSphere(
      placement::SphereRingVertex(s.ringColumn[size_t(s.PixelColumn(c))], n, s.h), b);
  return s.reshaped ? placement::ToRadius(v, s.Wanted(c, n), true) : v;
}

}  // namespace

double Surface::WantedRead(int32_t n, int32_t pc) const {
  double b;
  if (values != nullptr) {
    b = Value(n, pc);
    if (std::isnan(b)) return b;
    // A true-scale law reads the raster's own value; --invert is refused with it.
    if (invert && law.perUnit == 0) b = kWhite - b;
  } else {
    b = Brightness16(samples16 + (size_t(MemoryRow(n)) * size_t(w) + size_t(pc)) * 3, invert);
  }
  const double h = HeightAt(law, b);
  return type == kPlane ? double(float(h)) : h;
}

void SetUp(Surface& s, const PixelGrid& grid, int32_t type, const HeightLaw& law, bool invert,
           const uint16_t* samples16, const float* values) {
  s.type = type;
  s.grid = &grid;
  s.w = grid.width;
  s.h = grid.rows;
  const int32_t w = s.w, h = s.h;
  s.lastColumn = type == kPlane ? w - 1 : w;
  s.firstRow = type == kSphere ? -1 : 0;
  s.lastRow = type == kSphere ? h : h - 1;
  // Brightness as the options read it (765 - b with --invert), then the law: the plane's height as
  // its vertices store it, rounded to float; the radius in double, as the wanted value.
  for (int32_t b = 0; b < 766; ++b) {
    const double height = HeightAt(law, invert ? kWhite - b : double(b));
    s.value[b] = type == kPlane ? double(float(height)) : height;
  }
  s.range = HeightRange(law);
  // A raster is placed as its pixels would be while its values are whole brightnesses; one that is
  // not makes the round types reshaped below.
  s.reshaped = !IsExtensionLaw(law) || invert || (samples16 != nullptr && values == nullptr);
  s.law = law;
  s.invert = invert;
  s.samples16 = values != nullptr ? nullptr : samples16;
  s.values = values;
  s.fromTable = s.samples16 == nullptr && values == nullptr;
  if (values != nullptr && type != kPlane) {
    // The round types' holes are refused; a value that is not a whole brightness is placed by the
    // law. (The plane's holes are found on every thread by the caller.)
    const size_t count = size_t(w) * size_t(h);
    for (size_t i = 0; i < count; ++i) {
      const float v = values[i];
      if (std::isnan(v)) s.holes = true;
      if (!(v >= 0 && v <= float(kWhite) && v == std::floor(v))) s.reshaped = true;
    }
  }
  if (type == kPlane) {
    for (int32_t c = 0; c < w; ++c) s.planeX.push_back(placement::PlaneX(c, w, h));
    for (int32_t n = 0; n < h; ++n) s.planeY.push_back(placement::PlaneY(n, w, h));
    return;
  }
  s.ringColumn = ring_trig::Columns(uint32_t(w));
  for (int32_t c = 0; c <= w; ++c) {
    const double angle = 2.0 * kPi * c / w;
    s.cosColumn.push_back(std::cos(angle));
    s.sinColumn.push_back(std::sin(angle));
  }
  for (int32_t n = 0; n < h; ++n) {
    if (type == kCylinder) {
      s.rowZ.push_back(placement::CylinderRingVertex(s.ringColumn[0], n, h).z);
    } else {
      const double polar = kPi * (n + 1) / (h + 1);
      s.rowZ.push_back(std::cos(polar));
      s.rowSin.push_back(std::sin(polar));
    }
  }
  if (type == kSphere) {
    // The poles take the mean z of ring 0 and of ring H - 2, summed as the sphere's builder sums,
    // or after a height law as the law's pass sums.
    placement::PoleZ poles{.rule = s.reshaped ? placement::PoleSum::kHeightLaw
                                              : placement::PoleSum::kExtension};
    for (int32_t c = 0; c < w; ++c) {
      poles.AddRing0(RoundVertex(s, c, 0).z);
      poles.AddRingLast(RoundVertex(s, c, h - 2).z);
    }
    s.poleZ[0] = poles.Pole0(w);
    s.poleZ[1] = poles.Pole1(w);
  }
}

// Index in the full build's vertex array of parameter point (c, n).
uint32_t FullIndex(const Surface& s, int32_t c, int32_t n) {
  switch (s.type) {
    case kPlane:
      return uint32_t(c) * uint32_t(s.h) + uint32_t(n);
    case kCylinder:
      return uint32_t(n) * uint32_t(s.w) + uint32_t(s.PixelColumn(c));
    default:
      if (n < 0) return 0;
      if (n >= s.h) return 1;
      return 2 + uint32_t(n) * uint32_t(s.w) + uint32_t(s.PixelColumn(c));
  }
}

// The vertex the full build places at parameter point (c, n), before any vertex transform.
tsxVertex PlacedVertex(const Surface& s, int32_t c, int32_t n) {
  switch (s.type) {
    case kPlane: {
      // A hole's vertex goes with the triangles left out: any finite z does.
      const double z = s.Wanted(c, n);
      return {s.planeX[size_t(c)], s.planeY[size_t(n)], std::isnan(z) ? 0.0f : float(z)};
    }
    case kCylinder:
      return RoundVertex(s, c, n);
    default:
      if (n < 0) return {0.0f, 0.0f, s.poleZ[0]};
      if (n >= s.h) return {0.0f, 0.0f, s.poleZ[1]};
      return RoundVertex(s, c, n);
  }
}

}  // namespace simplify
