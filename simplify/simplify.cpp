// The simplifier's driver: seed, greedy rounds, the measurement of the finished mesh, and the mesh
// written as plain arrays in the full build's vertex order.
#include "simplify/simplify.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <span>

#include "builders/build_sequence.h"
#include "builders/placement.h"
#include "simplify/greedy.h"
#include "simplify/measure.h"
#include "simplify/tiles.h"

namespace simplify {
namespace {

static_assert(kPlane == 0 && kCylinder == 1 && kSphere == 2, "the input's type numbers");

// Pieces of [0, count) for `threads` threads: piece k is [Cut(count, pieces, k), Cut(.., k + 1)).
size_t Cut(size_t count, size_t pieces, size_t k) { return size_t(uint64_t(count) * k / pieces); }

// (full index, point) pairs sorted on `threads` threads: spread into buckets by full index, each
// bucket sorted on its own. The pairs are distinct, so the order is the one sort would give.
void SortByFullIndex(std::vector<std::pair<uint32_t, int32_t>>& order, uint64_t keys,
                     unsigned threads) {
  const size_t count = order.size();
  const size_t pieces = 4 * size_t(std::max(threads, 1u)), buckets = 64 * pieces;
  if (count < (1u << 16) || threads <= 1) {
    std::sort(order.begin(), order.end());
    return;
  }
  const auto bucketOf = [&](uint32_t full) { return size_t(uint64_t(full) * buckets / keys); };
  // counts[k * buckets + b]: pairs of piece k in bucket b, then where they go.
  std::vector<size_t> counts(pieces * buckets, 0);
  ForEachTask(threads, int32_t(pieces), [&](int32_t k) {
    size_t* mine = counts.data() + size_t(k) * buckets;
    for (size_t i = Cut(count, pieces, size_t(k)); i < Cut(count, pieces, size_t(k) + 1); ++i)
      ++mine[bucketOf(order[i].first)];
  });
  std::vector<size_t> start(buckets + 1, 0);
  size_t at = 0;
  for (size_t b = 0; b < buckets; ++b) {
    start[b] = at;
    for (size_t k = 0; k < pieces; ++k) {
      const size_t n = counts[k * buckets + b];
      counts[k * buckets + b] = at;
      at += n;
    }
  }
  start[buckets] = at;
  std::vector<std::pair<uint32_t, int32_t>> spread(count);
  ForEachTask(threads, int32_t(pieces), [&](int32_t k) {
    size_t* next = counts.data() + size_t(k) * buckets;
    for (size_t i = Cut(count, pieces, size_t(k)); i < Cut(count, pieces, size_t(k) + 1); ++i)
      spread[next[bucketOf(order[i].first)]++] = order[i];
  });
  ForEachTask(threads, int32_t(buckets), [&](int32_t b) {
    std::sort(spread.begin() + ptrdiff_t(start[size_t(b)]),
              spread.begin() + ptrdiff_t(start[size_t(b) + 1]));
  });
  order = std::move(spread);
}

// Exclusive prefix sums of per-piece counts, in place; returns the total.
size_t PrefixSums(std::vector<size_t>& counts) {
  size_t total = 0;
  for (size_t& n : counts) {
    const size_t here = n;
    n = total;
    total += here;
  }
  return total;
}

void Write(const Surface& s, const Triangulation& mesh, unsigned threads, Output* out) {
  threads = std::max(threads, 1u);
  const size_t pieces = 4 * size_t(threads);
  const size_t triangles = size_t(mesh.Count());
  // Over a raster with holes: the triangles over them left out, and the points only they use.
  std::vector<char> keptTriangle, used;
  std::vector<int32_t> usedPoints;
  if (s.holes) {
    keptTriangle.resize(triangles);
    ForEachTask(threads, int32_t(pieces), [&](int32_t k) {
      for (size_t t = Cut(triangles, pieces, size_t(k)); t < Cut(triangles, pieces, size_t(k) + 1);
           ++t) {
        keptTriangle[t] =
            KeptTriangle(s, mesh.P(int32_t(t), 0), mesh.P(int32_t(t), 1), mesh.P(int32_t(t), 2));
      }
    });
    used.assign(mesh.points.size(), 0);
    for (size_t t = 0; t < triangles; ++t) {
      if (!keptTriangle[t]) continue;
      for (size_t k = 0; k < 3; ++k) used[size_t(mesh.v[3 * t + k])] = 1;
    }
    for (size_t i = 0; i < used.size(); ++i) {
      if (used[i]) usedPoints.push_back(int32_t(i));
    }
    out->holes = std::find(keptTriangle.begin(), keptTriangle.end(), 0) != keptTriangle.end();
  }
  // Vertices in the full build's order; a seam twin or a pole corner is the same vertex.
  const size_t count = s.holes ? usedPoints.size() : mesh.points.size();
  std::vector<std::pair<uint32_t, int32_t>> order(count);
  ForEachTask(threads, int32_t(pieces), [&](int32_t k) {
    for (size_t i = Cut(count, pieces, size_t(k)); i < Cut(count, pieces, size_t(k) + 1); ++i) {
      const int32_t p = s.holes ? usedPoints[i] : int32_t(i);
      order[i] = {FullIndex(s, mesh.points[size_t(p)].c, mesh.points[size_t(p)].n), p};
    }
  });
  SortByFullIndex(order, uint64_t(s.w) * uint64_t(s.h + 2) + 2, threads);
  // A pair starts a vertex where its full index differs from the one before.
  const auto starts = [&](size_t k) { return k == 0 || order[k].first != order[k - 1].first; };
  std::vector<size_t> firsts(pieces, 0);
  ForEachTask(threads, int32_t(pieces), [&](int32_t k) {
    for (size_t i = Cut(count, pieces, size_t(k)); i < Cut(count, pieces, size_t(k) + 1); ++i)
      firsts[size_t(k)] += starts(i) ? 1 : 0;
  });
  const size_t vertexCount = PrefixSums(firsts);
  std::vector<uint32_t> vertexOf(mesh.points.size());
  out->fullIndex.resize(vertexCount);
  out->vertices.resize(3 * vertexCount);
  ForEachTask(threads, int32_t(pieces), [&](int32_t k) {
    const size_t lo = Cut(count, pieces, size_t(k)), hi = Cut(count, pieces, size_t(k) + 1);
    // The vertex number of the pair before this piece's first.
    size_t vertex = firsts[size_t(k)] - 1;
    for (size_t i = lo; i < hi; ++i) {
      const auto [full, point] = order[i];
      if (starts(i)) out->fullIndex[++vertex] = full;
      vertexOf[size_t(point)] = uint32_t(vertex);
      // A vertex's pairs may span two pieces: only its last one, in one piece, writes it.
      if (i + 1 < count && order[i + 1].first == full) continue;
      const tsxVertex& v = mesh.placed[size_t(point)];
      float* at = out->vertices.data() + 3 * vertex;
      at[0] = v.x, at[1] = v.y, at[2] = v.z;
    }
  });
  order = {};
  // Triangles in the mesh's order, those that a seam or a pole folds to a line left out.
  const auto corners = [&](size_t t, uint32_t* a, uint32_t* b, uint32_t* c) {
    if (s.holes && !keptTriangle[t]) return false;
    *a = vertexOf[size_t(mesh.v[3 * t])], *b = vertexOf[size_t(mesh.v[3 * t + 1])],
    *c = vertexOf[size_t(mesh.v[3 * t + 2])];
    return *a != *b && *b != *c && *c != *a;
  };
  std::vector<size_t> kept(pieces, 0);
  ForEachTask(threads, int32_t(pieces), [&](int32_t k) {
    uint32_t a, b, c;
    for (size_t t = Cut(triangles, pieces, size_t(k)); t < Cut(triangles, pieces, size_t(k) + 1);
         ++t)
      kept[size_t(k)] += corners(t, &a, &b, &c) ? 1 : 0;
  });
  out->triangles.resize(3 * PrefixSums(kept));
  ForEachTask(threads, int32_t(pieces), [&](int32_t k) {
    uint32_t* to = out->triangles.data() + 3 * kept[size_t(k)];
    uint32_t a, b, c;
    for (size_t t = Cut(triangles, pieces, size_t(k)); t < Cut(triangles, pieces, size_t(k) + 1);
         ++t) {
      if (!corners(t, &a, &b, &c)) continue;
      if (s.type == kSphere) std::swap(b, c);
      to[0] = a, to[1] = b, to[2] = c;
      to += 3;
    }
  });
  const auto add = [out](uint32_t a, uint32_t b, uint32_t c) {
    out->triangles.insert(out->triangles.end(), {a, b, c});
  };
  out->halfTurn = s.type == kPlane;
  out->rim.clear();
  // A sheet with holes has more than one outline: its caller closes it its own way.
  if (s.type == kPlane && !out->holes) {
    // The rim from (0, 0): along row 0, up the last column, back along the last row, down column 0.
    std::vector<std::pair<int64_t, uint32_t>> rim;
    const int64_t w = s.w, h = s.h;
    for (size_t i = 0; i < mesh.points.size(); ++i) {
      const Point q = mesh.points[i];
      int64_t along = -1;
      if (q.n == 0)
        along = q.c;
      else if (q.c == w - 1)
        along = (w - 1) + q.n;
      else if (q.n == h - 1)
        along = (w - 1) + (h - 1) + (w - 1 - q.c);
      else if (q.c == 0)
        along = 2 * (w - 1) + (h - 1) + (h - 1 - q.n);
      if (along >= 0) rim.push_back({along, vertexOf[i]});
    }
    std::sort(rim.begin(), rim.end());
    for (const auto& entry : rim) out->rim.push_back(entry.second);
  }
  if (s.type == kCylinder) {
    // The caps over the kept ring vertices: the bottom facing down, the top up, fanned.
    for (int32_t n : {0, s.h - 1}) {
      std::vector<std::pair<int32_t, uint32_t>> ring;
      for (size_t i = 0; i < mesh.points.size(); ++i) {
        if (mesh.points[i].n == n && mesh.points[i].c < s.w)
          ring.push_back({mesh.points[i].c, vertexOf[i]});
      }
      std::sort(ring.begin(), ring.end());
      if (n == 0) std::reverse(ring.begin(), ring.end());
      for (size_t k = 1; k + 1 < ring.size(); ++k)
        add(ring[0].second, ring[k].second, ring[k + 1].second);
    }
  }
}

// The full build's longer horizontal extent, which a size scales to. The plane's half turn only
// negates x and y, so the untransformed extent is the same number.
double FullBuildExtent(const Surface& s) {
  placement::Extent extent;
  if (s.type == kPlane) {
    // Its x and y are the grid's, whatever the heights: the corners bound them.
    for (int32_t c : {0, s.w - 1}) {
      for (int32_t n : {0, s.h - 1}) extent.Take(PlacedVertex(s, c, n));
    }
  } else {
    for (int32_t n = 0; n < s.h; ++n) {
      for (int32_t c = 0; c < s.w; ++c) extent.Take(PlacedVertex(s, c, n));
    }
    if (s.type == kSphere) {
      extent.Take(PlacedVertex(s, 0, -1));
      extent.Take(PlacedVertex(s, 0, s.h));
    }
  }
  return extent.Longer();
}

// Half-edges are numbered three per triangle in 32 bits.
constexpr uint64_t kMaxTriangles = uint64_t(INT32_MAX) / 3;
// What the rounds after the join may add at most: one sample of out-of-bound pixels a round.
constexpr uint64_t kRepairMargin = 9 * 4 * kMaxReported;

// Bytes still to take, once the tiles hold `points` and `triangles`, until the mesh is written:
// the joined triangulation (corners, links, each triangle's worst pixel and heap place; points and
// their vertices) beside the tiles' meshes while they are joined, then beside the written arrays
// (three numbers a triangle; a vertex, its full index, its order and its number a point). An
// estimate that errs high.
uint64_t BytesToFinish(uint64_t points, uint64_t triangles) {
  const uint64_t mesh = triangles * (24 + sizeof(Candidate) + 8) + points * 20;
  const uint64_t written = triangles * 12 + points * (12 + 4 + 8 + 4);
  return mesh + std::max(mesh, written) + (uint64_t(1) << 26);
}

std::string Gibibytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GiB", double(bytes) / double(uint64_t(1) << 30));
  return text;
}

enum class Holes { kNone, kSome, kOrphan, kNoCell };

// The plane's holes in a raster: the boundary points (finite corners of a cell with a NaN corner)
// into s, in bands of rows on every thread. kOrphan: a finite pixel is a corner of no cell whose
// four corners are finite; kNoCell: there is no such cell at all.
Holes FindHoles(Surface& s, unsigned threads) {
  const int32_t w = s.w, h = s.h;
  const auto row = [&](int32_t n) { return s.values + size_t(s.MemoryRow(n)) * size_t(w); };
  std::vector<char> rowHoles(size_t(h), 0);
  const int32_t parts = std::min(h, 4 * int32_t(std::max(threads, 1u)));
  ForEachTask(threads, parts, [&](int32_t k) {
    for (int32_t n = int32_t(int64_t(h) * k / parts); n < int32_t(int64_t(h) * (k + 1) / parts);
         ++n) {
      const float* r = row(n);
      bool any = false;
      for (int32_t c = 0; c < w; ++c) any |= std::isnan(r[c]);
      rowHoles[size_t(n)] = any;
    }
  });
  if (std::find(rowHoles.begin(), rowHoles.end(), 1) == rowHoles.end()) return Holes::kNone;
  s.holes = true;
  struct Band {
    std::vector<int32_t> columns;
    std::vector<size_t> perRow;
    bool orphan = false, cell = false;
  };
  std::vector<Band> bands(static_cast<size_t>(parts));
  ForEachTask(threads, parts, [&](int32_t k) {
    Band& band = bands[size_t(k)];
    for (int32_t n = int32_t(int64_t(h) * k / parts); n < int32_t(int64_t(h) * (k + 1) / parts);
         ++n) {
      const size_t before = band.columns.size();
      const bool near = rowHoles[size_t(n)] || (n > 0 && rowHoles[size_t(n - 1)]) ||
                        (n + 1 < h && rowHoles[size_t(n + 1)]);
      if (n + 1 < h && !rowHoles[size_t(n)] && !rowHoles[size_t(n + 1)]) band.cell = true;
      if (near) {
        const float* here = row(n);
        const float* below = n > 0 ? row(n - 1) : nullptr;
        const float* above = n + 1 < h ? row(n + 1) : nullptr;
        // Cell (c, m) of rows m, m + 1 and columns c, c + 1, kept when all four are finite.
        const auto kept = [&](const float* lo, const float* hi, int32_t c) {
          return !std::isnan(lo[c]) && !std::isnan(lo[c + 1]) && !std::isnan(hi[c]) &&
                 !std::isnan(hi[c + 1]);
        };
        for (int32_t c = 0; c < w; ++c) {
          if (std::isnan(here[c])) continue;
          bool anyKept = false, anyDropped = false;
          for (const float* lo : {below, here}) {
            const float* hi = lo == below ? here : above;
            if (lo == nullptr || hi == nullptr) continue;
            for (int32_t cc : {c - 1, c}) {
              if (cc < 0 || cc + 1 >= w) continue;
              (kept(lo, hi, cc) ? anyKept : anyDropped) = true;
            }
          }
          if (!anyKept) band.orphan = true;
          if (anyKept && anyDropped) band.columns.push_back(c);
        }
        if (n + 1 < h) {
          for (int32_t c = 0; c + 1 < w && !band.cell; ++c) band.cell = kept(here, above, c);
        }
      }
      band.perRow.push_back(band.columns.size() - before);
    }
  });
  s.boundaryC.clear();
  s.boundaryRow.assign(1, 0);
  bool orphan = false, cell = false;
  for (Band& band : bands) {
    orphan |= band.orphan;
    cell |= band.cell;
    s.boundaryC.insert(s.boundaryC.end(), band.columns.begin(), band.columns.end());
    for (size_t count : band.perRow) s.boundaryRow.push_back(s.boundaryRow.back() + count);
    band = Band{};
  }
  if (!cell) return Holes::kNoCell;
  return orphan ? Holes::kOrphan : Holes::kSome;
}

bool Fail(Output* out, Failure failure, std::string* reason, std::string text) {
  out->failure = failure;
  *reason = std::move(text);
  return false;
}

}  // namespace

