// Whether a mesh survives being written in 32-bit floats: every coordinate finite and every
// triangle a reader makes of its faces with an area above zero.
#pragma once
#include <cstdint>
#include <string>

#include "cli/build_options.h"
#include "modeller/polyhedron.h"

struct FloatCheck {
  uint64_t notFinite = 0;  // vertices with a coordinate that is inf or NaN
  uint64_t noArea = 0;     // fan triangles whose cross product is 0 (or not finite) in float
};

// Walks the vertices and, for every face of k corners, the k - 2 triangles of its fan from corner
// 0, as the triangle writers cut it; the cross product of two edges is taken in float, as a reader
// computing a normal would take it.
FloatCheck CheckFloats(const modeller::Polyhedron& mesh);

// "" when the check found nothing; otherwise the line that refuses the build, naming the option
// that took the mesh out of float's range, e.g. "tellumorph: --size 1e-30 is too small for this
// picture: its triangles have no area in 32-bit floats (take a larger --size)".
std::string FloatRefusal(const FloatCheck& check, const BuildOptions& options);
