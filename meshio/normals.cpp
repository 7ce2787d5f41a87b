// What the binary formats share: the written vertices, area-weighted vertex normals (whole, or a
// range of vertices at a time) and facet normals.
#include "meshio/normals.h"

#include <algorithm>
#include <cmath>

#include "meshio/chunking.h"
#include "parallel/thread_pool.h"

namespace meshio {

using parallel::ForEachPiece;
namespace {

using Vec = NormalSum::Vec;

static_assert(NormalRanges::kRangeVertices == chunking::kVertices,
              "a writer's vertex chunk is one range");

Vec Of(const Vertex& v) { return {v.x, v.y, v.z}; }
Vec Minus(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const Vec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Vertex Unit(const Vec& v, double length) {
  return {static_cast<float>(v.x / length), static_cast<float>(v.y / length),
          static_cast<float>(v.z / length)};
}

// Twice the face's vector area: the sum of the cross products of its fan triangles, which for a
// flat polygon is its normal times twice its area, whatever corner the fan starts from.
// `position(i)` is vertex i as written.
template <class Position>
Vec FaceVectorArea(std::span<const uint32_t> face, const Position& position) {
  Vec sum{0, 0, 0};
  if (face.size() < 3) return sum;
  const Vec origin = Of(position(face[0]));
  for (size_t k = 1; k + 1 < face.size(); ++k) {
    const Vec c =
        Cross(Minus(Of(position(face[k])), origin), Minus(Of(position(face[k + 1])), origin));
    sum = {sum.x + c.x, sum.y + c.y, sum.z + c.z};
  }
  return sum;
}

// One face's share of its corner's sums.
void Add(NormalSum& s, const Vec& area, double length) {
  s.area = {s.area.x + area.x, s.area.y + area.y, s.area.z + area.z};
  s.magnitude += length;
  if (s.firstLength == 0) s.first = area, s.firstLength = length;
}

Vertex NormalOf(const NormalSum& s) {
  const double length = Length(s.area);
  if (s.firstLength == 0) return {0.0f, 0.0f, 1.0f};
  if (length > 1e-5 * s.magnitude) return Unit(s.area, length);
  return Unit(s.first, s.firstLength);
}

}  // namespace

std::vector<Vertex> WrittenVertices(const MeshView& p) {
  std::vector<Vertex> out;
  out.reserve(p.VertexCount());
  for (const Vertex& v : p.vertices) out.push_back(TransformedVertex(p, v));
  return out;
}

std::vector<Vertex> VertexNormals(const MeshView& p, std::span<const Vertex> positions) {
  // Per vertex: the summed vector areas, the summed magnitudes (to tell a cancellation from a small
  // face; float coordinates leave a residue of about 1e-7 of the faces' areas where the two sides
  // of a sheet meet) and the first face with an area, as the fallback direction.
  std::vector<NormalSum> sums(p.VertexCount());
  auto position = [&](uint32_t i) { return positions[i]; };
  for (uint32_t f = 0; f < p.FaceCount(); ++f) {
    const auto face = p.Face(f);
    const Vec area = FaceVectorArea(face, position);
    const double length = Length(area);
    if (!(length > 0)) continue;
    for (uint32_t index : face) Add(sums[index], area, length);
  }
  std::vector<Vertex> normals;
  normals.reserve(p.VertexCount());
  for (const NormalSum& s : sums) normals.push_back(NormalOf(s));
  return normals;
}

NormalRanges::NormalRanges(const MeshView& p) : p_(p) {
  const uint32_t faces = p.FaceCount();
  ranges_ = (uint64_t(p.VertexCount()) + kRangeVertices - 1) / kRangeVertices;
  const uint64_t blocks = (uint64_t(faces) + kBlockFaces - 1) / kBlockFaces;
  // Which ranges each block of faces touches, in range order.
  std::vector<std::vector<uint32_t>> touched(blocks);
  ForEachPiece(blocks, 16, [&](uint64_t begin, uint64_t end) {
    std::vector<uint64_t> seen(ranges_, ~uint64_t{0});
    for (uint64_t b = begin; b < end; ++b) {
      const uint32_t last = uint32_t(std::min<uint64_t>(faces, (b + 1) * kBlockFaces));
      const uint32_t* corner = p.faceIndices.data() + p.faceOffsets[b * kBlockFaces];
      const uint32_t* cornersEnd = p.faceIndices.data() + p.faceOffsets[last];
      for (; corner < cornersEnd; ++corner) {
        const uint32_t range = *corner / kRangeVertices;
        if (seen[range] != b) seen[range] = b, touched[b].push_back(range);
      }
      std::sort(touched[b].begin(), touched[b].end());
    }
  });
  uint64_t pairs = 0;
  for (const auto& list : touched) pairs += list.size();
  // Faces that keep to their neighbourhood touch a range or two a block; scattered ones would have
  // every range walk nearly every block, so their normals are worked out whole instead.
  if (pairs > 4 * (blocks + ranges_)) {
    touched.clear();
    all_ = VertexNormals(p, WrittenVertices(p));
    return;
  }
  starts_.assign(ranges_ + 1, 0);
  for (const auto& list : touched) {
    for (uint32_t range : list) ++starts_[range + 1];
  }
  for (uint64_t r = 0; r < ranges_; ++r) starts_[r + 1] += starts_[r];
  blocks_.resize(pairs);
  std::vector<uint64_t> fill(starts_.begin(), starts_.end() - 1);
  for (uint64_t b = 0; b < blocks; ++b) {
    for (uint32_t range : touched[b]) blocks_[fill[range]++] = uint32_t(b);
  }
}

void NormalRanges::Normals(uint64_t range, std::vector<NormalSum>& scratch,
                           std::vector<Vertex>& out) const {
  const uint32_t first = uint32_t(range * kRangeVertices);
  const uint32_t end =
      uint32_t(std::min<uint64_t>(p_.VertexCount(), uint64_t(first) + kRangeVertices));
  out.resize(end - first);
  if (!all_.empty()) {
    std::copy(all_.begin() + first, all_.begin() + end, out.begin());
    return;
  }
  scratch.assign(end - first, NormalSum{});
  auto position = [&](uint32_t i) { return TransformedVertex(p_, p_.vertices[i]); };
  auto inside = [&](uint32_t index) { return index >= first && index < end; };
  // The faces around the range's vertices come in face order, as they do for the whole array, so
  // each vertex adds up the same terms in the same order.
  for (uint64_t k = starts_[range]; k < starts_[range + 1]; ++k) {
    const uint32_t b = blocks_[k];
    const uint32_t last =
        uint32_t(std::min<uint64_t>(p_.FaceCount(), (uint64_t(b) + 1) * kBlockFaces));
    for (uint32_t f = b * kBlockFaces; f < last; ++f) {
      const auto face = p_.Face(f);
      if (std::none_of(face.begin(), face.end(), inside)) continue;
      const Vec area = FaceVectorArea(face, position);
      const double length = Length(area);
      if (!(length > 0)) continue;
      for (uint32_t index : face) {
        if (inside(index)) Add(scratch[index - first], area, length);
      }
    }
  }
  for (uint32_t i = 0; i < end - first; ++i) out[i] = NormalOf(scratch[i]);
}

Vertex TriangleNormal(const Vertex& a, const Vertex& b, const Vertex& c) {
  const Vec n = Cross(Minus(Of(b), Of(a)), Minus(Of(c), Of(a)));
  const double length = Length(n);
  if (!(length > 0)) return {0.0f, 0.0f, 0.0f};
  return Unit(n, length);
}

}  // namespace meshio
