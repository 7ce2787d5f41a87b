// The report line of a simplified build.
#include "cli/simplified_build.h"

#include <cmath>
#include <cstdio>

// Turns a simplified mesh's face count and largest measured error into one line of text, adding
// the bound only when one was given.
std::string SimplifiedReport(const SimplifiedMesh& mesh, double maxError) {
  char bound[64] = "";
  if (maxError > 0) std::snprintf(bound, sizeof bound, " (bound %g)", maxError);
  char line[200];
  // On a cylinder or sphere, a pixel that no triangle's hit lowers keeps its starting INFINITY.
  if (std::isinf(mesh.largestError)) {
    std::snprintf(line, sizeof line,
                  "simplified: %u triangles, and some pixel's ray meets none of them%s",
                  mesh.polyhedron->FaceCount(), bound);
  } else {
    std::snprintf(line, sizeof line,
                  "simplified: %u triangles, largest error %.6g of the height range at any pixel%s",
                  mesh.polyhedron->FaceCount(), mesh.largestError, bound);
  }
  return line;
}
