// Where each written vertex samples the picture: its pixel's centre, found from the vertex's grid
// position in the full build's vertex array, so that it holds whatever moves the positions later.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "meshio/mesh_view.h"

// The full build's vertex `index` of a `width` by `rows` picture's `type`: its pixel's centre,
// ((column + 0.5) / width, (row from the top + 0.5) / rows). The plane: vertex c * rows + n is
// column c of mesh row n (row 0 the picture's bottom), the interior twins after the grid; the
// cylinder n * width + c, n likewise; the sphere its two poles (the top edge's middle, then the
// bottom edge's) and 2 + n * width + c, n from the top.
meshio::TexturePoint FullVertexPoint(int32_t type, int32_t width, int32_t rows, uint32_t index);

// The plane's rim as --solid walks it (modeller::MakeSolid): from grid position (0, 0) along row 0,
// up the last column, back along the last row and down column 0; grid indices c * rows + n.
std::vector<uint32_t> PlaneRim(uint32_t width, uint32_t rows);

// What a written mesh's vertex samples. Its first `sheetVertices` vertices are full-build vertices:
// `fullIndex[i]` (or i itself when fullIndex is empty). A closed solid's further vertices are the
// rim at the bottom, `rim[k]` giving the sheet vertex above each (which it samples too), then the
// bottom's centre, which samples the picture's centre.
struct TextureLayout {
  int32_t type = 0;
  int32_t width = 0, rows = 0;
  std::span<const uint32_t> fullIndex;
  uint32_t sheetVertices = 0;
  std::span<const uint32_t> rim;
};

meshio::TexturePoint PointOf(const TextureLayout& layout, uint32_t vertex);

// The view's callback over the layout, which the caller keeps alive (its spans too).
meshio::TexturePoints TexturePointsOf(const TextureLayout* layout);
