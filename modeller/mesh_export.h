// Mesh files of the scene: one writer per format, chosen by the file name's extension.
#pragma once
#include <cstdio>
#include <span>
#include <string>

#include "host/tsxapi.h"
#include "modeller/scene.h"

namespace modeller {

// Writes the whole scene to `path`. Returns 0, or -1 for an unknown extension or a failed write;
// the file is written beside the target under a temporary name and renamed, so a failure leaves
// neither a partial file nor a changed target behind.
int ExportScene(const std::string& path);

// The same for the given entries, without taking the scene's lock (the caller keeps them alive).
int WriteMeshFile(const std::string& path, std::span<const SceneEntry> entries);

// A vertex as it is written: the object's vertex transform applied (three rows of 3x3 | translation:
// x' = m0 x + m1 y + m2 z + m3, ...), computed in double and rounded once to float. Without a
// transform, the vertex itself.
tsxVertex TransformedVertex(const Polyhedron& polyhedron, const tsxVertex& vertex);

// A format writer: the whole file into an open stream. Returns false on a write error.
using MeshWriter = bool (*)(std::FILE* out, std::span<const SceneEntry> entries);

// Wavefront OBJ: per object an "o" line, its "v" lines in vertex-array order, its "f" lines (1-based,
// numbered on across objects), every float with 9 significant digits so it reads back bit-exact.
bool WriteObj(std::FILE* out, std::span<const SceneEntry> entries);

}  // namespace modeller
