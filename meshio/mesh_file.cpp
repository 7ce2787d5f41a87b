// The temporary-file-and-rename around the format's writer (the writers are in write_*.cpp, the
// format table in mesh_format.cpp).
#include "meshio/mesh_file.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "meshio/mesh_format.h"
#include "meshio/new_file.h"
#include "meshio/pending_output.h"

namespace meshio {

bool IsMeshFileName(const std::string& path) { return FormatOfPath(path) != MeshFormat::kUnknown; }

std::string TemporaryPathOf(const std::string& path) { return path + ".tmp"; }

namespace {

// The write through the temporary file: 0, or -1 with the errno of the step that failed in
// *failure (left 0 where there is none).
int WriteThroughTemporary(const std::string& path, std::span<const MeshView> meshes, UpAxis up,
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
    ok = format->write(out, meshes, up == UpAxis::kFormatDefault ? format->up : up);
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

int WriteMeshFile(const std::string& path, std::span<const MeshView> meshes, int* error,
                  UpAxis up) {
  int failure = 0;
  const int result = WriteThroughTemporary(path, meshes, up, &failure);
  if (error != nullptr) *error = result == 0 ? 0 : failure;
  return result;
}

}  // namespace meshio
