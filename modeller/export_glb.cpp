// glTF 2.0 binary (.glb) through tinygltf: the model is filled here, the container and its JSON are
// the library's.
#include <algorithm>
#include <cstring>
#include <limits>
#include <ostream>
#include <streambuf>
#include <string>

#include "modeller/mesh_export.h"
#include "modeller/polyhedron.h"

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

namespace modeller {
namespace {

// The library writes to a std::ostream; the export already holds an open stream of its own.
class FileOutBuffer : public std::streambuf {
 public:
  // Borrows the stream: it is neither closed nor flushed here, and it has to outlive the buffer.
  explicit FileOutBuffer(std::FILE* file) : file_(file) {}

 protected:
  // No put area is ever set, so each single character put into the stream lands here. A call with
  // eof carries nothing to write and must answer with something other than eof, which would mean
  // failure.
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    return std::fwrite(&c, 1, 1, file_) == 1 ? ch : traits_type::eof();
  }
  // Whole blocks go to fwrite in one call. A short count makes the ostream set its badbit, which
  // is how a failed write reaches the check at the end of WriteGlb.
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    return static_cast<std::streamsize>(std::fwrite(data, 1, static_cast<size_t>(count), file_));
  }

 private:
  std::FILE* file_;
};

// Shifting the copied bits out lowest byte first gives little-endian, as glTF requires, on any
// host: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
void AppendFloat(std::vector<unsigned char>& bytes, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(bits >> (8 * i)));
}

void AppendU32(std::vector<unsigned char>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A tightly packed view of `bytes` bytes from `offset` of buffer 0, returned by index.
int AddView(tinygltf::Model& model, size_t offset, size_t bytes, int target) {
  tinygltf::BufferView view;
  view.buffer = 0;
  view.byteOffset = offset;
  view.byteLength = bytes;
  view.target = target;
  model.bufferViews.push_back(view);
  return static_cast<int>(model.bufferViews.size() - 1);
}

// The accessor's byte offset stays at 0, so it starts where its view starts; each attribute
// therefore needs a view of its own.
int AddAccessor(tinygltf::Model& model, int view, int componentType, size_t count, int type) {
  tinygltf::Accessor accessor;
  accessor.bufferView = view;
  accessor.componentType = componentType;
  accessor.count = count;
  accessor.type = type;
  model.accessors.push_back(accessor);
  return static_cast<int>(model.accessors.size() - 1);
}

}  // namespace

