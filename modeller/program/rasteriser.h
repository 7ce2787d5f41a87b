// Software rasteriser of the host program's main view: flat triangles into a colour buffer with a
// z-buffer. Pure C++, so the drawing is tested natively and shown through a DIB section on Windows.
#pragma once
#include <cstdint>
#include <vector>

namespace viewer {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

// A 32-bit colour buffer (0x00RRGGBB, rows top down, as a top-down 32-bit DIB wants them) and
// its depth buffer; smaller depth is nearer.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  std::vector<float> depth;
};

void ResizeImage(Image& image, int width, int height);
// Fills every pixel with `colour` and resets the depth to "infinitely far".
void ClearImage(Image& image, uint32_t colour);

// Fills the screen-space triangle a, b, c (x, y in pixels, y down; z the depth, interpolated
// linearly across the triangle). A pixel is covered when its centre lies inside; centres exactly
// on an edge belong to the triangle only on a top or left edge, so triangles sharing an edge never
// both cover a pixel and leave no gap between them. Either winding is drawn. A covered pixel is
// written only where the triangle is nearer than what the depth buffer holds.
void FillTriangle(Image& image, const Vec3& a, const Vec3& b, const Vec3& c, uint32_t colour);

}  // namespace viewer
