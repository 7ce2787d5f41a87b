// The stand-in host's polyhedron: a fixed vertex array, faces as flat index lists, and what the
// host operations store on it (adjacency, change marks, vertex transform).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "api/primitive.h"
#include "api/tsxapi.h"
#include "parallel/uninitialised_allocator.h"

namespace modeller {

// A primitive's arrays are written whole by the threads that fill them: never cleared first.
using IndexArray = std::vector<uint32_t, parallel::UninitialisedAllocator<uint32_t>>;

struct Polyhedron;
// True when the face adjacency was asked for since the faces last changed and could be computed;
// computes it on this first read (nothing in a build reads it, so a build does not pay for it).
// Safe from several threads at once.
bool EnsureFaceAdjacency(const Polyhedron& polyhedron);

struct Polyhedron {
  PrimitiveType primitive = kPlane;
  int32_t number = 0;    // 1-based creation number since the last reset; "#N" in the call log
  uintptr_t handle = 0;  // the opaque value handed out as tsxPolyhedron*, never reused

  // Allocated once at creation; its address is what tsxPolyhGetVxArray returns, so it never moves.
  std::unique_ptr<tsxVertex[]> vertices;
  uint32_t vertexCount = 0;

  // Face f is faceIndices[faceOffsets[f] .. faceOffsets[f + 1]); its edge e runs from its corner e
  // to corner e + 1 (the last one back to corner 0).
  IndexArray faceIndices;
  IndexArray faceOffsets;  // FaceCount() + 1 entries
  // Set by tsxPolyhComputeFaceAdjacency, cleared when tessellation changes the faces.
  bool adjacencyAsked = false;
  // One entry per corner, as faceIndices: the face across that corner's edge, or -1. Empty until
  // the first read after it was asked for (EnsureFaceAdjacency), or computed at once by
  // ComputeFaceAdjacency; emptied again when tessellation changes the faces.
  mutable std::vector<int32_t> adjacency;

  int32_t topologyChanges = 0;
  int32_t geometryChanges = 0;
  bool hasTransform = false;
  std::array<float, 12> transform{};  // three rows of (3x3 linear part | translation)

  uint32_t FaceCount() const { return static_cast<uint32_t>(faceOffsets.size() - 1); }
  std::span<const uint32_t> Face(uint32_t face) const {
    return {faceIndices.data() + faceOffsets[face], faceOffsets[face + 1] - faceOffsets[face]};
  }
  std::span<const tsxVertex> Vertices() const { return {vertices.get(), vertexCount}; }
  bool HasAdjacency() const { return EnsureFaceAdjacency(*this); }
  // The face across edge `edge` of face `face`, or -1 (also when there is no adjacency).
  int32_t Neighbour(uint32_t face, uint32_t edge) const {
    return HasAdjacency() ? adjacency[faceOffsets[face] + edge] : -1;
  }
};

// The primitives, in the vertex layouts the builders rely on. Each returns null when its arguments
// cannot give that layout (too few columns or rows, a radius or height that is not positive and
// finite, counts past 32-bit indices) or the memory cannot be had; none of them throws.
//
// Plane: W = columnsLessOne + 1 by H = rowsLessOne + 1 grid vertices column by column, then the
// interior twins; a closed two-sided sheet, front faces up. W and H at least 3.
std::unique_ptr<Polyhedron> MakePlane(int32_t columnsLessOne, int32_t rowsLessOne);
// Cylinder: `rows` rings of `columns` vertices around the z axis, ring 0 at the bottom; side quads
// and two caps. columns >= 3, rows >= 2.
std::unique_ptr<Polyhedron> MakeCylinder(int32_t columns, int32_t rows, float bottomRadius,
                                         float topRadius, float height);
// Sphere: pole 0 (top), pole 1 (bottom), then bands - 1 rings of `columns` from the top down.
// columns >= 3, bands >= 2.
std::unique_ptr<Polyhedron> MakeSphere(int32_t columns, int32_t bands, float radius);

// Splits every face into triangles (a k-gon into k - 2, as a fan from its first corner) and drops
// the adjacency, which no longer fits. Returns false, leaving the faces as they were, when the
// triangles would not fit 32-bit indices or memory.
bool Tessellate(Polyhedron& polyhedron);

// Fills `adjacency` now with the face across every edge (-1 where none), pairing each edge at most
// once. Linear in the corners; the extra memory is a table of the edges still waiting for their
// twin. Returns false, leaving it empty, when out of memory.
bool ComputeFaceAdjacency(Polyhedron& polyhedron);

// What tsxPolyhComputeFaceAdjacency does: asks for the adjacency and computes it at once, as a host
// does; or, once ComputeAdjacencyWhenFirstRead(true) was called, leaves it for EnsureFaceAdjacency
// to compute on its first read. Either way every read sees the same adjacency.
void AskFaceAdjacency(Polyhedron& polyhedron);

// For a process in which nothing may ever read the adjacency, such as the command-line tool: the
// host then computes it only when it is first read. Off by default; set before any host call.
void ComputeAdjacencyWhenFirstRead(bool whenRead);

}  // namespace modeller
