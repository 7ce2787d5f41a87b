// glTF 2.0 binary (.glb): the JSON chunk describes the views of one buffer, and the binary chunk is
// written in chunks straight from the polyhedra (positions, normals, texture coordinates, fanned
// indices per object), the textures' pictures after them.
// The JSON is made with nlohmann::json, keys in their sorted order and values of the types that
// tinygltf, which wrote these files before, gave them, so the files come out byte for byte alike.
#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bitmap/little_endian.h"
#include "meshio/chunk_writer.h"
#include "meshio/chunking.h"
#include "meshio/writers.h"
#include "parallel/thread_pool.h"

namespace meshio {

using parallel::ForEachPiece;
using parallel::WorkerCount;
namespace {

using Json = nlohmann::json;

constexpr int kFloat = 5126;         // componentType FLOAT
constexpr int kUnsignedInt = 5125;   // componentType UNSIGNED_INT
constexpr int kArrayBuffer = 34962;  // bufferView target ARRAY_BUFFER
constexpr int kElementArrayBuffer = 34963;
constexpr int kPoints = 0, kTriangles = 4;                                       // primitive modes
constexpr int kLinear = 9729, kLinearMipmapLinear = 9987, kClampToEdge = 33071;  // sampler
constexpr uint32_t kFacesPerChunk = chunking::kGlbFaces;

char* PutVertex(char* at, const Vertex& v) {
  return AppendFloatLE(AppendFloatLE(AppendFloatLE(at, v.x), v.y), v.z);
}

// The bounds of the written positions, which the format requires. std::min and std::max keep the
// first of equal values, so pieces folded in their order give what one pass in vertex order gives.
struct Bounds {
  double low[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::infinity()};
  double high[3] = {-std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};
  void Add(const double xyz[3]) {
    for (int i = 0; i < 3; ++i) {
      low[i] = std::min(low[i], xyz[i]);
      high[i] = std::max(high[i], xyz[i]);
    }
  }
};

Bounds BoundsOf(const MeshView& p, UpAxis up) {
  std::mutex mutex;
  std::vector<std::pair<uint64_t, Bounds>> pieces;
  ForEachPiece(p.VertexCount(), chunking::kVertices, [&](uint64_t begin, uint64_t end) {
    Bounds bounds;
    for (uint64_t i = begin; i < end; ++i) {
      const Vertex v = ToFileAxes(TransformedVertex(p, p.vertices[i]), up);
      const double xyz[3] = {v.x, v.y, v.z};
      bounds.Add(xyz);
    }
    std::lock_guard lock(mutex);
    pieces.emplace_back(begin, bounds);
  });
  std::sort(pieces.begin(), pieces.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  Bounds all;
  for (const auto& piece : pieces) {
    all.Add(piece.second.low);
    all.Add(piece.second.high);
  }
  return all;
}

// A view of the buffer; target 0 for one that no accessor reads (a picture).
Json View(uint64_t offset, uint64_t bytes, int target) {
  Json view;
  view["buffer"] = 0;
  view["byteLength"] = size_t(bytes);
  if (offset > 0) view["byteOffset"] = size_t(offset);
  if (target != 0) view["target"] = target;
  return view;
}

// The textures the views name, each once, in the order they are first named.
std::vector<const Texture*> TexturesOf(std::span<const MeshView> entries) {
  std::vector<const Texture*> textures;
  for (const MeshView& entry : entries) {
    if (entry.texture == nullptr || !entry.HasUvs()) continue;
    if (std::find(textures.begin(), textures.end(), entry.texture) == textures.end())
      textures.push_back(entry.texture);
  }
  return textures;
}

uint64_t Padded(uint64_t bytes) { return (bytes + 3) / 4 * 4; }

Json Accessor(int view, int componentType, uint64_t count, const char* type) {
  Json accessor;
  accessor["bufferView"] = view;
  accessor["componentType"] = componentType;
  accessor["count"] = size_t(count);
  accessor["type"] = type;
  return accessor;
}

// The JSON chunk for `entries`, whose binary chunk holds per object its positions, its normals and
// its fanned indices, one object after the other.
std::string JsonChunk(std::span<const MeshView> entries, std::span<const uint64_t> triangles,
                      std::span<const Texture* const> textures, UpAxis up) {
  Json accessors = Json::array(), views = Json::array(), meshes = Json::array(),
       nodes = Json::array();
  Json sceneNodes = Json::array();
  uint64_t offset = 0;
  for (size_t e = 0; e < entries.size(); ++e) {
    const MeshView& p = entries[e];
    const uint64_t vertexBytes = 12 * uint64_t(p.VertexCount());
    Json attributes;
    views.push_back(View(offset, vertexBytes, kArrayBuffer));
    Json position = Accessor(int(views.size() - 1), kFloat, p.VertexCount(), "VEC3");
    const Bounds bounds = BoundsOf(p, up);
    position["min"] = {bounds.low[0], bounds.low[1], bounds.low[2]};
    position["max"] = {bounds.high[0], bounds.high[1], bounds.high[2]};
    accessors.push_back(position);
    attributes["POSITION"] = int(accessors.size() - 1);
    offset += vertexBytes;

    views.push_back(View(offset, vertexBytes, kArrayBuffer));
    accessors.push_back(Accessor(int(views.size() - 1), kFloat, p.VertexCount(), "VEC3"));
    attributes["NORMAL"] = int(accessors.size() - 1);
    offset += vertexBytes;

    if (p.HasUvs()) {
      const uint64_t uvBytes = 8 * uint64_t(p.VertexCount());
      views.push_back(View(offset, uvBytes, kArrayBuffer));
      accessors.push_back(Accessor(int(views.size() - 1), kFloat, p.VertexCount(), "VEC2"));
      attributes["TEXCOORD_0"] = int(accessors.size() - 1);
      offset += uvBytes;
    }

    Json primitive;
    primitive["attributes"] = attributes;
    if (p.texture != nullptr && p.HasUvs()) {
      primitive["material"] =
          int(std::find(textures.begin(), textures.end(), p.texture) - textures.begin());
    }
    if (triangles[e] > 0) {
      views.push_back(View(offset, 12 * triangles[e], kElementArrayBuffer));
      accessors.push_back(
          Accessor(int(views.size() - 1), kUnsignedInt, 3 * triangles[e], "SCALAR"));
      primitive["indices"] = int(accessors.size() - 1);
      primitive["mode"] = kTriangles;
      offset += 12 * triangles[e];
    } else {
      primitive["mode"] = kPoints;  // an object without faces still shows its vertices
    }

    const std::string name = p.name;
    Json mesh;
    mesh["primitives"] = Json::array({primitive});
    mesh["name"] = name;
    meshes.push_back(mesh);
    Json node;
    node["mesh"] = int(meshes.size() - 1);
    node["name"] = name;
    nodes.push_back(node);
    sceneNodes.push_back(int(nodes.size() - 1));
  }

  // Each picture's bytes after the meshes', each starting on a 4-byte boundary; one material, image
  // and texture per picture, all sampled alike.
  Json images = Json::array(), textureList = Json::array(), materials = Json::array();
  for (size_t t = 0; t < textures.size(); ++t) {
    views.push_back(View(offset, textures[t]->image.size(), 0));
    offset += Padded(textures[t]->image.size());
    images.push_back({{"bufferView", int(views.size() - 1)}, {"mimeType", textures[t]->mimeType}});
    textureList.push_back({{"sampler", 0}, {"source", int(t)}});
    Json material;
    material["name"] = "picture";
    material["pbrMetallicRoughness"] = {{"baseColorTexture", {{"index", int(t)}}},
                                        {"metallicFactor", 0.0}};
    materials.push_back(material);
  }

  Json document;
  if (!accessors.empty()) document["accessors"] = accessors;
  document["asset"] = {{"generator", "tellumorph"}, {"version", "2.0"}};
  if (!views.empty()) document["bufferViews"] = views;
  if (!meshes.empty()) document["meshes"] = meshes;
  if (!nodes.empty()) document["nodes"] = nodes;
  if (!textures.empty()) {
    document["images"] = images;
    document["materials"] = materials;
    document["samplers"] = Json::array({{{"magFilter", kLinear},
                                         {"minFilter", kLinearMipmapLinear},
                                         {"wrapS", kClampToEdge},
                                         {"wrapT", kClampToEdge}}});
    document["textures"] = textureList;
  }
  document["scene"] = 0;
  // A scene without nodes is written as null, as it always was.
  Json scene;
  if (!sceneNodes.empty()) scene["nodes"] = sceneNodes;
  document["scenes"] = Json::array({scene});
  // A buffer must not be empty: an empty scene has none.
  if (offset > 0) document["buffers"] = Json::array({Json{{"byteLength", size_t(offset)}}});
  return document.dump();
}

// Faces [begin, end) fanned into triangles: three uint indices each.
void PutIndices(const MeshView& p, uint32_t begin, uint32_t end, ChunkBytes& bytes) {
  const uint64_t triangles = FanTriangleCount(p, begin, end);
  bytes.resize(12 * triangles);
  char* at = bytes.data();
  for (uint32_t f = begin; f < end; ++f) {
    const auto face = p.Face(f);
    for (size_t k = 1; k + 1 < face.size(); ++k)
      at = AppendLE32(AppendLE32(AppendLE32(at, face[0]), face[k]), face[k + 1]);
  }
}

bool WriteObject(std::FILE* out, const MeshView& p, UpAxis up) {
  const uint64_t ranges =
      (uint64_t(p.VertexCount()) + chunking::kVertices - 1) / chunking::kVertices;
  const bool positions = WriteChunks(out, ranges, [&](uint64_t range, unsigned, ChunkBytes& bytes) {
    const uint64_t first = range * chunking::kVertices;
    const uint64_t end = std::min<uint64_t>(p.VertexCount(), first + chunking::kVertices);
    bytes.resize(12 * (end - first));
    char* at = bytes.data();
    for (uint64_t i = first; i < end; ++i)
      at = PutVertex(at, ToFileAxes(TransformedVertex(p, p.vertices[i]), up));
    return true;
  });
  if (!positions) return false;

  const NormalRanges normalRanges(p);
  std::vector<std::vector<NormalSum>> scratch(WorkerCount());
  std::vector<std::vector<Vertex>> normals(WorkerCount());
  const bool normalsWritten = WriteChunks(
      out, normalRanges.Count(), [&](uint64_t range, unsigned worker, ChunkBytes& bytes) {
        normalRanges.Normals(range, scratch[worker], normals[worker]);
        bytes.resize(12 * normals[worker].size());
        char* at = bytes.data();
        for (const Vertex& n : normals[worker]) at = PutVertex(at, ToFileAxes(n, up));
        return true;
      });
  if (!normalsWritten) return false;

  if (p.HasUvs()) {
    const bool uvs = WriteChunks(out, ranges, [&](uint64_t range, unsigned, ChunkBytes& bytes) {
      const uint64_t first = range * chunking::kVertices;
      const uint64_t end = std::min<uint64_t>(p.VertexCount(), first + chunking::kVertices);
      std::vector<Uv> texture(end - first);
      UvsDownward(p, uint32_t(first), texture);
      bytes.resize(8 * texture.size());
      char* at = bytes.data();
      for (const Uv& uv : texture) at = AppendFloatLE(AppendFloatLE(at, uv.u), uv.v);
      return true;
    });
    if (!uvs) return false;
  }

  const uint32_t count = p.FaceCount();
  return WriteChunks(out, (uint64_t(count) + kFacesPerChunk - 1) / kFacesPerChunk,
                     [&](uint64_t chunk, unsigned, ChunkBytes& bytes) {
                       const uint32_t begin = uint32_t(chunk * kFacesPerChunk);
                       PutIndices(p, begin, std::min(count, begin + kFacesPerChunk), bytes);
                       return true;
                     });
}

}  // namespace

bool WriteGlb(std::FILE* out, std::span<const MeshView> entries, UpAxis up) {
  // The container's lengths are 32-bit: the binary chunk must leave room for the JSON and headers.
  uint64_t binaryBytes = 0;
  std::vector<uint64_t> triangles;
  for (const MeshView& entry : entries) {
    const MeshView& p = entry;
    triangles.push_back(FanTriangleCount(p));
    if (3 * triangles.back() > std::numeric_limits<uint32_t>::max()) return false;
    binaryBytes += (p.HasUvs() ? 32 : 24) * uint64_t(p.VertexCount()) + 12 * triangles.back();
  }
  const std::vector<const Texture*> textures = TexturesOf(entries);
  for (const Texture* texture : textures) binaryBytes += Padded(texture->image.size());
  if (binaryBytes > std::numeric_limits<uint32_t>::max() - (uint64_t(64) << 20)) return false;

  std::string json = JsonChunk(entries, triangles, textures, up);
  json.append((4 - json.size() % 4) % 4,
              ' ');  // chunks are padded to 4 bytes; binary ones already are
  if (json.size() > std::numeric_limits<uint32_t>::max() - binaryBytes - 28) return false;
  const uint64_t length = 12 + 8 + json.size() + (binaryBytes > 0 ? 8 + binaryBytes : 0);
  char header[20];
  std::memcpy(header, "glTF", 4);
  AppendLE32(
      AppendLE32(AppendLE32(AppendLE32(header + 4, 2), uint32_t(length)), uint32_t(json.size())),
      0x4E4F534A);  // "JSON"
  if (std::fwrite(header, sizeof header, 1, out) != 1) return false;
  if (std::fwrite(json.data(), 1, json.size(), out) != json.size()) return false;
  if (binaryBytes > 0) {
    char binary[8];
    AppendLE32(AppendLE32(binary, uint32_t(binaryBytes)), 0x004E4942);  // "BIN"
    if (std::fwrite(binary, sizeof binary, 1, out) != 1) return false;
    for (const MeshView& entry : entries) {
      if (!WriteObject(out, entry, up)) return false;
    }
    for (const Texture* texture : textures) {
      const size_t size = texture->image.size();
      const char padding[3] = {0, 0, 0};
      if (size > 0 && std::fwrite(texture->image.data(), 1, size, out) != size) return false;
      const size_t pad = size_t(Padded(size) - size);
      if (pad > 0 && std::fwrite(padding, 1, pad, out) != pad) return false;
    }
  }
  return std::ferror(out) == 0;
}

}  // namespace meshio
