// Vertex and face counts of each primitive for a grid, and the text of the count field.
#include "bitmap/mesh_estimate.h"

#include <cinttypes>
#include <cstdio>

MeshCounts MeshEstimate(int32_t type, int32_t tessellate, int64_t width, int64_t rows) {
  const int64_t w = width;
  const int64_t h = rows;
  switch (type) {
    case 0:  // plane: the grid plus the interior twins of the two-sided sheet
      return {w * h + (w - 2) * (h - 2), (tessellate ? 4 : 2) * (w - 1) * (h - 1)};
    case 1:  // cylinder: H rings of W, side quads and two caps
      return {w * h, tessellate ? 2 * w * h - 4 : w * (h - 1) + 2};
    case 2:  // sphere: two poles and H rings of W
      return {w * h + 2, tessellate ? 2 * w * h : w * (h + 1)};
    default:
      return {0, 0};
  }
}

size_t FormatCountText(char* out, size_t size, int32_t type, int32_t tessellate, int32_t width,
                       int32_t rows) {
  if (!out || size == 0) return 0;
  // No bitmap: zeros whatever the type, not the formulas' values (the sphere's would give 2).
  MeshCounts counts = {0, 0};
  if (!(width == 0 && rows == 0)) counts = MeshEstimate(type, tessellate, width, rows);
  int n = std::snprintf(out, size, "verts:%" PRId64 "    faces:%" PRId64, counts.vertices,
                        counts.faces);
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  return size_t(n) < size ? size_t(n) : size - 1;
}
