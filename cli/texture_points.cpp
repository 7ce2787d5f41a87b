// Texture points from grid positions.
#include "cli/texture_points.h"

#include "api/primitive.h"

// Turns a written vertex number into the picture point it samples. PointOf sorts the number into
// sheet, bottom rim or centre, SheetPoint translates sheet vertices to full-build indices, and
// FullVertexPoint undoes that build's numbering by division and remainder. TexturePointsOf wraps
// this for callers that fill runs of points.
meshio::TexturePoint FullVertexPoint(int32_t type, int32_t width, int32_t rows, uint32_t index) {
  const uint32_t w = uint32_t(width), h = uint32_t(rows);
  uint32_t column = 0, fromTop = 0;
  switch (type) {
    case kPlane: {
      uint32_t n = 0;
      if (index < w * h) {
        column = index / h, n = index % h;
      } else {
        // Twins exist for interior positions only, h - 2 per column: in a 4 by 4 grid, index 17 is
        // twin 1, so column 1, n 2.
        const uint32_t twin = index - w * h;
        column = 1 + twin / (h - 2), n = 1 + twin % (h - 2);
      }
      fromTop = h - 1 - n;
      break;
    }
    case kCylinder:
      column = index % w, fromTop = h - 1 - index / w;
      break;
    default:
      // The poles have no pixel: they sit on the picture's top and bottom edges.
      if (index < 2) return {0.5, index == 0 ? 0.0 : 1.0};
      column = (index - 2) % w, fromTop = (index - 2) / w;
      break;
  }
  return {(column + 0.5) / width, (fromTop + 0.5) / rows};
}

std::vector<uint32_t> PlaneRim(uint32_t w, uint32_t h) {
  std::vector<uint32_t> rim;
  rim.reserve(2 * size_t(w - 1) + 2 * size_t(h - 1));
  for (uint32_t c = 0; c < w; ++c) rim.push_back(c * h);
  for (uint32_t n = 1; n < h; ++n) rim.push_back((w - 1) * h + n);
  // The test runs before the decrement, so this starts at column w - 2 and does not repeat the
  // corner.
  for (uint32_t c = w - 1; c-- > 0;) rim.push_back(c * h + h - 1);
  // Stops at n = 1, as (0, 0) opened the rim: 3 by 3 gives 8 entries.
  for (uint32_t n = h - 1; n-- > 1;) rim.push_back(n);
  return rim;
}

namespace {

meshio::TexturePoint SheetPoint(const TextureLayout& l, uint32_t vertex) {
  const uint32_t full = l.fullIndex.empty() ? vertex : l.fullIndex[vertex];
  return FullVertexPoint(l.type, l.width, l.rows, full);
}

}  // namespace

meshio::TexturePoint PointOf(const TextureLayout& l, uint32_t vertex) {
  if (vertex < l.sheetVertices) return SheetPoint(l, vertex);
  const uint32_t k = vertex - l.sheetVertices;
  if (k < l.rim.size()) return SheetPoint(l, l.rim[k]);
  return {0.5, 0.5};
}

meshio::TexturePoints TexturePointsOf(const TextureLayout* layout) {
  return [layout](uint32_t first, std::span<meshio::TexturePoint> out) {
    for (size_t i = 0; i < out.size(); ++i) out[i] = PointOf(*layout, first + uint32_t(i));
  };
}
