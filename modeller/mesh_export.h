// The host's export command: the scene's polyhedra handed to meshio/ as views of their own arrays.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "api/tsxapi.h"
#include "meshio/mesh_view.h"
#include "modeller/scene.h"

namespace modeller {

// Writes the whole scene to `path` (meshio::WriteMeshFile: the format by the extension, whole or
// not at all). Returns 0, or -1 with *error, when given, the errno of the failed step or 0.
int ExportScene(const std::string& path, int* error = nullptr,
                meshio::UpAxis up = meshio::UpAxis::kFormatDefault);

// The same for the given entries, without taking the scene's lock (the caller keeps them alive).
int WriteMeshFile(const std::string& path, std::span<const SceneEntry> entries,
                  int* error = nullptr, meshio::UpAxis up = meshio::UpAxis::kFormatDefault);

// A view of the polyhedron's own arrays (nothing copied but its transform), named "polyhedron_N"
// after its creation number; valid while the polyhedron lives and keeps its faces.
meshio::MeshView ViewOf(const Polyhedron& polyhedron);

// A vertex as it is written: the object's vertex transform applied (meshio::TransformedVertex).
tsxVertex TransformedVertex(const Polyhedron& polyhedron, const tsxVertex& vertex);

// Every vertex of the object as it is written (TransformedVertex of each, in vertex-array order).
std::vector<tsxVertex> WrittenVertices(const Polyhedron& polyhedron);

// Triangles the faces give when each k-gon is fanned into k - 2 (meshio::FanTriangleCount).
uint64_t FanTriangleCount(const Polyhedron& polyhedron);

}  // namespace modeller
