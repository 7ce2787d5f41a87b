// Small readers of the exported mesh files, written from the formats' published layouts, so that
// tests check the bytes without the writers' code: binary PLY, binary STL, glTF binary and OBJ.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/tsxapi.h"

struct MeshFile {
  std::vector<tsxVertex> positions;
  std::vector<tsxVertex> normals;            // PLY and glTF: per vertex; STL: per facet
  std::vector<std::vector<uint32_t>> faces;  // indices into positions (STL: 3 fresh ones per facet)
  // glTF: per mesh its name, vertex and triangle count; OBJ: per "o" object.
  std::vector<std::string> meshNames;
  std::vector<size_t> meshVertices, meshFaces;
  std::string plyCountType;  // the face list's count type as the PLY header names it
  std::string plyIndexType;  // and its index type
  std::string header;        // PLY: the text header; STL: the 80 header bytes
  // Texture coordinates as the file holds them. PLY (s, t) and glTF (TEXCOORD_0): one per vertex;
  // OBJ: the "vt" lines, which uvFaces index corner by corner (0-based, like faces).
  std::vector<std::pair<float, float>> uvs;
  std::vector<std::vector<uint32_t>> uvFaces;
  // OBJ: its "mtllib" and "usemtl" names. glTF: per material its base colour texture's image as
  // its mime type and bytes, and per mesh its material (-1 for none).
  std::string materialLibrary;
  std::vector<std::string> materialsUsed;
  std::vector<std::pair<std::string, std::string>> images;
  std::vector<int> meshMaterials;
};

// Each returns "" when the whole file parsed exactly (no byte left over), else what was wrong.
std::string ReadPly(const std::string& bytes, MeshFile* mesh);
std::string ReadStl(const std::string& bytes, MeshFile* mesh);
std::string ReadGlb(const std::string& bytes, MeshFile* mesh);
std::string ReadObj(const std::string& text, MeshFile* mesh);
// By the file name's extension: ".obj", ".ply", ".stl", anything else as glTF binary.
std::string ReadMeshFile(const std::string& bytes, const std::string& extension, MeshFile* mesh);

std::string ReadWholeFile(const std::string& path);

// The bounding box of the positions.
struct Box {
  tsxVertex low, high;
};
Box BoundsOf(const std::vector<tsxVertex>& positions);
