// The float range check of a built mesh, and the option a failure is put down to.
#include "cli/float_check.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "parallel/thread_pool.h"

namespace {

bool HasArea(const tsxVertex& a, const tsxVertex& b, const tsxVertex& c) {
  const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
  const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
  const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  if (!std::isfinite(nx) || !std::isfinite(ny) || !std::isfinite(nz)) return false;
  return nx != 0 || ny != 0 || nz != 0;
}

bool IsFinite(const tsxVertex& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The value as the user may have written it: the fewest digits that read back as the same double.
std::string Shortest(double value) {
  char text[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

std::string Line(const char* option, double value, bool tooLarge, const char* what) {
  char line[256];
  std::snprintf(line, sizeof line,
                "tellumorph: %s %s is too %s for this picture: %s in 32-bit floats (take a %s %s)",
                option, Shortest(value).c_str(), tooLarge ? "large" : "small", what,
                tooLarge ? "smaller" : "larger", option);
  return line;
}

}  // namespace

FloatCheck CheckFloats(const modeller::Polyhedron& mesh) {
  std::atomic<uint64_t> notFinite{0}, noArea{0};
  const tsxVertex* v = mesh.vertices.get();
  parallel::ForEachPiece(mesh.vertexCount, 1 << 16, [&](uint64_t begin, uint64_t end) {
    uint64_t bad = 0;
    for (uint64_t i = begin; i < end; ++i) bad += IsFinite(v[i]) ? 0 : 1;
    notFinite += bad;
  });
  parallel::ForEachPiece(mesh.FaceCount(), 1 << 15, [&](uint64_t begin, uint64_t end) {
    uint64_t bad = 0;
    for (uint64_t f = begin; f < end; ++f) {
      const std::span<const uint32_t> face = mesh.Face(uint32_t(f));
      for (size_t i = 1; i + 1 < face.size(); ++i)
        bad += HasArea(v[face[0]], v[face[i]], v[face[i + 1]]) ? 0 : 1;
    }
    noArea += bad;
  });
  return {notFinite.load(), noArea.load()};
}

std::string FloatRefusal(const FloatCheck& check, const BuildOptions& options) {
  if (check.notFinite > 0) {
    // Only a length can carry a coordinate past float's range; the largest one given did.
    const char* option = "--size";
    double value = options.size;
    if (options.height > value) option = "--height", value = options.height;
    if (options.solid > value) option = "--solid", value = options.solid;
    if (value > 0) return Line(option, value, true, "its coordinates do not fit");
    return "tellumorph: the mesh has coordinates that do not fit in 32-bit floats";
  }
  if (check.noArea > 0) {
    // A small size shrinks every triangle; a full relief puts black at the centre; a thin solid
    // flattens the walls where the rim is black.
    const char* what = "some of its triangles have no area";
    if (options.size > 0 && options.size < 1) return Line("--size", options.size, false, what);
    if (options.relief > 0) return Line("--relief", options.relief, true, what);
    if (options.solid > 0) return Line("--solid", options.solid, false, what);
    if (options.size > 0) return Line("--size", options.size, false, what);
    if (options.height > 0) return Line("--height", options.height, false, what);
    return "tellumorph: the mesh has triangles of no area in 32-bit floats";
  }
  return "";
}
