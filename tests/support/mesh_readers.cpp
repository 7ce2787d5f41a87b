// Small readers of the exported mesh files, shared by the export and CLI tests.
#include "tests/support/mesh_readers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Turns the bytes of a PLY, STL, glTF binary or OBJ file, held in a string, into a MeshFile, and
// answers "" or a short text naming the first thing found wrong. ReadMeshFile picks the reader;
// the binary ones fetch floats and 32-bit words through LE32, FloatAt and VertexAt, which check no
// range, so a caller compares sizes with the file's before it reads. Readers append to the
// caller's MeshFile without clearing it, so pass a fresh one; after an error it can hold whatever
// was read up to that point. ReadGlb also recomputes each mesh's bounds with BoundsOf.
uint32_t LE32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  // Goes from the highest byte down, so 01 02 00 00 gives 0x201 on a host of either byte order.
  // Without the cast to uint8_t a signed char of 0x80 or more would spread its sign into the
  // higher bits.
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(bytes[at + size_t(i)]);
  return v;
}

float FloatAt(const std::string& bytes, size_t at) {
  const uint32_t bits = LE32(bytes, at);
  float value;
  // Copies the bits instead of converting the number: 0x3F800000 becomes 1.0f.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Three floats in a row, 12 bytes in all; normals have the same layout and are read through it
// too.
tsxVertex VertexAt(const std::string& bytes, size_t at) {
  return {FloatAt(bytes, at), FloatAt(bytes, at + 4), FloatAt(bytes, at + 8)};
}

}  // namespace

// The stream's state is not checked: a file that cannot be opened gives an empty string, just as
// an empty file does. The binary readers refuse that, while ReadObj takes it as a mesh with
// nothing in it. Binary mode keeps Windows from changing line ends inside binary data.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Starts from the first position, so an empty list throws std::out_of_range from at(0) instead of
// giving a made-up box.
Box BoundsOf(const std::vector<tsxVertex>& positions) {
  Box box{positions.at(0), positions.at(0)};
  for (const tsxVertex& v : positions) {
    box.low = {std::min(box.low.x, v.x), std::min(box.low.y, v.y), std::min(box.low.z, v.z)};
    box.high = {std::max(box.high.x, v.x), std::max(box.high.y, v.y), std::max(box.high.z, v.z)};
  }
  return box;
}