// Works in two passes: the first only adds up sizes, so a scene that does not fit is refused
// before a byte is written; the second builds the whole model in memory and then hands it to the
// library.
bool WriteGlb(std::FILE* out, std::span<const SceneEntry> entries, UpAxis up) {
  // The container's lengths are 32-bit: the binary chunk must leave room for the JSON and headers.
  uint64_t binaryBytes = 0;
  for (const SceneEntry& entry : entries) {
    const Polyhedron& p = *entry.polyhedron;
    const uint64_t triangles = FanTriangleCount(p);
    if (3 * triangles > std::numeric_limits<uint32_t>::max()) return false;
    // Per vertex 12 bytes of position and 12 of normal, per triangle three 4-byte indices. A cube
    // of 8 vertices and 6 quads has 12 triangles: 192 + 144 = 336 bytes.
    binaryBytes += 24 * uint64_t(p.vertexCount) + 12 * triangles;
  }
  if (binaryBytes > std::numeric_limits<uint32_t>::max() - (uint64_t(64) << 20)) return false;

  tinygltf::Model model;
  model.asset.version = "2.0";
  model.asset.generator = "tellumorph";
  model.buffers.emplace_back();
  // Stays valid while the meshes are added because no second buffer joins the model. Everything
  // appended is 4 bytes wide, so each view begins on the 4-byte boundary its components need.
  std::vector<unsigned char>& bytes = model.buffers[0].data;
  bytes.reserve(static_cast<size_t>(binaryBytes));
  tinygltf::Scene scene;

  for (const SceneEntry& entry : entries) {
    const Polyhedron& p = *entry.polyhedron;
    const std::vector<tsxVertex> positions = WrittenVertices(p);
    const std::vector<tsxVertex> normals = VertexNormals(p, positions);
    tinygltf::Primitive primitive;

    // Positions with their bounds (which the format requires), then the normals.
    const size_t positionsAt = bytes.size();
    // Starting from the infinities lets the first vertex set both bounds. They are taken after
    // ToFileAxes, so they describe the coordinates as stored.
    std::vector<double> low(3, std::numeric_limits<double>::infinity());
    std::vector<double> high(3, -std::numeric_limits<double>::infinity());
    for (const tsxVertex& host : positions) {
      const tsxVertex v = ToFileAxes(host, up);
      const double xyz[3] = {v.x, v.y, v.z};
      for (int i = 0; i < 3; ++i) {
        low[i] = std::min(low[i], xyz[i]);
        high[i] = std::max(high[i], xyz[i]);
        AppendFloat(bytes, static_cast<float>(xyz[i]));
      }
    }
    const int positionView = AddView(model, positionsAt, bytes.size() - positionsAt, TINYGLTF_TARGET_ARRAY_BUFFER);
    const int positionAccessor = AddAccessor(model, positionView, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                             positions.size(), TINYGLTF_TYPE_VEC3);
    model.accessors[positionAccessor].minValues = low;
    model.accessors[positionAccessor].maxValues = high;
    primitive.attributes["POSITION"] = positionAccessor;

    const size_t normalsAt = bytes.size();
    for (const tsxVertex& hostNormal : normals) {
      const tsxVertex n = ToFileAxes(hostNormal, up);
      AppendFloat(bytes, n.x);
      AppendFloat(bytes, n.y);
      AppendFloat(bytes, n.z);
    }
    const int normalView = AddView(model, normalsAt, bytes.size() - normalsAt, TINYGLTF_TARGET_ARRAY_BUFFER);
    primitive.attributes["NORMAL"] =
        AddAccessor(model, normalView, TINYGLTF_COMPONENT_TYPE_FLOAT, normals.size(), TINYGLTF_TYPE_VEC3);

    // Faces as fans from their first corner: glTF takes only triangles.
    const size_t indicesAt = bytes.size();
    // A quad 0 1 2 3 gives 0 1 2 and 0 2 3; a face of fewer than three corners gives nothing.
    // Indices count from 0 in each mesh, with no running base, since each primitive has its own
    // position accessor.
    for (uint32_t f = 0; f < p.FaceCount(); ++f) {
      const auto face = p.Face(f);
      for (size_t k = 1; k + 1 < face.size(); ++k) {
        AppendU32(bytes, face[0]);
        AppendU32(bytes, face[k]);
        AppendU32(bytes, face[k + 1]);
      }
    }
    const size_t indexCount = (bytes.size() - indicesAt) / 4;
    // glTF allows no view of zero length, so without triangles the primitive gets no indices at
    // all.
    if (indexCount > 0) {
      const int indexView = AddView(model, indicesAt, bytes.size() - indicesAt, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
      primitive.indices = AddAccessor(model, indexView, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, indexCount,
                                      TINYGLTF_TYPE_SCALAR);
      primitive.mode = TINYGLTF_MODE_TRIANGLES;
    } else {
      primitive.mode = TINYGLTF_MODE_POINTS;  // an object without faces still shows its vertices
    }

    const std::string name = "polyhedron_" + std::to_string(p.number);
    tinygltf::Mesh mesh;
    mesh.name = name;
    mesh.primitives.push_back(primitive);
    model.meshes.push_back(mesh);
    tinygltf::Node node;
    node.name = name;
    node.mesh = static_cast<int>(model.meshes.size() - 1);
    model.nodes.push_back(node);
    scene.nodes.push_back(static_cast<int>(model.nodes.size() - 1));
  }
  // Clearing the buffers destroys what `bytes` refers to, so it must not be used after this.
  if (bytes.empty()) model.buffers.clear();  // a buffer must not be empty: an empty scene has none
  model.scenes.push_back(scene);
  model.defaultScene = 0;

  FileOutBuffer buffer(out);
  std::ostream stream(&buffer);
  tinygltf::TinyGLTF writer;
  // The flags are pretty-printing off and binary container on.
  const bool written = writer.WriteGltfSceneToStream(&model, stream, false, true);
  return written && stream.good() && std::ferror(out) == 0;
}

}  // namespace modeller
