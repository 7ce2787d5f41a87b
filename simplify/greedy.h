// The greedy loop and its heap: each triangle's worst-fitted pixel (a Candidate per triangle, by
// triangle number) and an indexed max-heap of (error, triangle) entries over them, the worst first;
// an insertion rescans only the triangles it changed, large rescans shared out over the caller's
// threads in bands of rows.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "simplify/surface.h"
#include "simplify/triangulation.h"

namespace simplify {

// Calls task(i) for every i in 0 .. count - 1 on up to `threads` threads (the project's pool);
// returns when all are done.
void ForEachTask(unsigned threads, int32_t count, const std::function<void(int32_t)>& task);

// Whether the plane keeps triangle (a, b, c) over a raster with holes: every triangle lies wholly
// inside or outside the union of the cells whose corners all have values (the boundary points are
// vertices and a unit grid edge is always Delaunay), so the cell that holds its centroid says.
inline bool KeptTriangle(const Surface& s, Point a, Point b, Point c) {
  if (!s.holes) return true;
  const int32_t cc = std::clamp((a.c + b.c + c.c) / 3, 0, s.w - 2);
  const int32_t cn = std::clamp((a.n + b.n + c.n) / 3, 0, s.h - 2);
  return s.CellKept(cc, cn);
}

// ---------------------------------------------------------------------------------------------
// The greedy state: each triangle's worst pixel and an indexed max-heap over them.

struct Candidate {
  int32_t c = 0, n = 0;
  float error = -1;   // -1: no pixel to add
  int32_t slot = -1;  // place in the heap, or -1
};

class Greedy {
 public:
  Greedy(const Surface& surface, unsigned threads) : s_(surface), threads_(threads) {}

  Triangulation mesh;
  std::vector<Candidate> candidates;
  int64_t bottomPoints = 0, topPoints = 0;  // cylinder: ring points (column W not counted)

  // The grid's corners, and for the cylinder and the sphere a few rings of columns. `bound`: the
  // error bound, or 0 when there is none.
  void Seed(double bound);
  // Triangles the written mesh has now.
  uint64_t OutputTriangles() const {
    const uint64_t t = uint64_t(mesh.Count());
    if (s_.type == kCylinder) return t + uint64_t(bottomPoints - 2) + uint64_t(topPoints - 2);
    if (s_.type == kSphere) return t - 2;
    return t;
  }
  // Inserts pixels while the worst is above `bound`, and while the next would not pass `limit`
  // triangles (0: no limit). False when the limit stopped it.
  bool Run(double bound, uint64_t limit);
  // Inserts (c, n) (and its seam twin) if it is not yet a vertex. False when it lies outside.
  bool Add(int32_t c, int32_t n, int32_t start);
  void RescanTouched();
  unsigned Threads() const { return threads_; }

  // A tile of the grid, columns c0 .. c1 and rows n0 .. n1, whose outline is fixed: starts from its
  // corners and `border` (the points on its outline, corners left out) and scans only the pixels
  // strictly inside, so that nothing is ever inserted on the outline the neighbours share.
  void SeedTile(Point lo, Point hi, const std::vector<Point>& border);
  // Takes over `joined`, the tiles' meshes made one, with each triangle's candidate beside it.
  void Adopt(Triangulation&& joined, std::vector<Candidate>&& scanned);

 private:
  // The worst pixel of triangle t among rows rowLo .. rowHi; -1 when it has none there.
  float Scan(int32_t t, int32_t rowLo, int32_t rowHi, int32_t* bestC, int32_t* bestN) const;
  void HeapUpdate(int32_t t);
  void HeapRemove(int32_t t);
  void SiftUp(int32_t slot);
  void SiftDown(int32_t slot);
  // The key beside the triangle, so that sifting reads the heap alone.
  struct HeapEntry {
    float error;
    int32_t triangle;
  };
  void Place(int32_t slot, HeapEntry entry) {
    heap_[size_t(slot)] = entry;
    candidates[size_t(entry.triangle)].slot = slot;
  }
  int64_t Growth(int32_t c, int32_t n, int32_t t, int32_t edge) const;
  int32_t InsertPoint(Point p, int32_t start);

  // Rescans of more pixels than this are shared out in pieces of about a quarter of it.
  static constexpr int64_t kSharedPixels = 1 << 18;
  const Surface& s_;
  const unsigned threads_;
  std::vector<HeapEntry> heap_;
  // Triangles whose worst pixel is within this stay out of the heap: the bound never wants them.
  double floor_ = INFINITY;
  struct Piece {
    int32_t t, lo, hi;
    float error;
    int32_t c, n;
  };
  std::vector<Piece> pieces_;
  int32_t last_ = 0;
  // The pixels Scan looks at, inclusive: the whole grid, or a tile's inside.
  int32_t scanC0_ = 0, scanC1_ = INT32_MAX, scanN0_ = 0, scanN1_ = INT32_MAX;
};

}  // namespace simplify
