// Vertex and face counts of each primitive for a grid, and the text of the count field.
#include "bitmap/mesh_estimate.h"

#include <cinttypes>
#include <cstdio>

#include "api/primitive.h"

MeshCounts MeshEstimate(int32_t type, int32_t tessellate, int64_t width, int64_t rows) {
  const PrimitiveCounts counts = CountPrimitive(type, tessellate, width, rows);
  return {counts.vertices, counts.faces};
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
