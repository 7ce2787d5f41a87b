// The height laws: the extension's own and those of --height and --relief.
#include "builders/height_law.h"

#include "builders/displace.h"

// Tests perUnit first, as HeightAt does, since a true scale overrides height even when height is
// 0.
bool IsExtensionLaw(const HeightLaw& law) {
  if (law.type == kPlane && law.perUnit > 0.0) return false;
  return law.type == kPlane ? law.height == 0.0 : law.relief == 0.0;
}

double HeightAt(const HeightLaw& law, double s) {
  if (law.type == kPlane) {
    if (law.perUnit > 0.0) return s * law.perUnit;
    if (law.height == 0.0) return s * double(kHeightScale);
    return s / kWhite * law.height;
  }
  if (law.relief == 0.0) return (s + 1.0) * double(kRadiusScale);
  // With D = 0.2, black gives 0.8, s = 382.5 gives 0.9 and white gives 1.
  return 1.0 - law.relief + law.relief * (s / kWhite);
}

double HeightRange(const HeightLaw& law) {
  // Raster values are not bound to 0 .. 765, so the span comes from their own limits.
  if (law.type == kPlane && law.perUnit > 0.0) return (law.valueHigh - law.valueLow) * law.perUnit;
  return HeightAt(law, kWhite) - HeightAt(law, 0.0);
}

double Brightness8(const uint8_t* bgr, bool invert) {
  const double s = double(int32_t(bgr[0]) + bgr[1] + bgr[2]);
  return invert ? kWhite - s : s;
}

double Brightness16(const uint16_t* bgr, bool invert) {
  // Three full samples give 196605 / 65535 = 3, times 255 = 765, the same white as 8 bits.
  const double s = double(int64_t(bgr[0]) + bgr[1] + bgr[2]) / 65535.0 * 255.0;
  return invert ? kWhite - s : s;
}
