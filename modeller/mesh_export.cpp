// Scene export: the format table, the temporary-file-and-rename, and the OBJ writer (the binary
// formats are in export_*.cpp).
#include "modeller/mesh_export.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "modeller/scene_state.h"

namespace modeller {
namespace {

struct Format {
  const char* extension;  // lower case, with the dot
  MeshWriter write;
};

// New formats add one writer and one row here.
constexpr Format kFormats[] = {
    {".obj", WriteObj},
    {".ply", WritePly},
    {".stl", WriteStl},
    {".glb", WriteGlb},
};

MeshWriter WriterFor(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const Format& format : kFormats) {
    if (extension == format.extension) return format.write;
  }
  return nullptr;
}

}  // namespace

bool IsMeshFileName(const std::string& path) { return WriterFor(path) != nullptr; }

tsxVertex TransformedVertex(const Polyhedron& p, const tsxVertex& v) {
  if (!p.hasTransform) return v;
  const auto& m = p.transform;
  const double x = v.x, y = v.y, z = v.z;
  return {static_cast<float>(m[0] * x + m[1] * y + m[2] * z + m[3]),
          static_cast<float>(m[4] * x + m[5] * y + m[6] * z + m[7]),
          static_cast<float>(m[8] * x + m[9] * y + m[10] * z + m[11])};
}

bool WriteObj(std::FILE* out, std::span<const SceneEntry> entries) {
  unsigned long long base = 1;  // OBJ numbers vertices from 1, across the whole file
  if (std::fprintf(out, "# tellumorph scene: %zu objects\n", entries.size()) < 0) return false;
  for (const SceneEntry& entry : entries) {
    const Polyhedron& p = *entry.polyhedron;
    if (std::fprintf(out, "o polyhedron_%d\n", p.number) < 0) return false;
    for (const tsxVertex& raw : p.Vertices()) {
      const tsxVertex v = TransformedVertex(p, raw);
      if (std::fprintf(out, "v %.9g %.9g %.9g\n", double(v.x), double(v.y), double(v.z)) < 0) {
        return false;
      }
    }
    for (uint32_t f = 0; f < p.FaceCount(); ++f) {
      if (std::fputc('f', out) == EOF) return false;
      for (uint32_t index : p.Face(f)) {
        if (std::fprintf(out, " %llu", base + index) < 0) return false;
      }
      if (std::fputc('\n', out) == EOF) return false;
    }
    base += p.vertexCount;
  }
  return std::ferror(out) == 0;
}

int WriteMeshFile(const std::string& path, std::span<const SceneEntry> entries) {
  const MeshWriter write = WriterFor(path);
  if (write == nullptr) return -1;
  const std::string temporary = path + ".tmp";
  std::vector<char> buffer(1 << 16);
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) return -1;
  std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
  bool ok = write(out, entries);
  ok = (std::fclose(out) == 0) && ok;
  std::error_code error;
  if (ok) std::filesystem::rename(temporary, path, error);
  if (!ok || error) {
    std::remove(temporary.c_str());
    return -1;
  }
  return 0;
}

int ExportScene(const std::string& path) {
  SceneState& state = State();
  std::lock_guard lock(state.mutex);
  try {
    return WriteMeshFile(path, state.scene);
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace modeller
