// Wavefront OBJ: text, so the numbers are the work. Vertices, texture vertices and faces are
// formatted in chunks on several threads with std::to_chars and written in order. Every coordinate
// has 9 significant digits exactly as printf's "%.9g" writes it (so a float reads back bit-exact
// and the files stay byte for byte as they were); the shortest round-trip form would be shorter but
// change them.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "meshio/chunk_writer.h"
#include "meshio/chunking.h"
#include "meshio/writers.h"

namespace meshio {
namespace {

constexpr uint32_t kFacesPerChunk = chunking::kObjFaces;
// " " and the longest unsigned long long; with a texture coordinate "/" and another one.
constexpr size_t kIndexBytes = 1 + 20;
constexpr size_t kIndexPairBytes = kIndexBytes + 1 + 20;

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

// "vt U V" lines of vertices [first, end), v counted up from the picture's bottom.
void PutTextureVertices(const MeshView& p, uint64_t first, uint64_t end, ChunkBytes& bytes) {
  std::vector<Uv> uvs(end - first);
  UvsUpward(p, uint32_t(first), uvs);
  bytes.resize(chunking::kObjTextureLine * (end - first));
  char* at = bytes.data();
  for (const Uv& uv : uvs) {
    *at++ = 'v';
    *at++ = 't';
    at = PutCoordinate(PutCoordinate(at, uv.u), uv.v);
    *at++ = '\n';
  }
  bytes.resize(size_t(at - bytes.data()));
}

// "f A B C ..." lines of faces [begin, end), vertices numbered from `base`; with texture
// coordinates "f A/A' B/B' ...", those numbered from `uvBase` (each vertex has its own).
void PutFaces(const MeshView& p, uint32_t begin, uint32_t end, unsigned long long base, bool uvs,
              unsigned long long uvBase, ChunkBytes& bytes) {
  const uint32_t* offsets = p.faceOffsets.data();
  bytes.resize(2 * size_t(end - begin) +
               (uvs ? kIndexPairBytes : kIndexBytes) * size_t(offsets[end] - offsets[begin]));
  char* at = bytes.data();
  for (uint32_t f = begin; f < end; ++f) {
    *at++ = 'f';
    for (uint32_t index : p.Face(f)) {
      *at++ = ' ';
      at = std::to_chars(at, at + 20, base + index).ptr;
      if (uvs) {
        *at++ = '/';
        at = std::to_chars(at, at + 20, uvBase + index).ptr;
      }
    }
    *at++ = '\n';
  }
  bytes.resize(size_t(at - bytes.data()));
}

// The material library the textured meshes name; empty when none is.
std::string MaterialLibrary(std::span<const MeshView> entries) {
  for (const MeshView& entry : entries) {
    if (entry.texture != nullptr && entry.HasUvs()) return entry.texture->materialLibrary;
  }
  return {};
}

}  // namespace

bool WriteObj(std::FILE* out, std::span<const MeshView> entries, UpAxis up) {
  unsigned long long base = 1;    // OBJ numbers vertices from 1, across the whole file
  unsigned long long uvBase = 1;  // and texture vertices likewise, on their own
  if (std::fprintf(out, "# tellumorph scene: %zu objects\n", entries.size()) < 0) return false;
  const std::string library = MaterialLibrary(entries);
  if (!library.empty() && std::fprintf(out, "mtllib %s\n", library.c_str()) < 0) return false;
  for (const MeshView& entry : entries) {
    const MeshView& p = entry;
    if (std::fprintf(out, "o %s\n", p.name.c_str()) < 0) return false;
    const bool uvs = p.HasUvs();
    if (uvs && p.texture != nullptr && !library.empty() &&
        std::fprintf(out, "usemtl %s\n", kObjMaterialName) < 0) {
      return false;
    }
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
    if (uvs) {
      const bool textureVertices =
          WriteChunks(out, vertexChunks, [&](uint64_t chunk, unsigned, ChunkBytes& bytes) {
            const uint64_t first = chunk * chunking::kVertices;
            PutTextureVertices(
                p, first, std::min<uint64_t>(p.VertexCount(), first + chunking::kVertices), bytes);
            return true;
          });
      if (!textureVertices) return false;
    }
    const uint32_t count = p.FaceCount();
    const bool faces = WriteChunks(out, (uint64_t(count) + kFacesPerChunk - 1) / kFacesPerChunk,
                                   [&](uint64_t chunk, unsigned, ChunkBytes& bytes) {
                                     const uint32_t begin = uint32_t(chunk * kFacesPerChunk);
                                     PutFaces(p, begin, std::min(count, begin + kFacesPerChunk),
                                              base, uvs, uvBase, bytes);
                                     return true;
                                   });
    if (!faces) return false;
    base += p.VertexCount();
    if (uvs) uvBase += p.VertexCount();
  }
  return std::ferror(out) == 0;
}

}  // namespace meshio
