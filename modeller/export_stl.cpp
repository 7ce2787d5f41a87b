// STL, binary: every face fanned into triangles, each with its own facet normal; all objects in one
// list. Written in chunks straight from the polyhedra.
#include <algorithm>
#include <cstring>
#include <limits>

#include "modeller/chunk_writer.h"
#include "modeller/export_chunking.h"
#include "modeller/mesh_export.h"
#include "modeller/polyhedron.h"

namespace modeller {
namespace {

constexpr uint32_t kFacesPerChunk = chunking::kStlFaces;

char* PutFloat(char* at, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(bits >> (8 * i));
  return at + 4;
}

char* PutVertex(char* at, const tsxVertex& v) {
  return PutFloat(PutFloat(PutFloat(at, v.x), v.y), v.z);
}

// The triangles of faces [begin, end), 50 bytes each.
void PutTriangles(const Polyhedron& p, uint32_t begin, uint32_t end, UpAxis up, ChunkBytes& bytes) {
  const uint64_t triangles = FanTriangleCount(p, begin, end);
  bytes.resize(50 * triangles);
  char* at = bytes.data();
  for (uint32_t f = begin; f < end; ++f) {
    const auto face = p.Face(f);
    if (face.size() < 3) continue;
    const tsxVertex a = TransformedVertex(p, p.vertices[face[0]]);
    tsxVertex b = TransformedVertex(p, p.vertices[face[1]]);
    for (size_t k = 1; k + 1 < face.size(); ++k) {
      const tsxVertex c = TransformedVertex(p, p.vertices[face[k + 1]]);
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

bool WriteStl(std::FILE* out, std::span<const SceneEntry> entries, UpAxis up) {
  uint64_t triangles = 0;
  for (const SceneEntry& entry : entries) triangles += FanTriangleCount(*entry.polyhedron);
  if (triangles > std::numeric_limits<uint32_t>::max()) return false;

  // The header must not begin with "solid": readers take such a file for the text form.
  uint8_t header[84] = {};
  std::snprintf(reinterpret_cast<char*>(header), 80, "tellumorph scene: %zu objects, binary STL",
                entries.size());
  for (int i = 0; i < 4; ++i) header[80 + i] = static_cast<uint8_t>(triangles >> (8 * i));
  if (std::fwrite(header, sizeof header, 1, out) != 1) return false;

  for (const SceneEntry& entry : entries) {
    const Polyhedron& p = *entry.polyhedron;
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

}  // namespace modeller
