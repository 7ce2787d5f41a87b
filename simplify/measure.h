// The measurement of a finished mesh, pixel by pixel against its vertices as written. Data: the
// largest error (absolute, in the surface's units) and a sample of at most kMaxReported pixels
// above the bound, as (column, row) points in scan order.
#pragma once
#include <cstdint>
#include <vector>

#include "simplify/surface.h"
#include "simplify/triangulation.h"

namespace simplify {

struct Measure {
  double largest = 0;             // absolute
  std::vector<Point> outOfBound;  // pixels above the bound (a sample, when many)
};

constexpr size_t kMaxReported = 1 << 16;

// The whole mesh, its triangles (plane) or bands of rows (cylinder, sphere) shared out over up to
// `threads` threads; the result does not depend on their number.
Measure MeasureMesh(const Surface& s, const Triangulation& mesh, double bound, unsigned threads);

}  // namespace simplify
