// The height laws of `tellumorph build`: how a pixel's brightness becomes the plane's height or the
// cylinder's and sphere's radius under --height, --relief and --invert, and the range those heights
// span. Pure functions; ApplyHeightLaw (reshape.h) moves a built vertex array by them.
#pragma once
#include <cstdint>

#include "builders/build_sequence.h"

// 0 for `height` or `relief` keeps the extension's own law for that type.
struct HeightLaw {
  PrimitiveType type = kPlane;
  double height = 0.0;  // --height H (plane): white (765) lies H above black (0)
  double relief = 0.0;  // --relief D, 0 < D <= 1 (cylinder, sphere): radius from 1 - D to 1
  // True scale (plane, an elevation raster): z = s * perUnit, s the raster's own value, which
  // spans valueLow .. valueHigh; 0 for none. It takes the place of `height`.
  double perUnit = 0.0;
  double valueLow = 0.0, valueHigh = 0.0;
};

// The largest brightness: blue + green + red of a white pixel.
constexpr double kWhite = 765.0;

// True when the law is the extension's own for its type (no --height, no --relief).
bool IsExtensionLaw(const HeightLaw& law);

// The plane's z, or the cylinder's and sphere's radius, for a brightness s in [0, 765] (a real
// number: 16-bit pictures give fractions; --invert has already made it 765 - s). The extension's
// laws, s * kHeightScale and (s + 1) * kRadiusScale, computed in double from the float scales, so
// that for a whole s and no options it rounds to the extension's own float bit for bit; --height H:
// s / 765 * H; --relief D: 1 - D + D * s / 765; true scale: s * perUnit, for any real s.
double HeightAt(const HeightLaw& law, double s);

// HeightAt(law, 765) - HeightAt(law, 0): the span of heights (or radii) a picture can give, which
// error bounds are a fraction of (true scale: (valueHigh - valueLow) * perUnit). In the mesh's
// units before --size; ScaleToSize gives the factor that --size then scales everything by.
double HeightRange(const HeightLaw& law);

// Brightness of one pixel: blue + green + red of the 8-bit grid, or, from 16-bit samples (blue,
// green, red), (B + G + R) / 65535 * 255, so that both run from 0 to 765. With `invert`, 765 -
// that.
double Brightness8(const uint8_t* bgr, bool invert);
double Brightness16(const uint16_t* bgr, bool invert);
