// --solid: a displaced sheet closed into a watertight solid for export (the stand-in host's scene
// is left as it is).
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "modeller/polyhedron.h"

namespace modeller {

// A new polyhedron from `plane`, the stand-in's plane built from a `width` by `rows` picture: its
// faces that face up (after its vertex transform), a wall down from every rim edge and a flat
// bottom at z = reference - base, fanned from its centre. Every edge is shared by exactly two
// faces, all facing out. Vertices: the grid (transform applied, no transform kept), then the rim at
// the bottom, walking round counter-clockwise seen from above from grid position (0, 0), then the
// bottom's centre. With `tessellate` the walls are split into triangles too. Null when the plane
// does not have the layout of that grid, when base is not positive and finite, or when memory runs
// out.
std::unique_ptr<Polyhedron> MakeSolid(const Polyhedron& plane, int32_t width, int32_t rows,
                                      float base, bool tessellate, float reference = 0.0f);

// The same for any one-sided sheet whose faces all face up (after its vertex transform) and whose
// border runs through `rim` (indices of its vertices, once round in either direction): its faces as
// they stand, the walls in triangles, the bottom fanned. Vertices: the sheet's (transform applied),
// then the rim at the bottom in the order the walls take, then the bottom's centre. Null when the
// rim has fewer than three vertices or one out of range, when base is not positive and finite, or
// when memory runs out.
std::unique_ptr<Polyhedron> CloseSheet(const Polyhedron& sheet, std::span<const uint32_t> rim,
                                       float base, float reference = 0.0f);

// A copy of `sheet` without every face that uses a vertex v with leftOut[v] != 0 and without
// every vertex no remaining face uses; the vertices keep their old order, renumbered, and
// (*kept)[i] is the old number of new vertex i. Faces keep their corners' order and their order;
// the vertex transform is copied as it is. Null when no face is left, leftOut is shorter than the
// vertices, or memory runs out.
std::unique_ptr<Polyhedron> LeaveOutVertices(const Polyhedron& sheet,
                                             std::span<const uint8_t> leftOut,
                                             std::vector<uint32_t>* kept);

// The same by faces: without every face f with leftOut[f] != 0 (and one that names a vertex out of
// range), and without the vertices no remaining face uses. Null likewise, or when leftOut is
// shorter than the faces.
std::unique_ptr<Polyhedron> LeaveOutFaces(const Polyhedron& sheet, std::span<const uint8_t> leftOut,
                                          std::vector<uint32_t>* kept);

// Any one-sided sheet whose faces all face up (after its vertex transform), with any number of
// holes, made watertight. Vertices: the sheet's n (transform applied, none kept), then a copy of
// each at z = bottomZ in the same order: vertex n + k lies under sheet vertex k, so the command
// line's texture layout (TextureLayout, whose extra vertex k samples as sheet vertex rim[k]) takes
// rim = 0, 1, .. n - 1 for them; there is no bottom centre. Faces: the sheet's as they stand, then
// each sheet face reversed on the copies (the bottom), then a wall down from every boundary edge
// (one used by a single face), facing out: two triangles each with `tessellate`, else one quad.
// Every edge then belongs to faces in pairs of opposite direction: exactly two faces, but for the
// vertical edge under a vertex the border passes twice (two holes, or a hole and the rim, touching
// at a corner), which has two such pairs, as the solid's two parts touch along it. Null when
// bottomZ is not finite or not below every vertex, a face uses a vertex out of range, or memory
// runs out.
std::unique_ptr<Polyhedron> CloseSurface(const Polyhedron& sheet, float bottomZ, bool tessellate);

}  // namespace modeller
