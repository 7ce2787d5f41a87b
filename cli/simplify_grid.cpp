// --max-error and --max-triangles over the simplifier (simplify/): the request's grid and options
// handed over as plain arrays, the result put into a polyhedron of the stand-in host, and the
// simplifier's failures worded as the tool words them.
#include "cli/simplify_grid.h"

#include <algorithm>
#include <type_traits>

#include "api/primitive.h"
#include "builders/placement.h"
#include "builders/sampling.h"
#include "cli/build_size.h"
#include "parallel/thread_pool.h"
#include "simplify/simplify.h"

bool SimplifyGrid(const SimplifyRequest& request, SimplifiedMesh* mesh, std::string* message) {
  const PixelGrid& grid = *request.grid;
  simplify::Input input;
  input.pixels = grid.bits;
  input.stride = RowStride(grid);
  input.topDown = grid.topDown == 1;
  input.width = grid.width;
  input.rows = grid.rows;
  input.samples16 = request.samples16;
  input.values = request.values;
  input.perUnit = request.perUnit;
  input.valueLow = request.valueLow;
  input.valueHigh = request.valueHigh;
  input.type = request.type;
  input.height = request.height;
  input.relief = request.relief;
  input.invert = request.invert;
  input.maxError = request.maxError;
  input.maxTriangles = request.maxTriangles;
  input.size = request.size;
  input.pixelsDone = request.pixelsDone;
  input.threads = request.threads > 0 ? unsigned(request.threads) : parallel::WorkerCount();
  const MemoryLimit free = AvailableMemory();
  if (free.known) input.freeBytes = free.bytes;
  simplify::Output out;
  std::string reason;
  if (!CanSample(grid)) input.pixels = nullptr;  // its block may be short: refused as unusable
  if (!simplify::Simplify(input, &out, &reason)) {
    switch (out.failure) {
      case simplify::Failure::kLimitBelowCoarsest:
        *message = "tellumorph: this picture's coarsest " +
                   std::string(PrimitiveName(request.type)) + " has " +
                   std::to_string(out.coarsestTriangles) +
                   " triangles, more than --max-triangles " + std::to_string(request.maxTriangles);
        break;
      case simplify::Failure::kCannotScale:
        *message = "tellumorph: cannot scale the mesh to --size";
        break;
      default:
        *message = "tellumorph: " + reason;
        break;
    }
    return false;
  }
  // The simplifier's arrays become the polyhedron's: the triangles moved, the vertices copied
  // and freed, so the mesh is not held twice.
  auto p = std::make_unique<modeller::Polyhedron>();
  p->primitive = PrimitiveType(request.type);
  p->vertexCount = uint32_t(out.vertices.size() / 3);
  p->vertices.reset(new tsxVertex[p->vertexCount]);
  parallel::ForEachPiece(p->vertexCount, 1 << 16, input.threads, [&](uint64_t lo, uint64_t hi) {
    for (uint64_t i = lo; i < hi; ++i) {
      p->vertices[i] = {out.vertices[3 * i], out.vertices[3 * i + 1], out.vertices[3 * i + 2]};
    }
  });
  out.vertices = {};
  static_assert(std::is_same_v<simplify::Indices, modeller::IndexArray>, "moved, not copied");
  p->faceIndices = std::move(out.triangles);
  p->faceOffsets.resize(p->faceIndices.size() / 3 + 1);
  parallel::ForEachPiece(p->faceOffsets.size(), 1 << 16, input.threads,
                         [&](uint64_t lo, uint64_t hi) {
                           for (uint64_t f = lo; f < hi; ++f) p->faceOffsets[f] = uint32_t(3 * f);
                         });
  if (out.halfTurn) {
    p->hasTransform = true;
    std::copy(placement::kPlaneHalfTurn.begin(), placement::kPlaneHalfTurn.end(),
              p->transform.begin());
  }
  mesh->polyhedron = std::move(p);
  mesh->fullIndex = std::move(out.fullIndex);
  mesh->rim = std::move(out.rim);
  mesh->largestError = out.largestError;
  return true;
}