// Collects counts and types from the text header, then walks the binary body with the single
// offset `at`, which has to land exactly on the end of the file.
std::string ReadPly(const std::string& bytes, MeshFile* mesh) {
  const size_t end = bytes.find("end_header\n");
  if (bytes.rfind("ply\n", 0) != 0 || end == std::string::npos) return "no PLY header";
  // 11 is the length of "end_header\n": the stored header keeps its closing line, and the body
  // begins right after it.
  mesh->header = bytes.substr(0, end + 11);
  std::istringstream lines(mesh->header);
  uint64_t vertices = 0, faces = 0;
  std::vector<std::string> vertexProperties;
  std::string element, countType, indexType;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word;
    // A line with another first word (ply, comment, end_header) matches no branch below and is
    // passed over.
    words >> word;
    if (word == "format") {
      std::string format, version;
      words >> format >> version;
      if (format != "binary_little_endian" || version != "1.0") return "format " + format;
    } else if (word == "element") {
      // Kept across lines, because the property lines that follow belong to the element named
      // last.
      words >> element;
      if (element == "vertex")
        words >> vertices;
      else if (element == "face")
        words >> faces;
      else
        return "unexpected element " + element;
    } else if (word == "property") {
      std::string type;
      words >> type;
      if (element == "vertex") {
        std::string name;
        words >> name;
        if (type != "float") return "vertex property of type " + type;
        vertexProperties.push_back(name);
      } else if (type == "list") {
        std::string name;
        // "property list uchar uint vertex_indices" gives the count type uchar and the index type
        // uint.
        words >> countType >> indexType >> name;
        if (name != "vertex_indices") return "face list " + name;
      } else {
        return "face property " + type;
      }
    }
  }
  // Names and order must match exactly, since the body is read at fixed offsets: position at 0,
  // normal at 12, s and t at 24.
  const std::vector<std::string> plain = {"x", "y", "z", "nx", "ny", "nz"};
  std::vector<std::string> textured = plain;
  textured.insert(textured.end(), {"s", "t"});
  const bool uvs = vertexProperties == textured;
  if (vertexProperties != plain && !uvs) return "vertex properties";
  const size_t vertexBytes = uvs ? 32 : 24;
  // Both types take 4 bytes and are read as unsigned, so an index of -1 becomes 4294967295 and
  // fails the check against `vertices`. A header without a face list leaves the type empty and
  // ends here too.
  if (indexType != "uint" && indexType != "int") return "index type " + indexType;
  // 0 marks a count type that is not accepted.
  const size_t countBytes = countType == "uchar"                        ? 1
                            : countType == "ushort"                     ? 2
                            : countType == "uint" || countType == "int" ? 4
                                                                        : 0;
  if (countBytes == 0) return "count type " + countType;
  mesh->plyCountType = countType;
  mesh->plyIndexType = indexType;

  size_t at = end + 11;
  // One check for the whole vertex block, so the loop below reads without checking each vertex.
  if (bytes.size() < at + vertexBytes * vertices) return "file ends in the vertices";
  for (uint64_t v = 0; v < vertices; ++v, at += vertexBytes) {
    mesh->positions.push_back(VertexAt(bytes, at));
    mesh->normals.push_back(VertexAt(bytes, at + 12));
    if (uvs) mesh->uvs.emplace_back(FloatAt(bytes, at + 24), FloatAt(bytes, at + 28));
  }
  for (uint64_t f = 0; f < faces; ++f) {
    if (bytes.size() < at + countBytes) return "file ends in the faces";
    uint32_t n = 0;
    // Little-endian over 1, 2 or 4 bytes, last byte first: a ushort stored as 04 00 gives 4. The
    // decrement sits in the condition so the unsigned i stops at 0 without a pass at a wrapped
    // value.
    for (size_t i = countBytes; i-- > 0;) n = (n << 8) | uint8_t(bytes[at + i]);
    at += countBytes;
    if (bytes.size() < at + 4 * size_t(n)) return "file ends in a face";
    std::vector<uint32_t> face;
    for (uint32_t k = 0; k < n; ++k, at += 4) {
      face.push_back(LE32(bytes, at));
      if (face.back() >= vertices) return "index past the vertices";
    }
    mesh->faces.push_back(face);
  }
  // Bytes left over mean that the header's counts and the body disagree.
  if (at != bytes.size()) return "bytes after the faces";
  return "";
}

std::string ReadStl(const std::string& bytes, MeshFile* mesh) {
  // 84 is the 80 header bytes and the 4-byte triangle count.
  if (bytes.size() < 84) return "shorter than the STL header";
  mesh->header = bytes.substr(0, 80);
  const uint32_t triangles = LE32(bytes, 80);
  // A facet takes 50 bytes: 12 for the normal, 36 for three corners, 2 for the attribute word. Two
  // facets make a file of 184 bytes. The 64-bit product cannot wrap as a 32-bit one would.
  if (bytes.size() != 84 + 50 * uint64_t(triangles))
    return "size does not match the triangle count";
  for (uint32_t t = 0; t < triangles; ++t) {
    const size_t at = 84 + 50 * size_t(t);
    mesh->normals.push_back(VertexAt(bytes, at));
    // Facets share no vertices here: in a fresh MeshFile the second facet gets the indices 3, 4
    // and 5.
    const uint32_t first = uint32_t(mesh->positions.size());
    for (int k = 0; k < 3; ++k)
      mesh->positions.push_back(VertexAt(bytes, at + 12 + 12 * size_t(k)));
    mesh->faces.push_back({first, first + 1, first + 2});
    if (bytes[at + 48] != 0 || bytes[at + 49] != 0) return "attribute word not 0";
  }
  return "";
}

