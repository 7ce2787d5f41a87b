// Half-space triangle filling with a top-left fill rule, in double precision per pixel centre.
#include "modeller/program/rasteriser.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace viewer {

void ResizeImage(Image& image, int width, int height) {
  image.width = std::max(width, 0);
  image.height = std::max(height, 0);
  const size_t count = size_t(image.width) * size_t(image.height);
  image.pixels.assign(count, 0);
  image.depth.assign(count, std::numeric_limits<float>::infinity());
}

void ClearImage(Image& image, uint32_t colour) {
  std::fill(image.pixels.begin(), image.pixels.end(), colour);
  std::fill(image.depth.begin(), image.depth.end(), std::numeric_limits<float>::infinity());
}

namespace {

// Twice the signed area of (a, b, p): positive when p lies to the right of a->b with y down in a
// clockwise triangle after normalisation below.
double Edge(double ax, double ay, double bx, double by, double px, double py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// With the triangle made clockwise on screen (y down), an edge is a top edge when it is exactly
// horizontal and runs to the right, a left edge when it runs upwards.
bool IsTopLeft(double ax, double ay, double bx, double by) {
  return (ay == by && bx > ax) || (by < ay);
}

}  // namespace

void FillTriangle(Image& image, const Vec3& a, const Vec3& b, const Vec3& c, uint32_t colour) {
  if (image.width <= 0 || image.height <= 0) return;
  for (const Vec3* v : {&a, &b, &c})
    if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) return;
  double x0 = a.x, y0 = a.y, z0 = a.z;
  double x1 = b.x, y1 = b.y, z1 = b.z;
  double x2 = c.x, y2 = c.y, z2 = c.z;
  double area = Edge(x0, y0, x1, y1, x2, y2);
  if (!(std::fabs(area) > 0)) return;  // degenerate or not a number
  if (area < 0) {                      // make it clockwise on screen: one rule for both windings
    std::swap(x1, x2);
    std::swap(y1, y2);
    std::swap(z1, z2);
    area = -area;
  }
  const double minX = std::min({x0, x1, x2}), maxX = std::max({x0, x1, x2});
  const double minY = std::min({y0, y1, y2}), maxY = std::max({y0, y1, y2});
  // Pixel i has its centre at i + 0.5; only centres inside the bounding box can be covered.
  const int left = std::max(0, int(std::ceil(std::max(minX - 0.5, -1.0))));
  const int right =
      std::min(image.width - 1, int(std::floor(std::min(maxX - 0.5, double(image.width)))));
  const int top = std::max(0, int(std::ceil(std::max(minY - 0.5, -1.0))));
  const int bottom =
      std::min(image.height - 1, int(std::floor(std::min(maxY - 0.5, double(image.height)))));
  if (left > right || top > bottom) return;

  const bool tl0 = IsTopLeft(x1, y1, x2, y2);  // edge opposite vertex 0
  const bool tl1 = IsTopLeft(x2, y2, x0, y0);
  const bool tl2 = IsTopLeft(x0, y0, x1, y1);
  for (int py = top; py <= bottom; ++py) {
    const double cy = py + 0.5;
    for (int px = left; px <= right; ++px) {
      const double cx = px + 0.5;
      const double w0 = Edge(x1, y1, x2, y2, cx, cy);
      const double w1 = Edge(x2, y2, x0, y0, cx, cy);
      const double w2 = Edge(x0, y0, x1, y1, cx, cy);
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      if ((w0 == 0 && !tl0) || (w1 == 0 && !tl1) || (w2 == 0 && !tl2)) continue;
      const double z = (w0 * z0 + w1 * z1 + w2 * z2) / area;
      const size_t at = size_t(py) * size_t(image.width) + size_t(px);
      if (z < image.depth[at]) {
        image.depth[at] = float(z);
        image.pixels[at] = colour;
      }
    }
  }
}

}  // namespace viewer
