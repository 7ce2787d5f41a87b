// The build shared by all three primitives: create through the host, displace, post-process, add to
// the scene, hand the dialog back, force the click.
#pragma once
#include <atomic>
#include <cstdint>

#include "api/primitive.h"
#include "api/tsxapi.h"
#include "bitmap/pixel_grid.h"

struct BuildRequest {
  const PixelGrid*
      grid;            // accepted grid (3 by 3 or more); its block stays alive until the build ends
  int32_t type;        // a PrimitiveType (api/primitive.h)
  int32_t tessellate;  // 0 or 1
  int32_t hostExtensionId;
  void (*restore)(void* context);  // the end-of-build restore of the dialog; may be null
  void* restoreContext;
};

// The sequence's steps as it marks their ends: the host's create (up to the vertex array), the
// displacement, the tessellation (only when asked for) and the face adjacency.
enum class BuildStep : int32_t { kCreate, kDisplace, kTessellate, kAdjacency };

// Where a build stands; written by the builder only, read by whoever shows progress on another
// thread (hence atomic; the row and column are stored once per outer loop step, relaxed).
struct BuildProgress {
  std::atomic<tsxPolyhedron*> polyhedron;
  std::atomic<int32_t> row;
  std::atomic<int32_t> column;
  std::atomic<int32_t> created{0};  // 1 once the host has given the polyhedron and its vertex array
  // Called on the building thread as each step ends, for whoever times the steps; may be null.
  void (*stepDone)(void* context, BuildStep step) = nullptr;
  void* stepContext = nullptr;
};

// Runs the whole sequence on the calling thread. A create that returns nothing, or a missing vertex
// array, is written through never; the restore and the forced click happen on every path.
void RunBuildSequence(const BuildRequest& request, BuildProgress* progress);