// Checks the file header and the chunks, then follows each node through its mesh, accessors and
// buffer views into the BIN bytes, joining all meshes into one list. Most faults come back as
// text, but the JSON library's at() and get() throw on an index out of range or a value of the
// wrong type.
std::string ReadGlb(const std::string& bytes, MeshFile* mesh) {
  // 20 bytes are the 12-byte file header and the first chunk's length and type, which the reads
  // below need.
  if (bytes.size() < 20 || bytes.compare(0, 4, "glTF") != 0) return "no glTF magic";
  if (LE32(bytes, 4) != 2) return "version not 2";
  if (LE32(bytes, 8) != bytes.size()) return "length field is not the file size";
  const uint32_t jsonLength = LE32(bytes, 12);
  // Widened to 64 bits so that a huge length cannot wrap round and pass the comparison.
  if (LE32(bytes, 16) != 0x4E4F534Au || jsonLength % 4 != 0 ||
      20 + uint64_t(jsonLength) > bytes.size()) {
    return "bad JSON chunk";
  }
  // The last argument turns exceptions off; text that does not parse gives a discarded value,
  // tested next.
  const nlohmann::json gltf = nlohmann::json::parse(bytes.substr(20, jsonLength), nullptr, false);
  if (gltf.is_discarded()) return "JSON does not parse";
  std::string bin;
  const size_t binAt = 20 + jsonLength;
  // The BIN chunk may be absent; `bin` then stays empty and a buffer that declares bytes fails
  // below.
  if (binAt < bytes.size()) {
    if (binAt + 8 > bytes.size() || LE32(bytes, binAt + 4) != 0x004E4942u) return "bad BIN chunk";
    const uint32_t binLength = LE32(bytes, binAt);
    // The chunk has to reach the end of the file, so a third chunk is refused.
    if (binLength % 4 != 0 || binAt + 8 + uint64_t(binLength) != bytes.size())
      return "BIN chunk length";
    bin = bytes.substr(binAt + 8, binLength);
  }
  if (gltf.value("asset", nlohmann::json::object()).value("version", "") != "2.0")
    return "asset version";
  // The buffer may be shorter than the chunk, whose length is a multiple of 4: 37 bytes sit in a
  // chunk of 40.
  if (gltf.contains("buffers") && gltf["buffers"][0].value("byteLength", size_t(0)) > bin.size())
    return "buffer longer than BIN";

  // Accessor `index` as floats (VEC3) or unsigned ints (SCALAR), read through its buffer view.
  auto view = [&](int index, size_t* count) -> std::pair<size_t, std::string> {
    const auto& accessor = gltf["accessors"].at(size_t(index));
    const auto& bufferView = gltf["bufferViews"].at(accessor["bufferView"].get<size_t>());
    *count = accessor["count"].get<size_t>();
    // The two offsets add up, each 0 when absent: a view at 96 with an accessor at 24 is read from
    // byte 120.
    const size_t offset =
        bufferView.value("byteOffset", size_t(0)) + accessor.value("byteOffset", size_t(0));
    const size_t length = bufferView["byteLength"].get<size_t>();
    // Here the empty string means failure, the reverse of what the readers return; the callers
    // test empty().
    return {offset, length > bin.size() ? "" : "ok"};
  };
  // value() returns a temporary, which the const reference keeps alive to the end of the function.
  const auto& nodes = gltf.value("nodes", nlohmann::json::array());
  const auto& scene = gltf["scenes"].at(gltf.value("scene", 0));
  if (scene["nodes"].size() != nodes.size()) return "scene does not list every node";
  for (const auto& node : nodes) {
    const auto& m = gltf["meshes"].at(node["mesh"].get<size_t>());
    // With one primitive per mesh, each node adds one entry to the per-mesh lists, which so stay
    // in step.
    if (m["primitives"].size() != 1) return "mesh with other than one primitive";
    const auto& primitive = m["primitives"][0];
    if (primitive.value("mode", 4) != 4) return "not triangles";
    const int positionAccessor = primitive["attributes"]["POSITION"].get<int>();
    const int normalAccessor = primitive["attributes"]["NORMAL"].get<int>();
    const auto& pa = gltf["accessors"].at(size_t(positionAccessor));
    // The loops below read three 4-byte floats per vertex, so another component type or shape
    // would be misread. The min and max are needed for the comparison with the real bounds.
    if (pa["componentType"] != 5126 || pa["type"] != "VEC3" || !pa.contains("min") ||
        !pa.contains("max")) {
      return "POSITION accessor";
    }
    size_t vertices = 0, normals = 0, indices = 0;
    const auto [pAt, pOk] = view(positionAccessor, &vertices);
    const auto [nAt, nOk] = view(normalAccessor, &normals);
    const auto [iAt, iOk] = view(primitive["indices"].get<int>(), &indices);
    const auto& ia = gltf["accessors"].at(primitive["indices"].get<size_t>());
    if (ia["componentType"] != 5125 || ia["type"] != "SCALAR") return "indices accessor";
    if (pOk.empty() || nOk.empty() || iOk.empty() || normals != vertices || indices % 3 != 0)
      return "accessor sizes";
    // Elements are taken as tightly packed: 12 bytes for a position or normal, 4 for an index.
    if (pAt + 12 * vertices > bin.size() || nAt + 12 * vertices > bin.size() ||
        iAt + 4 * indices > bin.size()) {
      return "accessor past the BIN chunk";
    }
    if (primitive["attributes"].contains("TEXCOORD_0")) {
      const int uvAccessor = primitive["attributes"]["TEXCOORD_0"].get<int>();
      const auto& ua = gltf["accessors"].at(size_t(uvAccessor));
      if (ua["componentType"] != 5126 || ua["type"] != "VEC2") return "TEXCOORD_0 accessor";
      size_t count = 0;
      const auto [uAt, uOk] = view(uvAccessor, &count);
      if (uOk.empty() || count != vertices || uAt + 8 * count > bin.size())
        return "TEXCOORD_0 size";
      for (size_t v = 0; v < count; ++v)
        mesh->uvs.emplace_back(FloatAt(bin, uAt + 8 * v), FloatAt(bin, uAt + 8 * v + 4));
    }
    mesh->meshMaterials.push_back(primitive.value("material", -1));
    // Taken before this mesh's vertices are appended, to turn its own indices into indices of the
    // joined list: after a mesh of 8 vertices, index 2 becomes 10.
    const uint32_t base = uint32_t(mesh->positions.size());
    // This mesh's positions alone, because the accessor's bounds do not cover the meshes before
    // it.
    std::vector<tsxVertex> own;
    for (size_t v = 0; v < vertices; ++v) {
      own.push_back(VertexAt(bin, pAt + 12 * v));
      mesh->positions.push_back(own.back());
      mesh->normals.push_back(VertexAt(bin, nAt + 12 * v));
    }
    const Box box = BoundsOf(own);
    const float low[3] = {box.low.x, box.low.y, box.low.z},
                high[3] = {box.high.x, box.high.y, box.high.z};
    for (int i = 0; i < 3; ++i) {
      // Compared exactly: a float widens to double without loss, so the JSON must carry enough
      // digits to give the same value. For 0.1f a written 0.1 would not match.
      if (pa["min"][size_t(i)].get<double>() != low[i] ||
          pa["max"][size_t(i)].get<double>() != high[i]) {
        return "POSITION bounds differ from the positions";
      }
    }
    for (size_t t = 0; t < indices / 3; ++t) {
      std::vector<uint32_t> face;
      for (size_t k = 0; k < 3; ++k) {
        const uint32_t index = LE32(bin, iAt + 4 * (3 * t + k));
        // Tested before `base` is added; afterwards an index too large could point into another
        // mesh unnoticed.
        if (index >= vertices) return "index past the mesh's vertices";
        face.push_back(base + index);
      }
      mesh->faces.push_back(face);
    }
    mesh->meshNames.push_back(node.value("name", ""));
    mesh->meshVertices.push_back(vertices);
    mesh->meshFaces.push_back(indices / 3);
  }
  // Each material's base colour picture, through its texture, image and buffer view.
  for (const auto& material : gltf.value("materials", nlohmann::json::array())) {
    const auto& pbr = material.value("pbrMetallicRoughness", nlohmann::json::object());
    if (!pbr.contains("baseColorTexture")) return "material without a base colour texture";
    const auto& texture = gltf["textures"].at(pbr["baseColorTexture"]["index"].get<size_t>());
    if (!gltf.contains("samplers") || texture["sampler"].get<size_t>() >= gltf["samplers"].size())
      return "texture without its sampler";
    const auto& image = gltf["images"].at(texture["source"].get<size_t>());
    const auto& bufferView = gltf["bufferViews"].at(image["bufferView"].get<size_t>());
    if (bufferView.contains("target")) return "image view with a target";
    const size_t offset = bufferView.value("byteOffset", size_t(0));
    const size_t length = bufferView["byteLength"].get<size_t>();
    if (offset + length > bin.size()) return "image past the BIN chunk";
    mesh->images.emplace_back(image.value("mimeType", ""), bin.substr(offset, length));
  }
  return "";
}

