// Counts and memory of a build, worked out from the picture's size before anything is allocated.
#include "cli/build_size.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "api/primitive.h"
#include "bitmap/mesh_estimate.h"
#include "simplify/simplify.h"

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
  return {counts.vertices,
          counts.faces,
          ToBytes(peak),
          fits,
          ToBytes(written.vertices),
          ToBytes(written.faces),
          ToBytes(written.corners),
          ToBytes(Fanned(written).faces)};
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

namespace {

// The way out of a refusal for the whole mesh: a simplified build needs no full mesh, where the
// simplifier takes the picture at all.
std::string WayOut(int64_t width, int64_t rows, const char* noun) {
  return std::string(simplify::SizeFits(width, rows) ? ": use --max-error, or a smaller "
                                                     : ": use a smaller ") +
         noun;
}

}  // namespace

std::string CheckBuildSize(const BuildShape& shape, const MemoryLimit& limit) {
  const BuildFootprint footprint = EstimateBuild(shape);
  // Counted in unsigned 64 bits: a 2^31 by 2^31 grid's faces pass int64 once tessellated, and the
  // count wraps back to the true one, which is below 2^64 for every size a header can claim.
  const int32_t type = std::clamp(shape.type, 0, kPrimitiveTypeCount - 1);
  const PrimitiveCountsOf<uint64_t> counts =
      CountPrimitiveIn(type, shape.tessellate, uint64_t(std::max<int64_t>(shape.width, 0)),
                       uint64_t(std::max<int64_t>(shape.rows, 0)));
  char what[256];
  std::snprintf(what, sizeof what,
                "tellumorph: a %lld x %lld %s gives a %s of %llu vertices and %llu faces",
                static_cast<long long>(shape.width), static_cast<long long>(shape.rows), shape.noun,
                PrimitiveName(type), static_cast<unsigned long long>(counts.vertices),
                static_cast<unsigned long long>(counts.faces));
  if (!footprint.fitsHost) {
    return std::string(what) + ", more than the host can number (2147483647 at most)" +
           WayOut(shape.width, shape.rows, shape.noun);
  }
  if (limit.known && footprint.peakBytes > limit.bytes) {
    return std::string(what) + ", which needs " + FormatBytes(footprint.peakBytes) + "; " +
           FormatBytes(limit.bytes) + " " + limit.what +
           WayOut(shape.width, shape.rows, shape.noun);
  }
  return "";
}

std::string CheckSimplifiedSize(int64_t width, int64_t rows, const char* noun) {
  if (simplify::SizeFits(width, rows)) return "";
  // The largest square the simplifier takes, for the message.
  int64_t side = 3;
  while (simplify::SizeFits(side + 1, side + 1)) ++side;
  char line[256];
  std::snprintf(line, sizeof line,
                "tellumorph: a %lld x %lld %s is too large to simplify (at most about %lld x "
                "%lld pixels): use a smaller %s",
                static_cast<long long>(width), static_cast<long long>(rows), noun,
                static_cast<long long>(side), static_cast<long long>(side), noun);
  return line;
}

std::string CheckGlbSize(const std::string& output, uint64_t vertices, uint64_t faces,
                         uint64_t corners, uint64_t triangles, bool uvs) {
  if (FormatOfPath(output) != MeshFormat::kGlb) return "";
  const uint64_t needs =
      ExpectedFileBytes(MeshFormat::kGlb, vertices, faces, corners, triangles, uvs);
  // The container's lengths are 32-bit; its writer keeps some room for the JSON and the headers.
  constexpr uint64_t kMostBytes = (uint64_t(1) << 32) - (uint64_t(64) << 20);
  if (needs <= kMostBytes) return "";
  return "tellumorph: cannot write " + output + ": .glb holds at most 4 GiB; this mesh needs " +
         FormatBytes(needs) + ": write .ply, or use --max-error";
}

std::string CheckDecodedBlock(bool decoded, int64_t width, int64_t rows) {
  // The block of a decoded picture is laid out as the extension's reader lays a BMP's, padded rows
  // and all, and that reader's block stays under 2 GiB.
  const double block = double((3 * width + 3) / 4 * 4) * double(rows);
  if (!decoded || block < double(kLargestPictureBlock)) return "";
  char line[256];
  std::snprintf(line, sizeof line,
                "tellumorph: a %lld x %lld picture takes %s of pixels; a picture's pixels must fit "
                "in 2 GiB: use a smaller picture",
                static_cast<long long>(width), static_cast<long long>(rows),
                FormatBytes(ToBytes(block)).c_str());
  return line;
}
