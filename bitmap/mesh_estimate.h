// Vertex and face counts of each primitive for a grid, and the count field's text.
#pragma once
#include <cstddef>
#include <cstdint>

struct MeshCounts {
  int64_t vertices;
  int64_t faces;
};

// type: a PrimitiveType (api/primitive.h). Computed in 64 bits: very large grids show true numbers.
MeshCounts MeshEstimate(int32_t type, int32_t tessellate, int64_t width, int64_t rows);

// "verts:V    faces:F" for the grid, or with 0 and 0 when width and rows are both 0.
// Returns the length written (cut to size, always NUL-terminated when size > 0).
size_t FormatCountText(char* out, size_t size, int32_t type, int32_t tessellate, int32_t width,
                       int32_t rows);
