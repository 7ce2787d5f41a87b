// Where a grid point's vertex lies on each type, as the extension's build places it: the host's
// undisplaced layout, the displacement's rules for one vertex, the plane's half turn, a height
// law's move of a built vertex, the sphere's poles, and scaling to a size. The one home of these
// rules for the builders, the command-line tool's reshaping and the simplifier. Pure functions;
// doubles rounded once to float.
#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "api/ring_trig.h"
#include "api/tsxapi.h"

namespace placement {

// The vertex transform the build gives the plane: a half turn about z (row-major 3 by 4).
constexpr std::array<float, 12> kPlaneHalfTurn = {-1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f,
                                                  0.0f,  0.0f, 0.0f, 0.0f, 1.0f, 0.0f};

// `magnitude` negated exactly when `old` is below 0, so 0 of either sign gives +0.
float SignedLike(float magnitude, float old);

// One coordinate of a vertex moved to radius r: sqrt(r*r*old*old / sum) in double, rounded once,
// with old's sign rule.
float Scaled(double r, float old, double sum);

// The plane's height of a brightness: b * kHeightScale, rounded once.
float PlaneHeight(int32_t brightness);
// The cylinder's and sphere's radius of a brightness: (b + 1) * kRadiusScale, kept in double.
double Radius(int32_t brightness);

// The undisplaced plane of a width by rows grid: the x of column c and the y of row n.
float PlaneX(int32_t c, int32_t width, int32_t rows);
float PlaneY(int32_t n, int32_t width, int32_t rows);
// The undisplaced ring vertex at column c of ring n, as the host lays out the cylinder (rows rings
// of width vertices) and the sphere (rows rings between its two poles). `column` is the column's
// cosine and sine, ring_trig::Column(c, width): a caller placing many vertices works the ring's
// columns out once (ring_trig::Columns) and passes each.
tsxVertex CylinderRingVertex(const ring_trig::CosSin& column, int32_t n, int32_t rows);
tsxVertex SphereRingVertex(const ring_trig::CosSin& column, int32_t n, int32_t rows);

// The displacement of one ring vertex v by its pixel's brightness: the cylinder's (x, y) to the
// radius keeping its direction from the axis, the sphere's vertex along its ray from the centre. A
// vertex on the axis (cylinder) or at the centre (sphere) stays where it is.
tsxVertex DisplacedCylinder(tsxVertex v, int32_t brightness);
tsxVertex DisplacedSphere(tsxVertex v, int32_t brightness);

// v scaled to length `radius`, measured in x and y (the cylinder, z kept) or in all three (the
// sphere), as a height law moves a built vertex; one at the centre stays there.
tsxVertex ToRadius(tsxVertex v, double radius, bool withZ);

// The sphere's poles: pole 0 takes the mean z of ring 0, pole 1 the mean z of ring H - 2, each
// ring's stored z added in column order. The extension sums ring 0 in double and ring H - 2 in
// float, rounded after every addition; a height law's pass over a built sphere sums both in double.
// Inline: the builders add every ring vertex's z.
enum class PoleSum { kExtension, kHeightLaw };
struct PoleZ {
  PoleSum rule = PoleSum::kExtension;
  double ring0 = 0.0;
  double ringLast = 0.0;
  float ringLastRounded = 0.0f;

  void AddRing0(float z) { ring0 += z; }
  void AddRingLast(float z) {
    ringLast += z;
    ringLastRounded = float(ringLastRounded + z);
  }
  // The poles' z for rings of `width` vertices.
  float Pole0(int32_t width) const {
    return rule == PoleSum::kExtension ? float(double(float(ring0)) / double(width))
                                       : float(ring0 / width);
  }
  float Pole1(int32_t width) const {
    return rule == PoleSum::kExtension ? float(double(ringLastRounded) / double(width))
                                       : float(ringLast / width);
  }
};

// The longer of the x and y extents of a set of vertices, taken one by one.
struct Extent {
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  double low[2] = {kInf, kInf};
  double high[2] = {-kInf, -kInf};
  void Take(const tsxVertex& v);
  double Longer() const;
};

// Scales every vertex by size / extent, so that a mesh whose longer horizontal extent is `extent`
// gets `size`, and sets *factor (when given) to that factor. False, touching nothing, when the
// extent is not a positive finite number or a scaled vertex would not be a finite float.
bool ScaleToExtent(std::span<tsxVertex> vertices, double extent, double size,
                   double* factor = nullptr);

}  // namespace placement
