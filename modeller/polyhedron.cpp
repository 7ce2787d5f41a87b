// Primitive construction, tessellation and face adjacency of the stand-in host's polyhedra.
#include "modeller/polyhedron.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "api/ring_trig.h"
#include "parallel/thread_pool.h"

namespace modeller {

using parallel::ForEachPiece;
namespace {

constexpr uint64_t kMaxIndexCount = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kMaxCount = std::numeric_limits<int32_t>::max();

// Counts that 32-bit vertex and face numbers (and the probe's int32 counts) can hold, and that this
// process's address space could hold at all; memory itself is checked by the allocation.
bool CountsFit(uint64_t vertices, uint64_t faces, uint64_t corners) {
  const uint64_t maxBytes = std::numeric_limits<size_t>::max();
  return vertices <= kMaxCount && faces <= kMaxCount && corners <= kMaxIndexCount &&
         vertices <= maxBytes / sizeof(tsxVertex) && corners <= maxBytes / sizeof(uint32_t);
}

bool PositiveFinite(float value) { return std::isfinite(value) && value > 0.0f; }

// Storage of the right sizes for the primitive of w x h (api/primitive.h), unset: the builders
// write every entry. Null when its counts do not fit; throws std::bad_alloc or std::length_error
// like any allocation.
std::unique_ptr<Polyhedron> Allocate(PrimitiveType primitive, uint64_t w, uint64_t h) {
  const PrimitiveCountsOf<uint64_t> counts = CountPrimitiveIn(primitive, 0, w, h);
  const uint64_t vertices = counts.vertices, faces = counts.faces, corners = counts.corners;
  if (!CountsFit(vertices, faces, corners)) return nullptr;
  auto polyhedron = std::make_unique<Polyhedron>();
  polyhedron->primitive = primitive;
  polyhedron->vertices.reset(new tsxVertex[static_cast<size_t>(vertices)]);
  polyhedron->vertexCount = static_cast<uint32_t>(vertices);
  polyhedron->faceIndices.resize(static_cast<size_t>(corners));
  polyhedron->faceOffsets.resize(static_cast<size_t>(faces + 1));
  return polyhedron;
}

// Pieces of at least this many vertices or faces go to one thread; a smaller primitive is made on
// the calling thread alone.
constexpr uint64_t kGrain = 1 << 16;

// Offsets of `count` faces of `size` corners each, the first at face `face` and corner `corner`.
void SetUniformOffsets(Polyhedron& p, uint32_t face, uint32_t count, uint32_t size,
                       uint32_t corner) {
  uint32_t* offsets = p.faceOffsets.data() + face;
  ForEachPiece(count, kGrain, [=](uint64_t begin, uint64_t end) {
    for (uint64_t f = begin; f < end; ++f) offsets[f] = corner + size * static_cast<uint32_t>(f);
  });
}

void BuildPlane(Polyhedron& p, uint32_t w, uint32_t h) {
  // Square cells, the longer side 2 units, centred on the origin.
  const double cell = 2.0 / static_cast<double>(std::max(w, h) - 1);
  const double x0 = -0.5 * cell * static_cast<double>(w - 1);
  const double y0 = -0.5 * cell * static_cast<double>(h - 1);
  auto grid = [h](uint32_t c, uint32_t n) { return c * h + n; };
  auto interior = [w, h](uint32_t c, uint32_t n) {
    return c > 0 && c < w - 1 && n > 0 && n < h - 1;
  };
  auto twin = [w, h](uint32_t c, uint32_t n) { return w * h + (c - 1) * (h - 2) + (n - 1); };
  // The back side shares the rim and has its own interior vertices.
  auto back = [&](uint32_t c, uint32_t n) { return interior(c, n) ? twin(c, n) : grid(c, n); };
  const uint32_t cells = (w - 1) * (h - 1);
  tsxVertex* vertices = p.vertices.get();
  uint32_t* front = p.faceIndices.data();
  uint32_t* backFaces = front + 4 * uint64_t(cells);

  // Column by column; each column's vertices and the faces of the cells to its right are its own.
  ForEachPiece(w, kGrain / h + 1, [&](uint64_t begin, uint64_t end) {
    for (uint32_t c = uint32_t(begin); c < end; ++c) {
      for (uint32_t n = 0; n < h; ++n) {
        tsxVertex v{static_cast<float>(x0 + cell * c), static_cast<float>(y0 + cell * n), 0.0f};
        vertices[grid(c, n)] = v;
        if (interior(c, n)) vertices[twin(c, n)] = v;
      }
      if (c + 1 == w) continue;
      // Front: counter-clockwise seen from +z. Its triangles split on the (c,n)-(c+1,n+1) diagonal.
      // Back: the opposite winding, starting at (c, n+1) so that its triangles split on the other
      // diagonal; otherwise a corner cell's diagonal between two rim vertices would be shared by
      // four.
      for (uint32_t n = 0; n + 1 < h; ++n) {
        uint32_t* f = front + 4 * uint64_t(c * (h - 1) + n);
        f[0] = grid(c, n), f[1] = grid(c + 1, n), f[2] = grid(c + 1, n + 1), f[3] = grid(c, n + 1);
        uint32_t* b = backFaces + 4 * uint64_t(c * (h - 1) + n);
        b[0] = back(c, n + 1), b[1] = back(c + 1, n + 1), b[2] = back(c + 1, n), b[3] = back(c, n);
      }
    }
  });
  SetUniformOffsets(p, 0, 2 * cells + 1, 4, 0);
}

// Writes the side quads between the rings starting at `lowerStart` and at `upperStart` (higher z)
// at `at`, outward when the ring's angle grows counter-clockwise seen from +z.
void PutBand(uint32_t* at, uint32_t lowerStart, uint32_t upperStart, uint32_t w) {
  for (uint32_t c = 0; c < w; ++c, at += 4) {
    const uint32_t d = (c + 1) % w;
    at[0] = lowerStart + c, at[1] = lowerStart + d, at[2] = upperStart + d, at[3] = upperStart + c;
  }
}

// Writes a w-gon over ring vertices start .. start + w - 1 at `at`, counter-clockwise seen from +z
// when `facingUp`, else from -z.
void PutCap(uint32_t* at, uint32_t start, uint32_t w, bool facingUp) {
  for (uint32_t i = 0; i < w; ++i) at[i] = start + (facingUp ? i : w - 1 - i);
}

// A ring of column.size() vertices at `radius` from the axis; `column` holds each column's cosine
// and sine (ring_trig, the same bits in every tree).
void SetRing(Polyhedron& p, uint32_t start, const std::vector<ring_trig::CosSin>& column,
             double radius, double z) {
  for (uint32_t c = 0; c < column.size(); ++c) {
    p.vertices[start + c] = {static_cast<float>(radius * column[c].cos),
                             static_cast<float>(radius * column[c].sin), static_cast<float>(z)};
  }
}

// The directed edges still waiting for their twin, keyed by (from, to): open addressing with linear
// probing and backward-shift deletion. Faces walked in their primitive's order leave only about one
// ring or column plus the rim open, so the table stays small and in cache; it grows as needed for
// any other order. Equal keys may coexist (an edge used twice in the same direction).
class OpenEdges {
 public:
  struct Edge {
    uint64_t key;
    uint32_t corner;
    uint32_t face;
  };

