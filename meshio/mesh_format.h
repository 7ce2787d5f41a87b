// The mesh formats, one row each: the writer, the up axis, what the writer holds while it writes,
// and how large its file comes out. The file writer takes its writer from here and the CLI's size
// check and progress line the rest.
#pragma once
#include <cstdint>
#include <string>

#include "meshio/writers.h"

namespace meshio {

enum class MeshFormat { kUnknown, kObj, kPly, kStl, kGlb };

// The counts a file's size follows.
struct MeshCounts {
  uint64_t vertices, faces, corners, triangles;  // triangles: the faces fanned (FanTriangleCount)
  bool uvs = false;                              // the vertices carry texture coordinates
};

struct MeshFormatRow {
  MeshFormat format;
  const char* extension;  // lower case, with the dot
  MeshWriter write;
  UpAxis up;  // what the programs that read the format take for up
  // The most one writing thread holds on top of the meshes: the chunks it makes and its scratch.
  uint64_t bytesPerWorker;
  // Whether the writer works out vertex normals (and so keeps an index of the faces around them).
  bool normals;
  // The bytes the file takes, about: exact but for a header's few bytes for the binary formats,
  // an estimate of the text for OBJ.
  uint64_t (*fileBytes)(const MeshCounts& counts);
};

// The format `path`'s extension names, in any case; kUnknown when no row has it.
MeshFormat FormatOfPath(const std::string& path);

// The row of `format`; null for kUnknown.
const MeshFormatRow* RowOf(MeshFormat format);

// The most a writer of `format` holds on top of the meshes while it writes a mesh of `faces`
// faces (all its threads together); 0 for kUnknown.
uint64_t ExportWorkingBytes(MeshFormat format, uint64_t faces);

// The bytes a mesh file of the format takes, about (the row's fileBytes); OBJ's estimate for
// kUnknown. `uvs`: with texture coordinates, in the formats that carry them.
uint64_t ExpectedFileBytes(MeshFormat format, uint64_t vertices, uint64_t faces, uint64_t corners,
                           uint64_t triangles, bool uvs = false);

}  // namespace meshio
