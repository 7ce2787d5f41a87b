// PLY, binary little-endian: every object's vertices (position and normal), then every face as it
// stands, polygons kept. Written in chunks straight from the polyhedra.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "bitmap/little_endian.h"
#include "meshio/chunk_writer.h"
#include "meshio/chunking.h"
#include "meshio/writers.h"
#include "parallel/thread_pool.h"

namespace meshio {

using parallel::ForEachPiece;
using parallel::WorkerCount;
namespace {

constexpr uint32_t kFacesPerChunk = chunking::kPlyFaces;

uint32_t WidestFace(const MeshView& p) {
  const uint32_t* offsets = p.faceOffsets.data();
  std::atomic<uint32_t> widest{0};
  ForEachPiece(p.FaceCount(), kFacesPerChunk, [&](uint64_t begin, uint64_t end) {
    uint32_t most = 0;
    for (uint64_t f = begin; f < end; ++f) most = std::max(most, offsets[f + 1] - offsets[f]);
    uint32_t seen = widest.load();
    while (most > seen && !widest.compare_exchange_weak(seen, most)) {
    }
  });
  return widest.load();
}

// Chunk `range` of the vertex list: position and normal of each vertex of the range.
bool PutVertices(const MeshView& p, const NormalRanges& ranges, uint64_t range, UpAxis up,
                 std::vector<NormalSum>& scratch, std::vector<Vertex>& normals, ChunkBytes& bytes) {
  ranges.Normals(range, scratch, normals);
  const uint32_t first = uint32_t(range * NormalRanges::kRangeVertices);
  bytes.resize(24 * normals.size());
  char* at = bytes.data();
  for (uint32_t i = 0; i < normals.size(); ++i) {
    const Vertex v = ToFileAxes(TransformedVertex(p, p.vertices[first + i]), up);
    const Vertex n = ToFileAxes(normals[i], up);
    at = AppendFloatLE(AppendFloatLE(AppendFloatLE(at, v.x), v.y), v.z);
    at = AppendFloatLE(AppendFloatLE(AppendFloatLE(at, n.x), n.y), n.z);
  }
  return true;
}

// Faces [begin, end) of the face list, their indices numbered on from `base`.
void PutFaces(const MeshView& p, uint32_t begin, uint32_t end, uint32_t base, bool wideCounts,
              ChunkBytes& bytes) {
  const uint32_t* offsets = p.faceOffsets.data();
  const size_t countBytes = wideCounts ? 4 : 1;
  bytes.resize(countBytes * (end - begin) + 4 * size_t(offsets[end] - offsets[begin]));
  char* at = bytes.data();
  for (uint32_t f = begin; f < end; ++f) {
    const auto face = p.Face(f);
    if (wideCounts) {
      at = AppendLE32(at, static_cast<uint32_t>(face.size()));
    } else {
      *at++ = static_cast<char>(face.size());
    }
    for (uint32_t index : face) at = AppendLE32(at, base + index);
  }
}

}  // namespace

bool WritePly(std::FILE* out, std::span<const MeshView> entries, UpAxis up) {
  uint64_t vertices = 0, faces = 0;
  uint32_t widest = 0;
  for (const MeshView& entry : entries) {
    const MeshView& p = entry;
    vertices += p.VertexCount();
    faces += p.FaceCount();
    widest = std::max(widest, WidestFace(p));
  }
  // Indices are uint and the element counts are read as int by most readers.
  constexpr uint64_t kMaxCount = std::numeric_limits<int32_t>::max();
  if (vertices > kMaxCount || faces > kMaxCount) return false;
  // A uchar count is what every reader takes; a cylinder's cap of more than 255 corners needs more.
  const bool wideCounts = widest > 255;

  if (std::fprintf(out,
                   "ply\n"
                   "format binary_little_endian 1.0\n"
                   "comment tellumorph scene: %zu objects\n"
                   "element vertex %llu\n"
                   "property float x\nproperty float y\nproperty float z\n"
                   "property float nx\nproperty float ny\nproperty float nz\n"
                   "element face %llu\n"
                   "property list %s uint vertex_indices\n"
                   "end_header\n",
                   entries.size(), static_cast<unsigned long long>(vertices),
                   static_cast<unsigned long long>(faces), wideCounts ? "uint" : "uchar") < 0) {
    return false;
  }

  for (const MeshView& entry : entries) {
    const MeshView& p = entry;
    const NormalRanges ranges(p);
    std::vector<std::vector<NormalSum>> scratch(WorkerCount());
    std::vector<std::vector<Vertex>> normals(WorkerCount());
    const bool written =
        WriteChunks(out, ranges.Count(), [&](uint64_t range, unsigned worker, ChunkBytes& bytes) {
          return PutVertices(p, ranges, range, up, scratch[worker], normals[worker], bytes);
        });
    if (!written) return false;
  }

  uint32_t base = 0;  // indices run on across objects
  for (const MeshView& entry : entries) {
    const MeshView& p = entry;
    const uint32_t count = p.FaceCount();
    const bool written = WriteChunks(out, (uint64_t(count) + kFacesPerChunk - 1) / kFacesPerChunk,
                                     [&](uint64_t chunk, unsigned, ChunkBytes& bytes) {
                                       const uint32_t begin = uint32_t(chunk * kFacesPerChunk);
                                       PutFaces(p, begin, std::min(count, begin + kFacesPerChunk),
                                                base, wideCounts, bytes);
                                       return true;
                                     });
    if (!written) return false;
    base += p.VertexCount();
  }
  return std::ferror(out) == 0;
}

}  // namespace meshio