// Sorts lines by their prefix and skips those it does not know, such as comments and "vn", so
// `normals` stays empty. Only faces can make it fail.
std::string ReadObj(const std::string& text, MeshFile* mesh) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("o ", 0) == 0) {
      mesh->meshNames.push_back(line.substr(2));
      // The counts start at 0 and the "v" and "f" branches raise the last one. Without an "o" line
      // the lists stay empty, hence the empty() tests there.
      mesh->meshVertices.push_back(0);
      mesh->meshFaces.push_back(0);
    } else if (line.rfind("v ", 0) == 0) {
      char* end = nullptr;
      tsxVertex v{};
      v.x = std::strtof(line.c_str() + 2, &end);
      // Each call goes on where the one before stopped; a missing number reads as 0.
      v.y = std::strtof(end, &end);
      v.z = std::strtof(end, &end);
      mesh->positions.push_back(v);
      if (!mesh->meshVertices.empty()) ++mesh->meshVertices.back();
    } else if (line.rfind("vt ", 0) == 0) {
      char* end = nullptr;
      const float u = std::strtof(line.c_str() + 3, &end);
      const float v = std::strtof(end, &end);
      mesh->uvs.emplace_back(u, v);
    } else if (line.rfind("f ", 0) == 0) {
      // "f A B C" or "f A/A' B/B' C/C'"
      std::istringstream words(line.substr(2));
      std::vector<uint32_t> face, uvFace;
      for (std::string corner; words >> corner;) {
        char* end = nullptr;
        // OBJ counts from 1: the corner 3/4 gives position 2 and texture coordinate 3. An index of
        // 0 wraps to 4294967295, and no index is compared with the number of vertices.
        face.push_back(uint32_t(std::strtoull(corner.c_str(), &end, 10) - 1));
        if (*end == '/') uvFace.push_back(uint32_t(std::strtoull(end + 1, &end, 10) - 1));
        // Anything after the second number is refused, so corners with a normal index (3/4/5 or
        // 3//5) fail here.
        if (*end != '\0') return "face corner " + corner;
      }
      if (!uvFace.empty() && uvFace.size() != face.size()) return "face with some texture corners";
      mesh->faces.push_back(face);
      // Added for textured faces only, so uvFaces lines up with faces only when every face has
      // texture corners.
      if (!uvFace.empty()) mesh->uvFaces.push_back(uvFace);
      if (!mesh->meshFaces.empty()) ++mesh->meshFaces.back();
    } else if (line.rfind("mtllib ", 0) == 0) {
      mesh->materialLibrary = line.substr(7);
    } else if (line.rfind("usemtl ", 0) == 0) {
      mesh->materialsUsed.push_back(line.substr(7));
    }
  }
  return "";
}

// The extension is compared with its dot and by case: ".OBJ" goes to ReadGlb.
std::string ReadMeshFile(const std::string& bytes, const std::string& extension, MeshFile* mesh) {
  return extension == ".obj"   ? ReadObj(bytes, mesh)
         : extension == ".ply" ? ReadPly(bytes, mesh)
         : extension == ".stl" ? ReadStl(bytes, mesh)
                               : ReadGlb(bytes, mesh);
}
