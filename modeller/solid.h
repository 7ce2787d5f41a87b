// --solid: a displaced sheet closed into a watertight solid for export (the stand-in host's scene
// is left as it is).
#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "modeller/polyhedron.h"

namespace modeller {

// A new polyhedron from `plane`, the stand-in's plane built from a `width` by `rows` picture: its
// faces that face up (after its vertex transform), a wall down from every rim edge and a flat
// bottom at z = -base, fanned from its centre. Every edge is shared by exactly two faces, all
// facing out. Vertices: the grid (transform applied, no transform kept), then the rim at the
// bottom, walking round counter-clockwise seen from above from grid position (0, 0), then the
// bottom's centre. With `tessellate` the walls are split into triangles too. Null when the plane
// does not have the layout of that grid, when base is not positive and finite, or when memory runs
// out.
std::unique_ptr<Polyhedron> MakeSolid(const Polyhedron& plane, int32_t width, int32_t rows,
                                      float base, bool tessellate);

// The same for any one-sided sheet whose faces all face up (after its vertex transform) and whose
// border runs through `rim` (indices of its vertices, once round in either direction): its faces as
// they stand, the walls in triangles, the bottom fanned. Vertices: the sheet's (transform applied),
// then the rim at the bottom in the order the walls take, then the bottom's centre. Null when the
// rim has fewer than three vertices or one out of range, when base is not positive and finite, or
// when memory runs out.
std::unique_ptr<Polyhedron> CloseSheet(const Polyhedron& sheet, std::span<const uint32_t> rim,
                                       float base);

}  // namespace modeller
