// The options and the report line of a simplified build.
#include "cli/simplified_build.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

bool ParseMaxError(const char* text, double* maxError) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !(value > 0) || !(value < 1)) return false;
  *maxError = value;
  return true;
}

bool ParseMaxTriangles(const char* text, uint64_t* maxTriangles) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0' || errno != 0 || value < 1 || value > 2147483647ull) return false;
  *maxTriangles = value;
  return true;
}

std::string SimplifiedReport(const SimplifiedMesh& mesh, double maxError) {
  char bound[64] = "";
  if (maxError > 0) std::snprintf(bound, sizeof bound, " (bound %g)", maxError);
  char line[200];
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
