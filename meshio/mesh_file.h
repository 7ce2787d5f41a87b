// A mesh file written whole or not at all: the format's writer into a temporary file beside the
// target, renamed over it only when complete.
#pragma once
#include <cstdio>
#include <span>
#include <string>

#include "meshio/mesh_view.h"

namespace meshio {

// One output written through this process's own temporary file. Reserve before the long work (it
// checks what can be checked then: the format, the folder, the name), Write when the meshes are
// made. A reserved file that is never written is removed when the writer goes.
class MeshFileWriter {
 public:
  MeshFileWriter() = default;
  ~MeshFileWriter();
  MeshFileWriter(const MeshFileWriter&) = delete;
  MeshFileWriter& operator=(const MeshFileWriter&) = delete;

  // Follows `path` through symbolic links to the file it names (the link itself is kept), removes
  // the temporary files that ended processes left for that file, creates this process's temporary
  // file beside it and registers it (pending_output.h). 0, or -1 with *error the errno of the
  // failed step, or 0 for an extension that names no format.
  int Reserve(const std::string& path, int* error);

  // Writes `meshes` into the reserved file and renames it over the target, keeping the target's
  // permission bits; on failure removes it. 0, or -1 with *error as WriteMeshFile's.
  int Write(std::span<const MeshView> meshes, int* error, UpAxis up = UpAxis::kFormatDefault);

  // The temporary file while reserved (empty before), and the file it replaces.
  const std::string& Temporary() const { return temporary_; }
  const std::string& Target() const { return target_; }

 private:
  void Abandon();

  std::string path_, target_, temporary_;
  std::FILE* out_ = nullptr;
};

// Writes `meshes` to `path` in the format its extension names. Returns 0, or -1 for an unknown
// extension or a failed write; the file is written beside the target under a temporary name and
// renamed, so a failure leaves neither a partial file nor a changed target behind. The temporary
// file is registered for the length of the write (pending_output.h), so that an interrupt can
// remove it too. On failure *error, when given, is the errno of the step that failed (ENOSPC,
// EACCES, ...), or 0 where there is none (an unknown extension, meshes the format cannot count).
// `up` chooses the file's up axis. A symbolic link is written through to its target.
int WriteMeshFile(const std::string& path, std::span<const MeshView> meshes, int* error = nullptr,
                  UpAxis up = UpAxis::kFormatDefault);

// The name this process writes `path` through first, in the same folder, until it is renamed into
// place: hidden, the file's name (cut to leave room), the process id, ".tmp"; at most 255 bytes
// whatever the name. It is created only where nothing stands: a directory or a file another
// writer of this process holds there makes the write fail with EEXIST.
std::string TemporaryPathOf(const std::string& path);

// True when `path`'s extension (any case) names a format that WriteMeshFile writes.
bool IsMeshFileName(const std::string& path);

}  // namespace meshio
