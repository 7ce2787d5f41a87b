// A vertex as the file holds it, its texture coordinates in each convention, and the fan triangle
// count of a view.
#include "meshio/mesh_view.h"

#include <vector>

namespace meshio {

// Converts positions and texture coordinates from the mesh's conventions to those of the file,
// keeping no state between calls. A position goes through TransformedVertex first and ToFileAxes
// second. Both texture directions share Uvs, and triangle counts come from the face offsets alone.
Vertex ToFileAxes(const Vertex& v, UpAxis up) {
  if (up != UpAxis::kY) return v;
  return {v.x, v.z, 0.0f - v.y};  // 0 - 0 is +0, where -v.y would write "-0"
}

Vertex TransformedVertex(const MeshView& p, const Vertex& v) {
  if (!p.hasTransform) return v;
  const auto& m = p.transform;
  const double x = v.x, y = v.y, z = v.z;
  return {static_cast<float>(m[0] * x + m[1] * y + m[2] * z + m[3]),
          static_cast<float>(m[4] * x + m[5] * y + m[6] * z + m[7]),
          static_cast<float>(m[8] * x + m[9] * y + m[10] * z + m[11])};
}

namespace {

void Uvs(const MeshView& p, uint32_t first, std::span<Uv> out, bool upward) {
  std::vector<TexturePoint> points(out.size());
  p.uvs(first, points);
  for (size_t i = 0; i < out.size(); ++i) {
    // Flipped in double, before the rounding to float: fromTop 0.25 gives 0.75 upward and 0.25
    // downward.
    const double v = upward ? 1.0 - points[i].fromTop : points[i].fromTop;
    out[i] = {static_cast<float>(points[i].u), static_cast<float>(v) + 0.0f};  // never -0
  }
}

}  // namespace

void UvsUpward(const MeshView& p, uint32_t first, std::span<Uv> out) { Uvs(p, first, out, true); }
void UvsDownward(const MeshView& p, uint32_t first, std::span<Uv> out) {
  Uvs(p, first, out, false);
}

uint64_t FanTriangleCount(const MeshView& p, uint32_t begin, uint32_t end) {
  uint64_t triangles = 0;
  for (uint32_t f = begin; f < end; ++f) {
    const uint32_t corners = p.faceOffsets[f + 1] - p.faceOffsets[f];
    // The test keeps the unsigned subtraction from wrapping, since one corner would add
    // 4294967295. Faces of 5, 2 and 4 corners add 3 + 0 + 2 = 5.
    if (corners >= 3) triangles += corners - 2;
  }
  return triangles;
}

uint64_t FanTriangleCount(const MeshView& p) { return FanTriangleCount(p, 0, p.FaceCount()); }

}  // namespace meshio
