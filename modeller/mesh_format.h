// The mesh formats the export writes, one row each: the export takes its writer from here and the
// CLI's size check what that writer holds while it writes.
#pragma once
#include <cstdint>
#include <string>

#include "modeller/mesh_export.h"

namespace modeller {

enum class MeshFormat { kUnknown, kObj, kPly, kStl, kGlb };

struct MeshFormatRow {
  MeshFormat format;
  const char* extension;  // lower case, with the dot
  MeshWriter write;
  UpAxis up;  // what the programs that read the format take for up
  // The most one writing thread holds on top of the scene: the chunks it makes and its scratch.
  uint64_t bytesPerWorker;
  // Whether the writer works out vertex normals (and so keeps an index of the faces around them).
  bool normals;
};

// The format `path`'s extension names, in any case; kUnknown when no row has it.
MeshFormat FormatOfPath(const std::string& path);

// The row of `format`; null for kUnknown.
const MeshFormatRow* RowOf(MeshFormat format);

// The most a writer of `format` holds on top of the scene while it writes a polyhedron of `faces`
// faces (all its threads together); 0 for kUnknown.
uint64_t ExportWorkingBytes(MeshFormat format, uint64_t faces);

}  // namespace modeller
