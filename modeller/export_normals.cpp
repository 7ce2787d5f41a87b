// What the binary formats share: the written vertices, area-weighted vertex normals, facet normals
// and the fan triangle count.
#include <cmath>

#include "modeller/mesh_export.h"
#include "modeller/polyhedron.h"

namespace modeller {
namespace {

struct Vec {
  double x, y, z;
};

Vec Of(const tsxVertex& v) { return {v.x, v.y, v.z}; }
Vec Minus(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const Vec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

tsxVertex Unit(const Vec& v, double length) {
  return {static_cast<float>(v.x / length), static_cast<float>(v.y / length),
          static_cast<float>(v.z / length)};
}

// Twice the face's vector area: the sum of the cross products of its fan triangles, which for a
// flat polygon is its normal times twice its area, whatever corner the fan starts from.
Vec FaceVectorArea(std::span<const uint32_t> face, std::span<const tsxVertex> positions) {
  Vec sum{0, 0, 0};
  if (face.size() < 3) return sum;
  const Vec origin = Of(positions[face[0]]);
  for (size_t k = 1; k + 1 < face.size(); ++k) {
    const Vec c = Cross(Minus(Of(positions[face[k]]), origin), Minus(Of(positions[face[k + 1]]), origin));
    sum = {sum.x + c.x, sum.y + c.y, sum.z + c.z};
  }
  return sum;
}

}  // namespace

std::vector<tsxVertex> WrittenVertices(const Polyhedron& p) {
  std::vector<tsxVertex> out;
  out.reserve(p.vertexCount);
  for (const tsxVertex& v : p.Vertices()) out.push_back(TransformedVertex(p, v));
  return out;
}

std::vector<tsxVertex> VertexNormals(const Polyhedron& p, std::span<const tsxVertex> positions) {
  // Per vertex: the summed vector areas, the summed magnitudes (to tell a cancellation from a small
  // face; float coordinates leave a residue of about 1e-7 of the faces' areas where the two sides
  // of a sheet meet) and the first face with an area, as the fallback direction.
  struct Sum {
    Vec area{0, 0, 0};
    double magnitude = 0;
    Vec first{0, 0, 0};
    double firstLength = 0;
  };
  std::vector<Sum> sums(p.vertexCount);
  for (uint32_t f = 0; f < p.FaceCount(); ++f) {
    const auto face = p.Face(f);
    const Vec area = FaceVectorArea(face, positions);
    const double length = Length(area);
    if (!(length > 0)) continue;
    for (uint32_t index : face) {
      Sum& s = sums[index];
      s.area = {s.area.x + area.x, s.area.y + area.y, s.area.z + area.z};
      s.magnitude += length;
      if (s.firstLength == 0) s.first = area, s.firstLength = length;
    }
  }
  std::vector<tsxVertex> normals;
  normals.reserve(p.vertexCount);
  for (const Sum& s : sums) {
    const double length = Length(s.area);
    if (s.firstLength == 0) {
      normals.push_back({0.0f, 0.0f, 1.0f});
    } else if (length > 1e-5 * s.magnitude) {
      normals.push_back(Unit(s.area, length));
    } else {
      normals.push_back(Unit(s.first, s.firstLength));
    }
  }
  return normals;
}

tsxVertex TriangleNormal(const tsxVertex& a, const tsxVertex& b, const tsxVertex& c) {
  const Vec n = Cross(Minus(Of(b), Of(a)), Minus(Of(c), Of(a)));
  const double length = Length(n);
  if (!(length > 0)) return {0.0f, 0.0f, 0.0f};
  return Unit(n, length);
}

uint64_t FanTriangleCount(const Polyhedron& p) {
  uint64_t triangles = 0;
  for (uint32_t f = 0; f < p.FaceCount(); ++f) {
    const uint32_t corners = p.faceOffsets[f + 1] - p.faceOffsets[f];
    if (corners >= 3) triangles += corners - 2;
  }
  return triangles;
}

}  // namespace modeller
