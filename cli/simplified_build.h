// The options and the report of `tellumorph build --max-error E` and `--max-triangles N`.
#pragma once
#include <cstdint>
#include <string>

#include "cli/simplify.h"

// Parses the value of --max-error: a number with 0 < E < 1. False otherwise.
bool ParseMaxError(const char* text, double* maxError);
// Parses the value of --max-triangles: a whole number from 1 to 2^31 - 1. False otherwise.
bool ParseMaxTriangles(const char* text, uint64_t* maxTriangles);

// The report's second line: "simplified: T triangles, largest error X of the height range at any
// pixel (bound E)", T the surface's own triangles (a solid's walls and bottom not counted).
std::string SimplifiedReport(const SimplifiedMesh& mesh, double maxError);
