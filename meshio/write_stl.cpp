// STL, binary: every face fanned into triangles, each with its own facet normal; all objects in one
// list. Written in chunks straight from the polyhedra.
#include <algorithm>
#include <cstring>
#include <limits>

#include "bitmap/little_endian.h"
#include "meshio/chunk_writer.h"
#include "meshio/chunking.h"
#include "meshio/writers.h"

namespace meshio {
namespace {

constexpr uint32_t kFacesPerChunk = chunking::kStlFaces;

char* PutVertex(char* at, const Vertex& v) {
  return AppendFloatLE(AppendFloatLE(AppendFloatLE(at, v.x), v.y), v.z);
}

// The triangles of faces [begin, end), 50 bytes each.
void PutTriangles(const MeshView& p, uint32_t begin, uint32_t end, UpAxis up, ChunkBytes& bytes) {
  const uint64_t triangles = FanTriangleCount(p, begin, end);
  bytes.resize(50 * triangles);
  char* at = bytes.data();
  for (uint32_t f = begin; f < end; ++f) {
    const auto face = p.Face(f);
    if (face.size() < 3) continue;
    const Vertex a = TransformedVertex(p, p.vertices[face[0]]);
    Vertex b = TransformedVertex(p, p.vertices[face[1]]);
    for (size_t k = 1; k + 1 < face.size(); ++k) {
      const Vertex c = TransformedVertex(p, p.vertices[face[k + 1]]);
      at = PutVertex(at, ToFileAxes(TriangleNormal(a, b, c), up));
      at = PutVertex(PutVertex(PutVertex(at, ToFileAxes(a, up)), ToFileAxes(b, up)),
                     ToFileAxes(c, up));
      *at++ = 0;  // the attribute word, 0
      *at++ = 0;
      b = c;
    }
  }
}

}  // namespace

bool WriteStl(std::FILE* out, std::span<const MeshView> entries, UpAxis up) {
  uint64_t triangles = 0;
  for (const MeshView& entry : entries) triangles += FanTriangleCount(entry);
  if (triangles > std::numeric_limits<uint32_t>::max()) return false;

  // The header must not begin with "solid": readers take such a file for the text form.
  uint8_t header[84] = {};
  std::snprintf(reinterpret_cast<char*>(header), 80, "tellumorph scene: %zu objects, binary STL",
                entries.size());
  PutLE32(header + 80, static_cast<uint32_t>(triangles));
  if (std::fwrite(header, sizeof header, 1, out) != 1) return false;

  for (const MeshView& entry : entries) {
    const MeshView& p = entry;
    const uint32_t count = p.FaceCount();
    const bool written =
        WriteChunks(out, (uint64_t(count) + kFacesPerChunk - 1) / kFacesPerChunk,
                    [&](uint64_t chunk, unsigned, ChunkBytes& bytes) {
                      const uint32_t begin = uint32_t(chunk * kFacesPerChunk);
                      PutTriangles(p, begin, std::min(count, begin + kFacesPerChunk), up, bytes);
                      return true;
                    });
    if (!written) return false;
  }
  return std::ferror(out) == 0;
}

}  // namespace meshio