  OpenEdges() : slots_(size_t{1} << kInitialBits, Edge{kEmpty, 0, 0}), mask_(slots_.size() - 1) {}

  // Removes one stored edge with `key` into `out`; false when there is none.
  bool Take(uint64_t key, Edge& out) {
    for (size_t i = Home(key); slots_[i].key != kEmpty; i = (i + 1) & mask_) {
      if (slots_[i].key == key) {
        out = slots_[i];
        Erase(i);
        return true;
      }
    }
    return false;
  }

  void Insert(const Edge& edge) {
    // At most half full keeps the probe runs short.
    if (2 * (count_ + 1) > slots_.size()) Grow();
    Place(edge);
    ++count_;
  }

 private:
  // A degenerate edge's key, which is never stored.
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  static constexpr unsigned kInitialBits = 10;

  // Fibonacci hashing: one multiply, and the top bits spread the very regular keys of grid and
  // ring numbering evenly.
  size_t Home(uint64_t key) const {
    return static_cast<size_t>((key * 0x9e3779b97f4a7c15ull) >> shift_);
  }

  void Place(const Edge& edge) {
    size_t i = Home(edge.key);
    while (slots_[i].key != kEmpty) i = (i + 1) & mask_;
    slots_[i] = edge;
  }

  // Empties slot `hole`, moving back each later entry of its run that may sit there, so that no
  // lookup meets an empty slot before its key.
  void Erase(size_t hole) {
    for (size_t j = (hole + 1) & mask_; slots_[j].key != kEmpty; j = (j + 1) & mask_) {
      // The entry at j may move to the hole unless its home lies after the hole, up to j.
      if (((j - Home(slots_[j].key)) & mask_) >= ((j - hole) & mask_)) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole].key = kEmpty;
    --count_;
  }

