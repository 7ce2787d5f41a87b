// The build shared by all three primitives, over the host API: create, displace, post-process, add
// to the scene, hand the dialog back, force the click.
#include "builders/build_sequence.h"

#include <array>

#include "builders/displace.h"
#include "builders/placement.h"
#include "builders/sampling.h"

static_assert(sizeof(tsxVertex) == 3 * sizeof(float),
              "the vertex array is three floats per vertex");

namespace {

// Step 1. Nothing is created for an unknown type or for a grid that cannot be sampled whole.
tsxPolyhedron* CreatePrimitive(const PixelGrid& grid, int32_t type) {
  const int32_t w = grid.width;
  const int32_t h = grid.rows;
  switch (type) {
    case kPlane:
      return tsxCreatePlane(w - 1, h - 1);
    case kCylinder:
      return tsxCreateCylinder(w, h, 1.0f, 1.0f, 2.0f);
    case kSphere:
      return tsxCreateSphere(w, h + 1, 1.0f);
    default:
      return nullptr;
  }
}

// Step 3.
void Displace(const PixelGrid& grid, int32_t type, float* vertices, BuildProgress* progress) {
  DisplaceProgress where{};
  if (progress != nullptr) where = DisplaceProgress{&progress->row, &progress->column};
  switch (type) {
    case kPlane:
      DisplacePlane(grid, vertices, where);
      break;
    case kCylinder:
      DisplaceCylinder(grid, vertices, where);
      break;
    case kSphere:
      DisplaceSphere(grid, vertices, where);
      break;
    default:
      break;
  }
}

void MarkDone(BuildProgress* progress, BuildStep step) {
  if (progress != nullptr && progress->stepDone != nullptr) {
    progress->stepDone(progress->stepContext, step);
  }
}

}  // namespace

void RunBuildSequence(const BuildRequest& request, BuildProgress* progress) {
  tsxPolyhedron* polyhedron = nullptr;
  if (request.grid != nullptr && CanSample(*request.grid)) {
    polyhedron = CreatePrimitive(*request.grid, request.type);
  }
  if (progress != nullptr) progress->polyhedron = polyhedron;

  // A missing polyhedron or vertex array is never written through nor handed on.
  tsxVertex* vertices = polyhedron != nullptr ? tsxPolyhGetVxArray(polyhedron) : nullptr;
  if (progress != nullptr) progress->created = vertices != nullptr ? 1 : 0;
  if (vertices != nullptr) {
    MarkDone(progress, BuildStep::kCreate);
    Displace(*request.grid, request.type, reinterpret_cast<float*>(vertices), progress);
    MarkDone(progress, BuildStep::kDisplace);
    if (request.tessellate) {
      tsxPolyhTessellate(polyhedron);
      MarkDone(progress, BuildStep::kTessellate);
    }
    tsxPolyhComputeFaceAdjacency(polyhedron);
    MarkDone(progress, BuildStep::kAdjacency);
    tsxPolyhMarkTopologyChange(polyhedron);
    tsxPolyhMarkGeomChange(polyhedron);
    if (request.type == kPlane) {
      // A half turn about z; the host copies what it keeps.
      std::array<float, 12> transform = placement::kPlaneHalfTurn;
      tsxPolyhSetVxTxmx(polyhedron, transform.data());
    }
    tsxSceneAddObject(polyhedron, 0);
  }

  if (request.restore != nullptr) request.restore(request.restoreContext);
  tsxForceLeftClick(request.hostExtensionId);
}
