// A mesh file written whole or not at all: the format's writer into a temporary file beside the
// target, renamed over it only when complete.
#pragma once
#include <span>
#include <string>

#include "meshio/mesh_view.h"

namespace meshio {

// Writes `meshes` to `path` in the format its extension names. Returns 0, or -1 for an unknown
// extension or a failed write; the file is written beside the target under a temporary name and
// renamed, so a failure leaves neither a partial file nor a changed target behind. The temporary
// file is registered for the length of the write (pending_output.h), so that an interrupt can
// remove it too. On failure *error, when given, is the errno of the step that failed (ENOSPC,
// EACCES, ...), or 0 where there is none (an unknown extension, meshes the format cannot count).
// `up` chooses the file's up axis.
int WriteMeshFile(const std::string& path, std::span<const MeshView> meshes, int* error = nullptr,
                  UpAxis up = UpAxis::kFormatDefault);

// The name a write to `path` goes to first, beside it, until it is renamed into place. It is
// created only where nothing stands: a file already there is kept and the write fails with EEXIST.
std::string TemporaryPathOf(const std::string& path);

// True when `path`'s extension (any case) names a format that WriteMeshFile writes.
bool IsMeshFileName(const std::string& path);

}  // namespace meshio
