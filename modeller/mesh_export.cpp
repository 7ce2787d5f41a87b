// The scene's export through meshio/, over views of the polyhedra's arrays.
#include "modeller/mesh_export.h"

#include <cstddef>
#include <exception>
#include <mutex>
#include <type_traits>

#include "meshio/mesh_file.h"
#include "meshio/pending_output.h"
#include "modeller/scene_state.h"

namespace modeller {
namespace {

// The view reads the host's vertex array as meshio's vertices: the same three floats.
static_assert(std::is_standard_layout_v<tsxVertex> && std::is_standard_layout_v<meshio::Vertex>);
// Equal sizes give the two arrays the same stride; a difference would shift every vertex after the
// first.
static_assert(sizeof(tsxVertex) == sizeof(meshio::Vertex) &&
              alignof(tsxVertex) == alignof(meshio::Vertex));
static_assert(offsetof(tsxVertex, x) == offsetof(meshio::Vertex, x) &&
              offsetof(tsxVertex, y) == offsetof(meshio::Vertex, y) &&
              offsetof(tsxVertex, z) == offsetof(meshio::Vertex, z));

meshio::Vertex Of(const tsxVertex& v) { return {v.x, v.y, v.z}; }
tsxVertex Of(const meshio::Vertex& v) { return {v.x, v.y, v.z}; }

}  // namespace

// The vertices, indices and offsets are borrowed, not copied, so the polyhedron must outlive the
// view and keep its arrays unchanged while the view is in use.
meshio::MeshView ViewOf(const Polyhedron& p) {
  meshio::MeshView view;
  view.vertices = {reinterpret_cast<const meshio::Vertex*>(p.vertices.get()), p.vertexCount};
  view.faceIndices = {p.faceIndices.data(), p.faceIndices.size()};
  view.faceOffsets = {p.faceOffsets.data(), p.faceOffsets.size()};
  view.hasTransform = p.hasTransform;
  view.transform = p.transform;
  // The number is the one the call log shows: "#3" there is "polyhedron_3" here.
  view.name = "polyhedron_" + std::to_string(p.number);
  return view;
}

tsxVertex TransformedVertex(const Polyhedron& p, const tsxVertex& v) {
  if (!p.hasTransform) return v;
  // Only the transform fields are filled, with no mesh behind them, so that a single vertex goes
  // through meshio's own transform code instead of a second copy of the arithmetic.
  meshio::MeshView transform;
  transform.hasTransform = true;
  transform.transform = p.transform;
  return Of(meshio::TransformedVertex(transform, Of(v)));
}

std::vector<tsxVertex> WrittenVertices(const Polyhedron& p) {
  std::vector<tsxVertex> out;
  out.reserve(p.vertexCount);
  // Order and count stay those of the source, so the face indices apply to the result unchanged.
  for (const tsxVertex& v : p.Vertices()) out.push_back(TransformedVertex(p, v));
  return out;
}

uint64_t FanTriangleCount(const Polyhedron& p) { return meshio::FanTriangleCount(ViewOf(p)); }

int WriteMeshFile(const std::string& path, std::span<const SceneEntry> entries, int* error,
                  meshio::UpAxis up) {
  // Takes no lock itself: entries from the live scene need its mutex held until the write is over,
  // as the views look into the polyhedra. A polyhedron entered twice gets two views.
  std::vector<meshio::MeshView> views;
  views.reserve(entries.size());
  for (const SceneEntry& entry : entries) views.push_back(ViewOf(*entry.polyhedron));
  return meshio::WriteMeshFile(path, views, error, up);
}

int ExportScene(const std::string& path, int* error, meshio::UpAxis up) {
  SceneState& state = State();
  // Held for the whole export, so no host call can alter or free a mesh halfway through; those
  // calls wait until the file is done.
  std::lock_guard lock(state.mutex);
  try {
    return WriteMeshFile(path, state.scene, error, up);
  } catch (const std::exception&) {
    meshio::ClearPendingOutput();
    // An exception carries no error number, so the caller's variable is set to 0 rather than left
    // with an old value.
    if (error != nullptr) *error = 0;
    return -1;
  }
}

}  // namespace modeller
