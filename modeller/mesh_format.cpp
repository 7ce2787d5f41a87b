// The mesh-format table.
#include "modeller/mesh_format.h"

#include <cctype>
#include <filesystem>

#include "modeller/export_chunking.h"
#include "parallel/thread_pool.h"

namespace modeller {

using parallel::WorkerCount;
namespace {

// New formats add one writer and one row here.
constexpr MeshFormatRow kFormats[] = {
    {MeshFormat::kObj, ".obj", WriteObj, UpAxis::kY, chunking::kObjBytesPerWorker, false},
    {MeshFormat::kPly, ".ply", WritePly, UpAxis::kZ, chunking::kPlyBytesPerWorker, true},
    {MeshFormat::kStl, ".stl", WriteStl, UpAxis::kZ, chunking::kStlBytesPerWorker, false},
    {MeshFormat::kGlb, ".glb", WriteGlb, UpAxis::kY, chunking::kGlbBytesPerWorker, true},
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
  return WorkerCount() * row->bytesPerWorker + index;
}

}  // namespace modeller
