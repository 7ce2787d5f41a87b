// Wavefront OBJ: text, so the numbers are the work. Vertices and faces are formatted in chunks on
// several threads with std::to_chars and written in order. Every coordinate has 9 significant
// digits exactly as printf's "%.9g" writes it (so a float reads back bit-exact and the files stay
// byte for byte as they were); the shortest round-trip form would be shorter but change them.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "meshio/chunk_writer.h"
#include "meshio/chunking.h"
#include "meshio/writers.h"

namespace meshio {
namespace {

constexpr uint32_t kFacesPerChunk = chunking::kObjFaces;
// " " and the longest unsigned long long.
constexpr size_t kIndexBytes = 1 + 20;

char* PutCoordinate(char* at, float value) {
  *at++ = ' ';
  return std::to_chars(at, at + 15, double(value), std::chars_format::general, 9).ptr;
}

// "v X Y Z" lines of vertices [first, end).
void PutVertices(const MeshView& p, uint64_t first, uint64_t end, UpAxis up, ChunkBytes& bytes) {
  bytes.resize(chunking::kObjVertexLine * (end - first));
  char* at = bytes.data();
  for (uint64_t i = first; i < end; ++i) {
    const Vertex v = ToFileAxes(TransformedVertex(p, p.vertices[i]), up);
    *at++ = 'v';
    at = PutCoordinate(PutCoordinate(PutCoordinate(at, v.x), v.y), v.z);
    *at++ = '\n';
  }
  bytes.resize(size_t(at - bytes.data()));
}

// "f A B C ..." lines of faces [begin, end), vertices numbered from `base`.
void PutFaces(const MeshView& p, uint32_t begin, uint32_t end, unsigned long long base,
              ChunkBytes& bytes) {
  const uint32_t* offsets = p.faceOffsets.data();
  bytes.resize(2 * size_t(end - begin) + kIndexBytes * size_t(offsets[end] - offsets[begin]));
  char* at = bytes.data();
  for (uint32_t f = begin; f < end; ++f) {
    *at++ = 'f';
    for (uint32_t index : p.Face(f)) {
      *at++ = ' ';
      at = std::to_chars(at, at + 20, base + index).ptr;
    }
    *at++ = '\n';
  }
  bytes.resize(size_t(at - bytes.data()));
}

}  // namespace

bool WriteObj(std::FILE* out, std::span<const MeshView> entries, UpAxis up) {
  unsigned long long base = 1;  // OBJ numbers vertices from 1, across the whole file
  if (std::fprintf(out, "# tellumorph scene: %zu objects\n", entries.size()) < 0) return false;
  for (const MeshView& entry : entries) {
    const MeshView& p = entry;
    if (std::fprintf(out, "o %s\n", p.name.c_str()) < 0) return false;
    const uint64_t vertexChunks =
        (uint64_t(p.VertexCount()) + chunking::kVertices - 1) / chunking::kVertices;
    const bool vertices =
        WriteChunks(out, vertexChunks, [&](uint64_t chunk, unsigned, ChunkBytes& bytes) {
          const uint64_t first = chunk * chunking::kVertices;
          PutVertices(p, first, std::min<uint64_t>(p.VertexCount(), first + chunking::kVertices),
                      up, bytes);
          return true;
        });
    if (!vertices) return false;
    const uint32_t count = p.FaceCount();
    const bool faces =
        WriteChunks(out, (uint64_t(count) + kFacesPerChunk - 1) / kFacesPerChunk,
                    [&](uint64_t chunk, unsigned, ChunkBytes& bytes) {
                      const uint32_t begin = uint32_t(chunk * kFacesPerChunk);
                      PutFaces(p, begin, std::min(count, begin + kFacesPerChunk), base, bytes);
                      return true;
                    });
    if (!faces) return false;
    base += p.VertexCount();
  }
  return std::ferror(out) == 0;
}

}  // namespace meshio
