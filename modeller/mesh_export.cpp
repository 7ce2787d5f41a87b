// Scene export: the temporary-file-and-rename around the format's writer (the writers are in
// export_*.cpp, the format table in mesh_format.cpp).
#include "modeller/mesh_export.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "modeller/mesh_format.h"
#include "modeller/new_file.h"
#include "modeller/pending_output.h"
#include "modeller/scene_state.h"

namespace modeller {

bool IsMeshFileName(const std::string& path) { return FormatOfPath(path) != MeshFormat::kUnknown; }

tsxVertex ToFileAxes(const tsxVertex& v, UpAxis up) {
  if (up != UpAxis::kY) return v;
  return {v.x, v.z, 0.0f - v.y};  // 0 - 0 is +0, where -v.y would write "-0"
}

tsxVertex TransformedVertex(const Polyhedron& p, const tsxVertex& v) {
  if (!p.hasTransform) return v;
  const auto& m = p.transform;
  const double x = v.x, y = v.y, z = v.z;
  return {static_cast<float>(m[0] * x + m[1] * y + m[2] * z + m[3]),
          static_cast<float>(m[4] * x + m[5] * y + m[6] * z + m[7]),
          static_cast<float>(m[8] * x + m[9] * y + m[10] * z + m[11])};
}

std::string TemporaryPathOf(const std::string& path) { return path + ".tmp"; }

namespace {

// The write through the temporary file: 0, or -1 with the errno of the step that failed in
// *failure (left 0 where there is none).
int WriteThroughTemporary(const std::string& path, std::span<const SceneEntry> entries, UpAxis up,
                          int* failure) {
  const MeshFormatRow* format = RowOf(FormatOfPath(path));
  if (format == nullptr) return -1;
  const std::string temporary = TemporaryPathOf(path);
  std::vector<char> buffer(1 << 16);
  // Created only where nothing stands (a file of the user's by that name is kept, and the write
  // refused), then registered, so that an interrupt from then on removes it.
  errno = 0;
  std::FILE* out = CreateNewFile(temporary);
  if (out == nullptr) {
    *failure = errno;
    return -1;
  }
  RegisterPendingOutput(temporary, path);
  std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
  errno = 0;
  bool ok = false;
  try {
    ok = format->write(out, entries, up == UpAxis::kFormatDefault ? format->up : up);
    if (!ok) *failure = errno;
  } catch (const std::bad_alloc&) {
    *failure = ENOMEM;
  } catch (const std::exception&) {
  }
  errno = 0;
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    *failure = errno;
  }
  std::error_code renamed;
  if (ok) std::filesystem::rename(temporary, path, renamed);
  if (renamed) *failure = renamed.value();
  if (!ok || renamed) std::remove(temporary.c_str());
  ClearPendingOutput();
  return ok && !renamed ? 0 : -1;
}

}  // namespace

int WriteMeshFile(const std::string& path, std::span<const SceneEntry> entries, int* error,
                  UpAxis up) {
  int failure = 0;
  const int result = WriteThroughTemporary(path, entries, up, &failure);
  if (error != nullptr) *error = result == 0 ? 0 : failure;
  return result;
}

int ExportScene(const std::string& path, int* error, UpAxis up) {
  SceneState& state = State();
  std::lock_guard lock(state.mutex);
  try {
    return WriteMeshFile(path, state.scene, error, up);
  } catch (const std::exception&) {
    ClearPendingOutput();
    if (error != nullptr) *error = 0;
    return -1;
  }
}

}  // namespace modeller