  void Grow() {
    std::vector<Edge> old(2 * slots_.size(), Edge{kEmpty, 0, 0});
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    --shift_;
    for (const Edge& edge : old) {
      if (edge.key != kEmpty) Place(edge);
    }
  }

  std::vector<Edge> slots_;
  size_t mask_;
  unsigned shift_ = 64 - kInitialBits;
  size_t count_ = 0;
};

uint64_t EdgeKey(uint32_t from, uint32_t to) { return uint64_t{from} << 32 | to; }

// Guards every polyhedron's adjacency and its flag: computed once, by whichever read comes first.
std::mutex gAdjacencyMutex;

}  // namespace

std::unique_ptr<Polyhedron> MakePlane(int32_t columnsLessOne, int32_t rowsLessOne) {
  if (columnsLessOne < 2 || rowsLessOne < 2) return nullptr;
  const uint64_t w = uint64_t(columnsLessOne) + 1, h = uint64_t(rowsLessOne) + 1;
  try {
    auto p = Allocate(kPlane, w, h);
    if (!p) return nullptr;
    BuildPlane(*p, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    return p;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<Polyhedron> MakeCylinder(int32_t columns, int32_t rows, float bottomRadius,
                                         float topRadius, float height) {
  if (columns < 3 || rows < 2) return nullptr;
  // A radius of 0 would put a ring on the axis, a height of 0 would not let the rings rise.
  if (!PositiveFinite(bottomRadius) || !PositiveFinite(topRadius) || !PositiveFinite(height)) {
    return nullptr;
  }
  const uint64_t w = uint64_t(columns), h = uint64_t(rows);
  try {
    auto p = Allocate(kCylinder, w, h);
    if (!p) return nullptr;
    const auto w32 = static_cast<uint32_t>(w), h32 = static_cast<uint32_t>(h);
    uint32_t* indices = p->faceIndices.data();
    const std::vector<ring_trig::CosSin> column = ring_trig::Columns(w32);
    // Ring by ring, each with the band above it (but the top one).
    ForEachPiece(h32, kGrain / w32 + 1, [&](uint64_t begin, uint64_t end) {
      for (uint32_t n = uint32_t(begin); n < end; ++n) {
        const double t = static_cast<double>(n) / (h32 - 1);
        SetRing(*p, n * w32, column, bottomRadius + (double(topRadius) - bottomRadius) * t,
                height * (t - 0.5));
        if (n + 1 < h32) PutBand(indices + 4 * uint64_t(n) * w32, n * w32, (n + 1) * w32, w32);
      }
    });
    const uint32_t sides = w32 * (h32 - 1);
    PutCap(indices + 4 * uint64_t(sides), 0, w32, false);
    PutCap(indices + 4 * uint64_t(sides) + w32, (h32 - 1) * w32, w32, true);
    SetUniformOffsets(*p, 0, sides + 1, 4, 0);
    p->faceOffsets[sides + 1] = 4 * sides + w32;
    p->faceOffsets[sides + 2] = 4 * sides + 2 * w32;
    return p;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<Polyhedron> MakeSphere(int32_t columns, int32_t bands, float radius) {
  if (columns < 3 || bands < 2 || !PositiveFinite(radius)) return nullptr;
  const uint64_t w = uint64_t(columns), rings = uint64_t(bands) - 1;
  try {
    auto p = Allocate(kSphere, w, rings);
    if (!p) return nullptr;
    const auto w32 = static_cast<uint32_t>(w), rings32 = static_cast<uint32_t>(rings);
    p->vertices[0] = {0.0f, 0.0f, radius};
    p->vertices[1] = {0.0f, 0.0f, -radius};
    // The faces: a fan around pole 0, the bands, a fan around pole 1.
    uint32_t* top = p->faceIndices.data();
    uint32_t* sides = top + 3 * uint64_t(w32);
    uint32_t* bottom = sides + 4 * uint64_t(rings32 - 1) * w32;
    const std::vector<ring_trig::CosSin> column = ring_trig::Columns(w32);
    // Ring by ring, each with the band below it (but the last one). Ring i at polar angle
    // (i + 1) / bands of a half turn: never at a pole, never on the axis.
    ForEachPiece(rings32, kGrain / w32 + 1, [&](uint64_t begin, uint64_t end) {
      for (uint32_t i = uint32_t(begin); i < end; ++i) {
        const ring_trig::CosSin polar = ring_trig::Polar(i, uint32_t(bands));
        SetRing(*p, 2 + i * w32, column, radius * polar.sin, radius * polar.cos);
        // Ring i + 1 lies below ring i: it is the band's lower ring.
        if (i + 1 < rings32)
          PutBand(sides + 4 * uint64_t(i) * w32, 2 + (i + 1) * w32, 2 + i * w32, w32);
      }
    });
    const uint32_t last = 2 + (rings32 - 1) * w32;
    for (uint32_t c = 0; c < w32; ++c) {
      const uint32_t d = (c + 1) % w32;
      top[3 * c] = 0, top[3 * c + 1] = 2 + c, top[3 * c + 2] = 2 + d;
      bottom[3 * c] = 1, bottom[3 * c + 1] = last + d, bottom[3 * c + 2] = last + c;
    }
    const uint32_t bandFaces = w32 * (rings32 - 1);
    SetUniformOffsets(*p, 0, w32, 3, 0);
    SetUniformOffsets(*p, w32, bandFaces, 4, 3 * w32);
    SetUniformOffsets(*p, w32 + bandFaces, w32 + 1, 3, 3 * w32 + 4 * bandFaces);
    return p;
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool Tessellate(Polyhedron& p) {
  const uint32_t faces = p.FaceCount();
  const uint32_t* offsets = p.faceOffsets.data();
  // Blocks of faces, each told where its triangles start, so that threads can fill them apart.
  constexpr uint64_t kBlock = 1 << 16;
  const uint64_t blocks = (uint64_t(faces) + kBlock - 1) / kBlock;
  auto blockEnd = [faces](uint64_t b) {
    return uint32_t(std::min<uint64_t>(faces, (b + 1) * kBlock));
  };
  try {
    std::vector<uint64_t> starts(size_t(blocks) + 1, 0);
    ForEachPiece(blocks, 1, [&](uint64_t begin, uint64_t end) {
      for (uint64_t b = begin; b < end; ++b) {
        uint64_t triangles = 0;
        for (uint32_t f = uint32_t(b * kBlock); f < blockEnd(b); ++f) {
          const uint32_t size = offsets[f + 1] - offsets[f];
          if (size >= 3) triangles += size - 2;
        }
        starts[b + 1] = triangles;
      }
    });
    for (uint64_t b = 0; b < blocks; ++b) starts[b + 1] += starts[b];
    const uint64_t triangles = starts[blocks];
    if (!CountsFit(p.vertexCount, triangles, 3 * triangles)) return false;

    IndexArray indices(static_cast<size_t>(3 * triangles));
    IndexArray fanOffsets(static_cast<size_t>(triangles + 1));
    const uint32_t* old = p.faceIndices.data();
    ForEachPiece(blocks, 1, [&](uint64_t begin, uint64_t end) {
      for (uint64_t b = begin; b < end; ++b) {
        uint64_t t = starts[b];
        for (uint32_t f = uint32_t(b * kBlock); f < blockEnd(b); ++f) {
          const uint32_t* face = old + offsets[f];
          const uint32_t size = offsets[f + 1] - offsets[f];
          for (uint32_t k = 1; k + 1 < size; ++k, ++t) {
            uint32_t* triangle = indices.data() + 3 * t;
            triangle[0] = face[0], triangle[1] = face[k], triangle[2] = face[k + 1];
            fanOffsets[t] = static_cast<uint32_t>(3 * t);
          }
        }
      }
    });
    fanOffsets[triangles] = static_cast<uint32_t>(3 * triangles);
    p.faceIndices.swap(indices);
    p.faceOffsets.swap(fanOffsets);
    std::lock_guard lock(gAdjacencyMutex);
    p.adjacencyAsked = false;
    std::vector<int32_t>().swap(p.adjacency);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// The adjacency of `p`'s faces into `out`; false, leaving it as it was, when out of memory.
bool AdjacencyOf(const Polyhedron& p, std::vector<int32_t>& out) {
  const uint32_t faces = p.FaceCount();
  const auto& idx = p.faceIndices;
  const auto& offsets = p.faceOffsets;
  try {
    std::vector<int32_t> adjacency(idx.size(), -1);
    // Each edge meets its twin while the faces are walked once: a->b waits in `open` until a face
    // with b->a comes, then both learn the other's face and it leaves. Every edge is paired at most
    // once, so even where three or more faces share an edge the result stays symmetric.
    OpenEdges open;
    for (uint32_t f = 0; f < faces; ++f) {
      const uint32_t first = offsets[f], last = offsets[f + 1];
      for (uint32_t h = first; h < last; ++h) {
        const uint32_t a = idx[h], b = idx[h + 1 == last ? first : h + 1];
        // A repeated corner makes an edge of no length, with no face across it.
        if (a == b) continue;
        OpenEdges::Edge twin;
        if (open.Take(EdgeKey(b, a), twin)) {
          adjacency[h] = static_cast<int32_t>(twin.face);
          adjacency[twin.corner] = static_cast<int32_t>(f);
        } else {
          open.Insert({EdgeKey(a, b), h, f});
        }
      }
    }
    out.swap(adjacency);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool ComputeFaceAdjacency(Polyhedron& p) {
  std::lock_guard lock(gAdjacencyMutex);
  p.adjacencyAsked = true;
  return AdjacencyOf(p, p.adjacency);
}

namespace {
std::atomic<bool> gAdjacencyWhenRead{false};
}  // namespace

void ComputeAdjacencyWhenFirstRead(bool whenRead) { gAdjacencyWhenRead = whenRead; }

void AskFaceAdjacency(Polyhedron& p) {
  if (!gAdjacencyWhenRead) {
    ComputeFaceAdjacency(p);
    return;
  }
  std::lock_guard lock(gAdjacencyMutex);
  p.adjacencyAsked = true;
}

bool EnsureFaceAdjacency(const Polyhedron& p) {
  std::lock_guard lock(gAdjacencyMutex);
  if (!p.adjacency.empty()) return true;
  return p.adjacencyAsked && AdjacencyOf(p, p.adjacency) && !p.adjacency.empty();
}

}  // namespace modeller
