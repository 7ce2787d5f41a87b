// STL, binary: every face fanned into triangles, each with its own facet normal; all objects in one
// list.
#include <cstring>
#include <limits>

#include "modeller/mesh_export.h"
#include "modeller/polyhedron.h"

namespace modeller {
namespace {

void PutFloat(uint8_t* at, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void PutVertex(uint8_t* at, const tsxVertex& v) {
  PutFloat(at, v.x);
  PutFloat(at + 4, v.y);
  PutFloat(at + 8, v.z);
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
    const std::vector<tsxVertex> positions = WrittenVertices(p);
    for (uint32_t f = 0; f < p.FaceCount(); ++f) {
      const auto face = p.Face(f);
      for (size_t k = 1; k + 1 < face.size(); ++k) {
        const tsxVertex& a = positions[face[0]];
        const tsxVertex& b = positions[face[k]];
        const tsxVertex& c = positions[face[k + 1]];
        uint8_t record[50] = {};  // the last two bytes: the attribute word, 0
        PutVertex(record, ToFileAxes(TriangleNormal(a, b, c), up));
        PutVertex(record + 12, ToFileAxes(a, up));
        PutVertex(record + 24, ToFileAxes(b, up));
        PutVertex(record + 36, ToFileAxes(c, up));
        if (std::fwrite(record, sizeof record, 1, out) != 1) return false;
      }
    }
  }
  return std::ferror(out) == 0;
}

}  // namespace modeller
