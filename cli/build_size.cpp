// Counts and memory of a build, worked out from the picture's size before anything is allocated.
#include "cli/build_size.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "api/primitive.h"
#include "bitmap/mesh_estimate.h"

namespace {

constexpr double kMaxNumber = std::numeric_limits<int32_t>::max();  // vertex and face numbers
constexpr double kMaxCorners = std::numeric_limits<uint32_t>::max();

// Sizes in double: a picture of 2^31 by 2^31 pixels overflows 64-bit byte counts, and an estimate
// needs no more than 53 bits.
struct Mesh {
  double vertices = 0, faces = 0, corners = 0;
};

// The stand-in's storage of a mesh's faces: every corner's index, and one offset per face and one
// more.
double FaceBytes(const Mesh& m) { return 4 * m.corners + 4 * (m.faces + 1); }

// Faces and corners after fanning every face: a k-gon gives k - 2 triangles.
Mesh Fanned(const Mesh& m) {
  return {m.vertices, m.corners - 2 * m.faces, 3 * (m.corners - 2 * m.faces)};
}

// The primitive as the stand-in creates it (before tessellation).
Mesh Created(int32_t type, double w, double h) {
  const PrimitiveCountsOf<double> c = CountPrimitiveIn(type, 0, w, h);
  return {c.vertices, c.faces, c.corners};
}

// The closed plane of --solid: the grid on top, the rim's walls and a bottom fanned from its
// centre.
Mesh Solid(double w, double h, bool tessellate) {
  const double rim = 2 * (w - 1) + 2 * (h - 1);
  const double cells = (w - 1) * (h - 1);
  Mesh m;
  m.vertices = w * h + rim + 1;
  m.faces = (tessellate ? 2 * cells : cells) + (tessellate ? 2 * rim : rim) + rim;
  m.corners = (tessellate ? 6 * cells : 4 * cells) + (tessellate ? 6 * rim : 4 * rim) + 3 * rim;
  return m;
}

bool Fits(const Mesh& m) {
  return m.vertices <= kMaxNumber && m.faces <= kMaxNumber && m.corners <= kMaxCorners;
}

uint64_t ToBytes(double bytes) {
  constexpr double kMax = 18446744073709549568.0;  // the largest double below 2^64
  return bytes >= kMax ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(bytes);
}

}  // namespace

BuildFootprint EstimateBuild(const BuildShape& shape) {
  const double w = double(shape.width), h = double(shape.rows);
  const MeshCounts counts = MeshEstimate(shape.type, shape.tessellate, shape.width, shape.rows);

  const double block = std::max(h * (3 * w + double(shape.width % 4)), double(shape.declaredBlock));
  // A decoder's buffers while it decodes: a 16-bit PNG's RGBA samples (8 bytes a pixel) are the
  // most.
  const double loading = block + (shape.decoded ? 3 * 4 * w * h : 0);

  const Mesh created = Created(shape.type, w, h);
  const Mesh built = shape.tessellate ? Fanned(created) : created;
  const double vertexBytes = 12 * created.vertices;
  double peak = std::max(loading, block + vertexBytes + FaceBytes(created));
  if (shape.tessellate)
    peak = std::max(peak, block + vertexBytes + FaceBytes(created) + FaceBytes(built));
  double scene = block + vertexBytes + FaceBytes(built);

  bool fits = Fits(created) && Fits(built);
  Mesh written = built;
  if (shape.solid) {
    const Mesh quads = Solid(w, h, false);
    written = Solid(w, h, shape.tessellate != 0);
    fits = fits && Fits(quads) && Fits(written);
    const double solidBytes =
        12 * written.vertices + FaceBytes(quads) + (shape.tessellate ? FaceBytes(written) : 0);
    peak = std::max(peak, scene + solidBytes);
    scene += 12 * written.vertices + FaceBytes(written);
  }
  if (shape.oneSheet && !shape.solid && shape.type == kPlane) {
    // The grid's vertices and the faces that face up, half of the built ones.
    const Mesh sheet = {w * h, built.faces / 2, built.corners / 2};
    written = sheet;
    scene += 12 * sheet.vertices + FaceBytes(sheet);
    peak = std::max(peak, scene);
  }
  peak = std::max(
      peak, scene + double(meshio::ExportWorkingBytes(shape.format, uint64_t(written.faces))));
  return {counts.vertices, counts.faces, ToBytes(peak), fits};
}

std::string FormatBytes(uint64_t bytes) {
  char text[64];
  const double b = double(bytes);
  if (bytes < (uint64_t(1) << 20)) {
    std::snprintf(text, sizeof text, "%llu KiB",
                  static_cast<unsigned long long>((bytes + 1023) / 1024));
  } else if (bytes < (uint64_t(1) << 30)) {
    std::snprintf(text, sizeof text, "%.1f MiB", b / (1 << 20));
  } else {
    std::snprintf(text, sizeof text, "%.1f GiB", b / (1 << 30));
  }
  return text;
}

std::string CheckBuildSize(const BuildShape& shape, const MemoryLimit& limit) {
  const BuildFootprint footprint = EstimateBuild(shape);
  char what[256];
  std::snprintf(what, sizeof what,
                "tellumorph: a %lld x %lld picture gives a %s of %lld vertices and %lld faces",
                static_cast<long long>(shape.width), static_cast<long long>(shape.rows),
                PrimitiveName(std::clamp(shape.type, 0, kPrimitiveTypeCount - 1)),
                static_cast<long long>(footprint.vertices),
                static_cast<long long>(footprint.faces));
  if (!footprint.fitsHost) {
    return std::string(what) + ", more than the host can number (2147483647 at most)";
  }
  if (limit.known && footprint.peakBytes > limit.bytes) {
    return std::string(what) + ", which needs " + FormatBytes(footprint.peakBytes) + "; " +
           FormatBytes(limit.bytes) + " " + limit.what;
  }
  return "";
}
