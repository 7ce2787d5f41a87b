// PLY, binary little-endian: every object's vertices (position and normal), then every face as it
// stands, polygons kept.
#include <cstring>
#include <limits>

#include "modeller/mesh_export.h"
#include "modeller/polyhedron.h"

namespace modeller {
namespace {

// Copies the float's bits out with memcpy and writes the low byte first by shifting, so the bytes
// are little-endian whatever the machine's own order. 1.0f has the bits 0x3F800000 and is written
// as 00 00 80 3F.
void PutFloat(uint8_t* at, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

bool WritePly(std::FILE* out, std::span<const SceneEntry> entries, UpAxis up) {
  uint64_t vertices = 0, faces = 0;
  uint32_t widest = 0;
  // The header states the totals and the type of the corner counts ahead of any data, so this pass
  // must finish before the first byte is written.
  for (const SceneEntry& entry : entries) {
    const Polyhedron& p = *entry.polyhedron;
    vertices += p.vertexCount;
    faces += p.FaceCount();
    for (uint32_t f = 0; f < p.FaceCount(); ++f) {
      // The offsets have one entry more than there are faces: offsets 0, 4, 7 describe a face of 4
      // corners and one of 3.
      const uint32_t corners = p.faceOffsets[f + 1] - p.faceOffsets[f];
      if (corners > widest) widest = corners;
    }
  }
  // Indices are uint and the element counts are read as int by most readers.
  constexpr uint64_t kMaxCount = std::numeric_limits<int32_t>::max();
  // Refused before anything is written. The limit also keeps the running index base below within
  // 32 bits.
  if (vertices > kMaxCount || faces > kMaxCount) return false;
  // A uchar count is what every reader takes; a cylinder's cap of more than 255 corners needs more.
  const bool wideCounts = widest > 255;

  // The list's count type is declared once for the whole file, so a single face of 256 corners
  // makes every face's count four bytes wide.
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

  for (const SceneEntry& entry : entries) {
    const Polyhedron& p = *entry.polyhedron;
    // The normals are worked out from the transformed positions, so they need no transform of
    // their own. Both arrays last for one object only, which keeps the peak memory to that of the
    // largest object.
    const std::vector<tsxVertex> positions = WrittenVertices(p);
    const std::vector<tsxVertex> normals = VertexNormals(p, positions);
    for (uint32_t v = 0; v < p.vertexCount; ++v) {
      const tsxVertex position = ToFileAxes(positions[v], up);
      const tsxVertex normal = ToFileAxes(normals[v], up);
      // Six floats of four bytes, in the order in which the header declares the properties.
      uint8_t record[24];
      PutFloat(record + 0, position.x);
      PutFloat(record + 4, position.y);
      PutFloat(record + 8, position.z);
      PutFloat(record + 12, normal.x);
      PutFloat(record + 16, normal.y);
      PutFloat(record + 20, normal.z);
      if (std::fwrite(record, sizeof record, 1, out) != 1) return false;
    }
  }

  uint32_t base = 0;  // indices run on across objects
  std::vector<uint8_t> record;
  for (const SceneEntry& entry : entries) {
    const Polyhedron& p = *entry.polyhedron;
    for (uint32_t f = 0; f < p.FaceCount(); ++f) {
      const auto face = p.Face(f);
      const size_t countBytes = wideCounts ? 4 : 1;
      // A triangle takes 1 + 12 = 13 bytes, or 16 with wide counts. The buffer is reused from face
      // to face, so it seldom has to grow.
      record.resize(countBytes + 4 * face.size());
      if (wideCounts) {
        PutU32(record.data(), static_cast<uint32_t>(face.size()));
      } else {
        record[0] = static_cast<uint8_t>(face.size());
      }
      // Face indices start at 0 in each object: after a first object of 8 vertices, index 3 of the
      // second is written as 11.
      for (size_t k = 0; k < face.size(); ++k) PutU32(record.data() + countBytes + 4 * k, base + face[k]);
      if (std::fwrite(record.data(), record.size(), 1, out) != 1) return false;
    }
    // Moves on by all the object's vertices, used by a face or not, because the vertex pass wrote
    // all of them.
    base += p.vertexCount;
  }
  // Reports errors met so far; bytes still in the stream's buffer can fail later, when it is
  // flushed or closed.
  return std::ferror(out) == 0;
}

}  // namespace modeller