bool Simplify(const Input& input, Output* output, std::string* reason) {
  output->failure = Failure::kNone;
  output->coarsestTriangles = 0;
  output->holes = false;
  PixelGrid grid{};
  grid.width = input.width;
  grid.rows = input.rows;
  grid.topDown = input.topDown ? 1 : 0;
  grid.padding = int32_t(input.stride - 3 * int64_t(input.width));
  grid.bits = const_cast<uint8_t*>(input.pixels);
  const uint64_t bytes =
      uint64_t(std::max<int64_t>(input.stride, 0)) * uint64_t(std::max(input.rows, 0));
  grid.blockBytes = uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));
  // A raster's values are read alone: its grid is one row of zeros that every row reads (a stride
  // of 0), so no pixel grid of its size is needed.
  std::vector<uint8_t> zeroRow;
  if (input.values != nullptr && input.width >= 3 && input.rows >= 3 &&
      SizeFits(input.width, input.rows)) {
    zeroRow.assign(3 * size_t(input.width), 0);
    grid.bits = zeroRow.data();
    grid.padding = -3 * input.width;
    grid.blockBytes = uint32_t(zeroRow.size());
  } else if (input.pixels == nullptr || bytes > UINT32_MAX || !CanSample(grid)) {
    return Fail(output, Failure::kUnusable, reason, "the picture cannot be simplified");
  }
  if (input.type != kPlane && input.type != kCylinder && input.type != kSphere) {
    return Fail(output, Failure::kUnusable, reason, "the picture cannot be simplified");
  }
  // Parameter points and triangles are counted in 32 bits, half-edges as three per triangle. A
  // grid whose every pixel could be a vertex fits at once; a larger one is checked once its tiles
  // say how large the mesh is, and under a triangle limit the limit bounds it.
  const uint64_t worstTriangles = (uint64_t(grid.width) + 1) * (uint64_t(grid.rows) + 2) * 2;
  if (worstTriangles > kMaxTriangles && input.maxTriangles > kMaxTriangles - kRepairMargin) {
    return Fail(output, Failure::kTooLarge, reason,
                "a mesh of up to " + std::to_string(input.maxTriangles) + " triangles of a " +
                    std::to_string(grid.width) + " x " + std::to_string(grid.rows) +
                    " picture is more than the " + std::to_string(kMaxTriangles) +
                    " triangles 32-bit numbers hold");
  }
  try {
    Surface s;
    const HeightLaw law = {.type = PrimitiveType(input.type),
                           .height = input.height,
                           .relief = input.relief,
                           .perUnit = input.perUnit,
                           .valueLow = input.valueLow,
                           .valueHigh = input.valueHigh};
    SetUp(s, grid, input.type, law, input.invert, input.samples16, input.values);
    const unsigned threads = std::max(input.threads, 1u);
    if (s.holes) {
      return Fail(output, Failure::kUnusable, reason,
                  std::string("the ") + (input.type == kCylinder ? "cylinder" : "sphere") +
                      " needs a value at every pixel");
    }
    if (input.values != nullptr && input.type == kPlane) {
      switch (FindHoles(s, threads)) {
        case Holes::kNoCell:
          return Fail(output, Failure::kUnusable, reason,
                      "no 2 x 2 cell of the raster has a value at every corner");
        case Holes::kOrphan:
          return Fail(output, Failure::kUnusable, reason,
                      "a pixel of the raster with a value is a corner of no 2 x 2 cell with a "
                      "value at every corner");
        default:
          break;
      }
    }
    // Without a bound the mesh is refined until nothing is left to fit, or the limit.
    const double bound = input.maxError > 0 ? input.maxError * s.range : 1e-9 * s.range;
    std::unique_ptr<Greedy> seeded;
    if (input.maxTriangles == 0) {
      // No limit to share out: every tile is done on its own, side by side.
      seeded = std::make_unique<Greedy>(s, threads);
      const int32_t side =
          input.tileSide > 0 ? input.tileSide : DefaultTileSide(input.width, input.rows);
      const auto admit = [&](uint64_t points, uint64_t triangles) {
        if (triangles > kMaxTriangles - kRepairMargin) {
          Fail(output, Failure::kTooLarge, reason,
               "the mesh of " + std::to_string(triangles) + " triangles is more than the " +
                   std::to_string(kMaxTriangles) + " triangles 32-bit numbers hold");
          return false;
        }
        const uint64_t needed = BytesToFinish(points, triangles);
        if (input.freeBytes != 0 && needed > input.freeBytes) {
          output->neededBytes = needed;
          Fail(output, Failure::kNoMemory, reason,
               "simplifying to " + std::to_string(triangles) + " triangles needs " +
                   Gibibytes(needed) + " of memory, " + Gibibytes(input.freeBytes) + " are free");
          return false;
        }
        return true;
      };
      if (!TiledGreedy(s, LayOutTiles(s, side), bound, threads, input.pixelsDone, admit,
                       seeded.get())) {
        return false;
      }
    } else {
      seeded = std::make_unique<Greedy>(s, threads);
      seeded->Seed(input.maxError > 0 ? input.maxError * s.range : 0);
      if (seeded->OutputTriangles() > input.maxTriangles && input.maxError > 0) {
        // The rings the bound asks for are more than the limit allows: start from the coarsest.
        seeded.reset();
        seeded = std::make_unique<Greedy>(s, threads);
        seeded->Seed(0);
      }
    }
    Greedy& greedy = *seeded;
    if (input.maxTriangles != 0 && greedy.OutputTriangles() > input.maxTriangles) {
      output->coarsestTriangles = greedy.OutputTriangles();
      return Fail(output, Failure::kLimitBelowCoarsest, reason,
                  "the coarsest mesh has " + std::to_string(greedy.OutputTriangles()) +
                      " triangles, more than the limit of " + std::to_string(input.maxTriangles));
    }
    double inner = bound;
    Measure measured;
    for (int round = 0;; ++round) {
      const bool whole = greedy.Run(inner, input.maxTriangles);
      measured = MeasureMesh(s, greedy.mesh, bound, threads);
      if (!whole || measured.outOfBound.empty() || round == 8) break;
      // The finished mesh is off somewhere the per-triangle estimate did not see: add those pixels
      // and go on with a slightly tighter estimate.
      bool added = false;
      for (const Point& q : measured.outOfBound) {
        if (input.maxTriangles != 0 && greedy.OutputTriangles() + 2 > input.maxTriangles) break;
        if (uint64_t(greedy.mesh.Count()) + 4 > kMaxTriangles) break;
        // A pixel that is a vertex already sees another triangle beyond its own, where the surface
        // folds over its ray: refine round it.
        const Point tries[5] = {q, {q.c - 1, q.n}, {q.c + 1, q.n}, {q.c, q.n - 1}, {q.c, q.n + 1}};
        for (const Point& r : tries) {
          if (r.c < 0 || r.c > s.lastColumn || r.n < 0 || r.n >= s.h) continue;
          if (s.Hole(r.c, r.n)) continue;  // fitted by definition, never a vertex of its own
          if (greedy.Add(r.c, r.n, -1)) {
            greedy.RescanTouched();
            added = true;
            break;
          }
        }
      }
      // Pixels that stay out of bound after that tighten the estimate everywhere.
      if (round >= 1) inner *= 0.9;
      if (!added) break;
    }
    if (input.pixelsDone != nullptr) {
      *input.pixelsDone = uint64_t(input.width) * uint64_t(input.rows);
    }
    Write(s, greedy.mesh, threads, output);
    output->largestError = measured.largest / s.range;
    if (input.size > 0) {
      const std::span<tsxVertex> vertices(reinterpret_cast<tsxVertex*>(output->vertices.data()),
                                          output->vertices.size() / 3);
      if (!placement::ScaleToExtent(vertices, FullBuildExtent(s), input.size)) {
        return Fail(output, Failure::kCannotScale, reason, "cannot scale the mesh to the size");
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    return Fail(output, Failure::kNoMemory, reason, "not enough memory to simplify the picture");
  }
}

}  // namespace simplify
