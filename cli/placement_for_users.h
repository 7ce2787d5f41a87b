// Where the command-line tool puts a mesh for mesh users: lengths in final units, the plane as one
// sheet facing up with the picture the right way round, the cylinder in the picture's proportions.
// --extension-mesh keeps the extension's own placement instead (reshape.h).
#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "builders/height_law.h"
#include "modeller/polyhedron.h"

// Factors on a built mesh's coordinates.
struct UserPlacement {
  double xy = 1.0;      // on x and y
  double z = 1.0;       // on z
  double yOverX = 1.0;  // y's factor is xy * yOverX: a raster's pixels need not be square
};

// The factors for a `width` by `rows` picture built as law.type under `law`, with --size `size`
// (0: none):
// - plane: its longer side (2 units as built) becomes `size`; z follows only without --height,
//   which keeps white half the longer side above black; with --height the law's heights are final.
// - cylinder: the outer diameter (twice the white radius) becomes `size`, and z is stretched so
//   that the rows lie as far apart as the columns round the outer surface: pixels square, the
//   height (rows - 1) / width of the outer circumference.
// - sphere: the outer diameter becomes `size`.
UserPlacement UserPlacementFor(PrimitiveType type, int32_t width, int32_t rows,
                               const HeightLaw& law, double size);

// An elevation raster's plane at ground scale (--true-scale): neighbouring pixel centres
// `spacingX` apart along a row and `spacingY` down a column, the heights as the law gives them
// (the raster's values times the exaggeration); with --size `size` (0: none) everything, the
// heights too, is scaled alike so that the longer ground side becomes `size`.
UserPlacement TrueScalePlacement(int32_t width, int32_t rows, double spacingX, double spacingY,
                                 double size);

// Every vertex scaled by the factors, each coordinate rounded once to float. False, touching
// nothing, when a scaled coordinate would not be a finite float.
bool PlaceVertices(std::span<tsxVertex> vertices, const UserPlacement& place);

// The one sheet of a built plane of a `width` by `rows` grid (its two-sided layout, vertex c * rows
// + n at grid position (c, n), the twins after): the grid's vertices as they stand and the faces
// that face up, in their order, with no vertex transform, so that column 0 lies at -x and the
// picture's top row at +y. Null when the plane does not have that layout or memory runs out.
std::unique_ptr<modeller::Polyhedron> PlaneSheet(const modeller::Polyhedron& plane, int32_t width,
                                                 int32_t rows);

// Takes the extension's half turn about z off a mesh made from its plane: one that carries it as
// its vertex transform (the simplifier's plane) drops it; one that has it applied to its vertices
// (MakeSolid's closed copy) gets x and y negated, which is exact.
void TurnBack(modeller::Polyhedron* mesh);
