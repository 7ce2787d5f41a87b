// The mesh-format table.
#include "meshio/mesh_format.h"

#include <algorithm>

#include <cctype>
#include <filesystem>

#include "meshio/chunking.h"
#include "meshio/normals.h"
#include "parallel/thread_pool.h"

namespace meshio {

using parallel::WorkerCount;
namespace {

uint64_t ObjBytes(const MeshCounts& c) {
  // "v " and three numbers of about 11 characters per vertex, "f" and about 8 per corner; with
  // texture coordinates "vt " and two numbers per vertex, and "/" and about 7 more per corner.
  const uint64_t plain = 36 * c.vertices + 2 * c.faces + 8 * c.corners;
  return c.uvs ? plain + 25 * c.vertices + 8 * c.corners : plain;
}
uint64_t PlyBytes(const MeshCounts& c) {
  return 300 + (c.uvs ? 32 : 24) * c.vertices + c.faces + 4 * c.corners;
}
uint64_t StlBytes(const MeshCounts& c) { return 84 + 50 * c.triangles; }
uint64_t GlbBytes(const MeshCounts& c) {
  return 1024 + (c.uvs ? 32 : 24) * c.vertices + 12 * c.triangles;
}

// New formats add one writer and one row here.
constexpr MeshFormatRow kFormats[] = {
    {MeshFormat::kObj, ".obj", WriteObj, UpAxis::kY, chunking::kObjBytesPerWorker, false, ObjBytes},
    {MeshFormat::kPly, ".ply", WritePly, UpAxis::kZ, chunking::kPlyBytesPerWorker, true, PlyBytes},
    {MeshFormat::kStl, ".stl", WriteStl, UpAxis::kZ, chunking::kStlBytesPerWorker, false, StlBytes},
    {MeshFormat::kGlb, ".glb", WriteGlb, UpAxis::kY, chunking::kGlbBytesPerWorker, true, GlbBytes},
};

}  // namespace

MeshFormat FormatOfPath(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const MeshFormatRow& row : kFormats) {
    if (extension == row.extension) return row.format;
  }
  return MeshFormat::kUnknown;
}

const MeshFormatRow* RowOf(MeshFormat format) {
  for (const MeshFormatRow& row : kFormats) {
    if (row.format == format) return &row;
  }
  return nullptr;
}

uint64_t ExportWorkingBytes(MeshFormat format, uint64_t faces) {
  const MeshFormatRow* row = RowOf(format);
  if (row == nullptr) return 0;
  // The normals' index: per block of faces the ranges it touches (a list of a few, 64 bytes with
  // its vector) while it is made, then one entry per block and range.
  const uint64_t index = row->normals ? 64 * (faces / NormalRanges::kBlockFaces + 1) : 0;
  // A writer starts no more threads than it has chunks: a small mesh takes one or two however
  // many cores there are. No section of any format has more chunks than this (the smallest face
  // chunk is STL's, and a vertex chunk holds twice as many vertices as there are faces about them).
  const uint64_t chunks = faces / chunking::kStlFaces + 2;
  return std::min<uint64_t>(WorkerCount(), chunks) * row->bytesPerWorker + index;
}

uint64_t ExpectedFileBytes(MeshFormat format, uint64_t vertices, uint64_t faces, uint64_t corners,
                           uint64_t triangles, bool uvs) {
  const MeshCounts counts = {vertices, faces, corners, triangles, uvs};
  const MeshFormatRow* row = RowOf(format);
  return row != nullptr ? row->fileBytes(counts) : ObjBytes(counts);
}

}  // namespace meshio
