// PLY, binary little-endian: every object's vertices (position, normal, texture coordinates), then
// every face as it stands, polygons kept but those too wide for a uchar count, which are fanned.
// Written in chunks straight from the polyhedra.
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

// The face records a face becomes: itself, or its fan of triangles when its count would not fit a
// uchar.
constexpr uint32_t kWidestRecord = 255;
uint64_t RecordsOf(uint32_t corners) { return corners > kWidestRecord ? corners - 2 : 1; }

// The face records of the whole mesh.
uint64_t FaceRecords(const MeshView& p) {
  const uint32_t* offsets = p.faceOffsets.data();
  std::atomic<uint64_t> records{0};
  ForEachPiece(p.FaceCount(), kFacesPerChunk, [&](uint64_t begin, uint64_t end) {
    uint64_t sum = 0;
    for (uint64_t f = begin; f < end; ++f) sum += RecordsOf(offsets[f + 1] - offsets[f]);
    records += sum;
  });
  return records.load();
}

// Chunk `range` of the vertex list: position and normal of each vertex of the range, and with
// `uvs` its texture coordinates (v up from the picture's bottom; 0 0 where the mesh has none).
bool PutVertices(const MeshView& p, const NormalRanges& ranges, uint64_t range, UpAxis up, bool uvs,
                 std::vector<NormalSum>& scratch, std::vector<Vertex>& normals, ChunkBytes& bytes) {
  ranges.Normals(range, scratch, normals);
  const uint32_t first = uint32_t(range * NormalRanges::kRangeVertices);
  std::vector<Uv> texture(uvs ? normals.size() : 0, Uv{0.0f, 0.0f});
  if (uvs && p.HasUvs()) UvsUpward(p, first, texture);
  bytes.resize((uvs ? 32 : 24) * normals.size());
  char* at = bytes.data();
  for (uint32_t i = 0; i < normals.size(); ++i) {
    const Vertex v = ToFileAxes(TransformedVertex(p, p.vertices[first + i]), up);
    const Vertex n = ToFileAxes(normals[i], up);
    at = AppendFloatLE(AppendFloatLE(AppendFloatLE(at, v.x), v.y), v.z);
    at = AppendFloatLE(AppendFloatLE(AppendFloatLE(at, n.x), n.y), n.z);
    if (uvs) at = AppendFloatLE(AppendFloatLE(at, texture[i].u), texture[i].v);
  }
  return true;
}

// Faces [begin, end) of the face list, their indices numbered on from `base`: a uchar count and
// the indices, or for a face too wide for its count, its fan of triangles.
void PutFaces(const MeshView& p, uint32_t begin, uint32_t end, uint32_t base, ChunkBytes& bytes) {
  size_t size = 0;
  for (uint32_t f = begin; f < end; ++f) {
    const uint32_t corners = p.faceOffsets[f + 1] - p.faceOffsets[f];
    size += corners > kWidestRecord ? 13 * size_t(corners - 2) : 1 + 4 * size_t(corners);
  }
  bytes.resize(size);
  char* at = bytes.data();
  for (uint32_t f = begin; f < end; ++f) {
    const auto face = p.Face(f);
    if (face.size() > kWidestRecord) {
      for (size_t k = 1; k + 1 < face.size(); ++k) {
        *at++ = 3;
        at = AppendLE32(AppendLE32(AppendLE32(at, base + face[0]), base + face[k]),
                        base + face[k + 1]);
      }
      continue;
    }
    *at++ = static_cast<char>(face.size());
    for (uint32_t index : face) at = AppendLE32(at, base + index);
  }
}

}  // namespace

bool WritePly(std::FILE* out, std::span<const MeshView> entries, UpAxis up) {
  uint64_t vertices = 0, faces = 0;
  bool uvs = false;
  for (const MeshView& entry : entries) {
    const MeshView& p = entry;
    vertices += p.VertexCount();
    faces += FaceRecords(p);
    uvs = uvs || p.HasUvs();
  }
  // Indices are int, and the element counts are read as int by most readers.
  constexpr uint64_t kMaxCount = std::numeric_limits<int32_t>::max();
  if (vertices > kMaxCount || faces > kMaxCount) return false;

  if (std::fprintf(out,
                   "ply\n"
                   "format binary_little_endian 1.0\n"
                   "comment tellumorph scene: %zu objects\n"
                   "element vertex %llu\n"
                   "property float x\nproperty float y\nproperty float z\n"
                   "property float nx\nproperty float ny\nproperty float nz\n"
                   "%s"
                   "element face %llu\n"
                   "property list uchar int vertex_indices\n"
                   "end_header\n",
                   entries.size(), static_cast<unsigned long long>(vertices),
                   uvs ? "property float s\nproperty float t\n" : "",
                   static_cast<unsigned long long>(faces)) < 0) {
    return false;
  }

  for (const MeshView& entry : entries) {
    const MeshView& p = entry;
    const NormalRanges ranges(p);
    std::vector<std::vector<NormalSum>> scratch(WorkerCount());
    std::vector<std::vector<Vertex>> normals(WorkerCount());
    const bool written =
        WriteChunks(out, ranges.Count(), [&](uint64_t range, unsigned worker, ChunkBytes& bytes) {
          return PutVertices(p, ranges, range, up, uvs, scratch[worker], normals[worker], bytes);
        });
    if (!written) return false;
  }

  uint32_t base = 0;  // indices run on across objects
  for (const MeshView& entry : entries) {
    const MeshView& p = entry;
    const uint32_t count = p.FaceCount();
    const bool written =
        WriteChunks(out, (uint64_t(count) + kFacesPerChunk - 1) / kFacesPerChunk,
                    [&](uint64_t chunk, unsigned, ChunkBytes& bytes) {
                      const uint32_t begin = uint32_t(chunk * kFacesPerChunk);
                      PutFaces(p, begin, std::min(count, begin + kFacesPerChunk), base, bytes);
                      return true;
                    });
    if (!written) return false;
    base += p.VertexCount();
  }
  return std::ferror(out) == 0;
}

}  // namespace meshio
