// Vertex normals (area-weighted, whole or a range of vertices at a time) and facet normals of the
// written vertices, for the formats that carry normals.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "meshio/mesh_view.h"

namespace meshio {

// Every vertex of the mesh as it is written (TransformedVertex of each, in vertex-array order).
std::vector<Vertex> WrittenVertices(const MeshView& mesh);

// Unit normal per vertex over `positions` (the written vertices): the sum of the vector areas of
// the faces around it (so larger faces weigh more), computed in double. Where those cancel to
// within 1e-5 of their summed sizes (a vertex on the rim of a two-sided sheet), the normal of the
// first face around it that has an area; (0, 0, 1) for a vertex that no such face touches.
std::vector<Vertex> VertexNormals(const MeshView& mesh, std::span<const Vertex> positions);

// One vertex's running sums while its normal is worked out: the summed vector areas of its faces,
// their summed lengths (to tell a cancellation from a small face; float coordinates leave a residue
// of about 1e-7 of the faces' areas where the two sides of a sheet meet) and the first face with an
// area, the fallback direction.
struct NormalSum {
  struct Vec {
    double x, y, z;
  };
  Vec area{0, 0, 0};
  double magnitude = 0;
  Vec first{0, 0, 0};
  double firstLength = 0;
};

// The vertex normals of one mesh's written vertices a range of kRangeVertices vertices at a
// time, each with the bits VertexNormals gives it, so that a writer holds one range and not the
// whole array. Keeps an index of the blocks of faces around each range (or, for faces scattered
// all over the vertex array, every normal at once). Construction throws std::bad_alloc; Normals
// may be called from several threads at once, each with its own scratch. The view must outlive it.
class NormalRanges {
 public:
  static constexpr uint32_t kRangeVertices = 1 << 15;
  static constexpr uint32_t kBlockFaces = 1 << 10;

  explicit NormalRanges(const MeshView& mesh);
  uint64_t Count() const { return ranges_; }
  // The normals of vertices range * kRangeVertices on (kRangeVertices of them, fewer in the last
  // range) into `out`.
  void Normals(uint64_t range, std::vector<NormalSum>& scratch, std::vector<Vertex>& out) const;

 private:
  const MeshView& p_;
  uint64_t ranges_ = 0;
  std::vector<uint64_t>
      starts_;  // per range, where its blocks begin in blocks_; one more at the end
  std::vector<uint32_t> blocks_;  // the blocks of faces that touch each range, in face order
  std::vector<Vertex> all_;       // every normal, when the faces are scattered
};

// Unit normal of the triangle a, b, c (counter-clockwise seen from its front); (0, 0, 0) when it
// has no area.
Vertex TriangleNormal(const Vertex& a, const Vertex& b, const Vertex& c);

}  // namespace meshio
