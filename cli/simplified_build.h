// The report of `tellumorph build --max-error E` and `--max-triangles N`.
#pragma once
#include <string>

#include "cli/simplify_grid.h"

// The report's second line: "simplified: T triangles, largest error X of the height range at any
// pixel (bound E)", T the surface's own triangles (a solid's walls and bottom not counted).
std::string SimplifiedReport(const SimplifiedMesh& mesh, double maxError);
