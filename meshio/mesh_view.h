// What the writers read: a plain view of one mesh over arrays its owner keeps, and how a vertex
// becomes what a file holds (the vertex transform, the file's up axis).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace meshio {

// One vertex, three floats: the layout of the host's vertex array, so that a view reads that array
// as it is.
struct Vertex {
  float x, y, z;
};

// Where a vertex samples the picture laid on the mesh: a fraction of the picture's width from its
// left edge and of its height from its top edge. Each format turns it into its own convention (OBJ
// and PLY count v up from the bottom, glTF down from the top), rounding once to float.
struct TexturePoint {
  double u, fromTop;
};

// Fills out[i] with the texture point of vertex first + i. Called a range of vertices at a time,
// from several writing threads at once, so that no array of them is held beside the mesh.
using TexturePoints = std::function<void(uint32_t first, std::span<TexturePoint> out)>;

// A picture laid on the meshes that carry texture points: what each format that takes one needs.
struct Texture {
  std::string materialLibrary;     // OBJ: the .mtl's name as its mtllib line gives it (beside it)
  std::span<const uint8_t> image;  // glTF: the PNG or JPEG file, embedded as it is
  std::string mimeType;            // glTF: "image/png" or "image/jpeg"
};

// One mesh as its owner stores it, read and never copied. Face f is
// faceIndices[faceOffsets[f] .. faceOffsets[f + 1]), counter-clockwise seen from its front.
struct MeshView {
  std::span<const Vertex> vertices;
  std::span<const uint32_t> faceIndices;
  std::span<const uint32_t> faceOffsets;  // FaceCount() + 1 entries
  bool hasTransform = false;
  std::array<float, 12> transform{};  // three rows of (3x3 linear part | translation)
  std::string name;                   // the object's name in the formats that keep one
  // Texture coordinates, when the formats that carry them are to have them; empty: none, and the
  // files come out as they do without.
  TexturePoints uvs;
  // The picture laid on the mesh (needs uvs), or null; the caller keeps it alive.
  const Texture* texture = nullptr;

  uint32_t VertexCount() const { return static_cast<uint32_t>(vertices.size()); }
  uint32_t FaceCount() const {
    return faceOffsets.empty() ? 0 : static_cast<uint32_t>(faceOffsets.size() - 1);
  }
  bool HasUvs() const { return static_cast<bool>(uvs); }
  std::span<const uint32_t> Face(uint32_t face) const {
    return {faceIndices.data() + faceOffsets[face], faceOffsets[face + 1] - faceOffsets[face]};
  }
};

// Which axis of the file the mesh's up (+z, the heights) becomes. The meshes are Z-up; OBJ and glTF
// are read Y-up by the programs that open them (glTF defines it), PLY and STL Z-up, and that is
// each format's default. Only the file changes: the mesh stays as it is.
enum class UpAxis { kFormatDefault, kY, kZ };

// A point or direction as the file holds it. kZ: unchanged. kY: (x, y, z) -> (x, z, -y), a
// quarter turn about x, so the heights point up along +y and +y points away from the viewer (-z);
// a rotation, so faces keep their winding. Never -0 for a 0.
Vertex ToFileAxes(const Vertex& vertex, UpAxis up);

// A vertex as it is written: the view's vertex transform applied (three rows of 3x3 |
// translation: x' = m0 x + m1 y + m2 z + m3, ...), computed in double and rounded once to float.
// Without a transform, the vertex itself.
Vertex TransformedVertex(const MeshView& mesh, const Vertex& vertex);

// The texture coordinates of vertices [first, first + out.size()) of a view with uvs, as OBJ and
// PLY write them (v up from the bottom) or as glTF does (v down from the top): each rounded once to
// float.
struct Uv {
  float u, v;
};
void UvsUpward(const MeshView& mesh, uint32_t first, std::span<Uv> out);
void UvsDownward(const MeshView& mesh, uint32_t first, std::span<Uv> out);

// Triangles the faces give when each k-gon is fanned from its first corner into k - 2, as the
// formats that take only triangles (STL, glTF) write them.
uint64_t FanTriangleCount(const MeshView& mesh);

// The same for faces [begin, end) only.
uint64_t FanTriangleCount(const MeshView& mesh, uint32_t begin, uint32_t end);

}  // namespace meshio
