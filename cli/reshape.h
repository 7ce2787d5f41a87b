// What --height, --relief, --invert, --size and 16-bit pictures do to a mesh the extension's build
// made: its vertex array moved in place, after the build and before any solid or export.
#pragma once
#include <cstdint>
#include <span>

#include "bitmap/pixel_grid.h"
#include "builders/height_law.h"
#include "modeller/polyhedron.h"

// Sets every displaced vertex of `vertices` (the vertex array of the primitive of law.type built
// from `grid`, in the builders' layout) from its pixel's brightness under `law`: the plane's z
// (grid and interior twins), the cylinder's ring radius keeping each vertex's direction from the
// axis, the sphere's radius along each vertex's ray from the centre, then the poles' z as the
// extension sets them (the mean z of ring 0 and of ring H - 2). The brightness comes from
// `samples16` (blue, green, red per pixel, (row * width + column) * 3 in the grid's row order) when
// it is not empty, from `values` (an elevation raster's, one per pixel at row * width + column in
// the grid's row order; a hole, NaN, gives z = 0, for the vertex is left out afterwards) when that
// is not empty, else from the grid; with `invert` it is 765 - s. False, touching nothing, when the
// array does not have the vertex count of that type for the grid, or the samples are not 3 per
// pixel, or the values not one.
bool ApplyHeightLaw(std::span<tsxVertex> vertices, const PixelGrid& grid,
                    std::span<const uint16_t> samples16, const HeightLaw& law, bool invert,
                    std::span<const float> values = {});

// Scales every vertex of `vertices`, the array of `polyhedron`, by one factor so that the longer of
// the written mesh's x and y extents (its vertex transform applied, which for the builders' meshes
// has no translation) is `size`, and sets *factor (when given) to that factor. False, touching
// nothing, when the mesh has no horizontal extent or the scaled mesh would not be finite.
bool ScaleToSize(const modeller::Polyhedron& polyhedron, std::span<tsxVertex> vertices, double size,
                 double* factor = nullptr);
