// Tiles simplified side by side: the shared lines first, then each tile's inside with its outline
// fixed, then one triangulation of them all with the edges along the shared lines linked.
#include "simplify/tiles.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "parallel/thread_pool.h"

namespace simplify {

namespace {

// The error at pixel (c, n) of the chord from pa to pb (the vertices of two points on its row or
// column), as Scan measures a pixel on a triangle's edge: the plane along z, the round types along
// the pixel's ray to its nearest approach to the chord (on the sphere's rows the ray passes beside
// the chord, and the triangles there are measured again once joined).
double ChordError(const Surface& s, int32_t c, int32_t n, const tsxVertex& pa, const tsxVertex& pb,
                  double f) {
  const double r = s.Wanted(c, n);
  if (s.type == kPlane) return std::fabs(r - (double(pa.z) + (double(pb.z) - pa.z) * f));
  double o[3] = {0, 0, 0}, d[3];
  if (s.type == kCylinder) {
    o[2] = s.rowZ[size_t(n)];
    d[0] = s.cosColumn[size_t(c)], d[1] = s.sinColumn[size_t(c)], d[2] = 0;
  } else {
    const double sn = s.rowSin[size_t(n)];
    d[0] = sn * s.cosColumn[size_t(c)], d[1] = sn * s.sinColumn[size_t(c)],
    d[2] = s.rowZ[size_t(n)];
  }
  const double e[3] = {double(pb.x) - pa.x, double(pb.y) - pa.y, double(pb.z) - pa.z};
  const double w0[3] = {o[0] - pa.x, o[1] - pa.y, o[2] - pa.z};
  const auto dot = [](const double* x, const double* y) {
    return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
  };
  const double a = dot(d, d), b = dot(d, e), cc = dot(e, e), dw = dot(d, w0), ew = dot(e, w0);
  const double den = a * cc - b * b;
  if (!(den > 0)) return kUnfit + r;
  const double t = (b * ew - cc * dw) / den;
  return t > 0 ? std::fabs(t - r) : kUnfit + r;
}

}  // namespace

int32_t DefaultTileSide(int32_t width, int32_t rows) {
  return std::clamp((std::max(width, rows) + 15) / 16, 256, 512);
}

TileLayout LayOutTiles(const Surface& s, int32_t side) {
  side = std::max(side, 1);
  const int32_t cols = s.lastColumn, span = s.lastRow - s.firstRow;
  int32_t across = std::max(1, (cols + side - 1) / side);
  if (s.Wraps()) across = std::min(std::max(across, 6), cols);
  const int32_t down = std::max(1, (span + side - 1) / side);
  TileLayout layout;
  for (int32_t i = 0; i <= across; ++i)
    layout.columns.push_back(int32_t(int64_t(cols) * i / across));
  for (int32_t j = 0; j <= down; ++j)
    layout.rows.push_back(s.firstRow + int32_t(int64_t(span) * j / down));
  return layout;
}

std::vector<Point> SimplifyLine(const Surface& s, Point a, Point b, double bound) {
  std::vector<Point> kept;
  const bool alongRow = a.n == b.n;
  if (alongRow && (a.n < 0 || a.n >= s.h)) return kept;  // a pole: no pixels
  const int32_t length = alongRow ? b.c - a.c : b.n - a.n;
  if (length < 2) return kept;
  const auto at = [&](int32_t k) { return alongRow ? Point{a.c + k, a.n} : Point{a.c, a.n + k}; };
  std::vector<char> keep(size_t(length) + 1, 0);
  // A raster's boundary points on the line are kept whatever the bound, as both tiles seed them.
  std::vector<std::pair<int32_t, int32_t>> stack;
  int32_t from = 0;
  const auto forced = [&](int32_t k) {
    keep[size_t(k)] = 1;
    stack.push_back({from, k});
    from = k;
  };
  if (s.holes && alongRow) {
    const auto first = s.boundaryC.begin() + ptrdiff_t(s.boundaryRow[size_t(a.n)]);
    const auto end = s.boundaryC.begin() + ptrdiff_t(s.boundaryRow[size_t(a.n) + 1]);
    for (auto it = std::upper_bound(first, end, a.c); it != end && *it < b.c; ++it)
      forced(*it - a.c);
  } else if (s.holes) {
    for (int32_t k = 1; k < length; ++k) {
      const auto first = s.boundaryC.begin() + ptrdiff_t(s.boundaryRow[size_t(a.n + k)]);
      const auto end = s.boundaryC.begin() + ptrdiff_t(s.boundaryRow[size_t(a.n + k) + 1]);
      if (std::binary_search(first, end, a.c)) forced(k);
    }
  }
  stack.push_back({from, length});
  // Each stretch between kept points is split at its worst pixel until all are within the bound:
  // the stretches do not meet, so this keeps what inserting the worst first would. A hole's pixel
  // is never worst: its error is NaN.
  while (!stack.empty()) {
    const auto [lo, hi] = stack.back();
    stack.pop_back();
    if (hi - lo < 2) continue;
    const Point p = at(lo), q = at(hi);
    const tsxVertex pa = PlacedVertex(s, p.c, p.n), pb = PlacedVertex(s, q.c, q.n);
    double worst = bound;
    int32_t split = -1;
    for (int32_t k = lo + 1; k < hi; ++k) {
      const Point r = at(k);
      const double e = ChordError(s, r.c, r.n, pa, pb, double(k - lo) / double(hi - lo));
      if (e > worst) worst = e, split = k;
    }
    if (split < 0) continue;
    keep[size_t(split)] = 1;
    stack.push_back({lo, split});
    stack.push_back({split, hi});
  }
  for (int32_t k = 1; k < length; ++k) {
    if (keep[size_t(k)]) kept.push_back(at(k));
  }
  return kept;
}

bool TiledGreedy(const Surface& s, const TileLayout& layout, double bound, unsigned threads,
                 std::atomic<uint64_t>* done,
                 const std::function<bool(uint64_t points, uint64_t triangles)>& admit,
                 Greedy* greedy) {
  const std::vector<int32_t>&xs = layout.columns, &ys = layout.rows;
  const int32_t across = int32_t(xs.size()) - 1, down = int32_t(ys.size()) - 1;
  // The shared lines, one stretch per tile side: column line i from row line j to j + 1, and row
  // line j from column line i to i + 1.
  const int32_t upright = (across + 1) * down, level = (down + 1) * across;
  std::vector<std::vector<Point>> lines(size_t(upright + level));
  const auto uprightAt = [&](int32_t i, int32_t j) -> std::vector<Point>& {
    return lines[size_t(i * down + j)];
  };
  const auto levelAt = [&](int32_t j, int32_t i) -> std::vector<Point>& {
    return lines[size_t(upright + j * across + i)];
  };
  ForEachTask(threads, upright + level, [&](int32_t k) {
    // The round types' last column is their first again: it takes the first one's points.
    if (k < upright && s.Wraps() && k / down == across) return;
    if (k < upright) {
      const int32_t i = k / down, j = k % down;
      lines[size_t(k)] = SimplifyLine(s, {xs[size_t(i)], ys[size_t(j)]},
                                      {xs[size_t(i)], ys[size_t(j + 1)]}, bound);
    } else {
      const int32_t j = (k - upright) / across, i = (k - upright) % across;
      lines[size_t(k)] = SimplifyLine(s, {xs[size_t(i)], ys[size_t(j)]},
                                      {xs[size_t(i + 1)], ys[size_t(j)]}, bound);
    }
  });
  if (s.Wraps()) {
    for (int32_t j = 0; j < down; ++j) {
      uprightAt(across, j) = uprightAt(0, j);
      for (Point& p : uprightAt(across, j)) p.c = xs.back();
    }
  }

  // Every tile's inside, as many at a time as there are threads, each on one.
  struct Done {
    Triangulation mesh;
    std::vector<Candidate> candidates;
  };
  const int32_t tiles = across * down;
  std::vector<Done> finished(static_cast<size_t>(tiles));
  std::atomic<int32_t> next{0};
  const unsigned workers = unsigned(std::clamp<int64_t>(tiles, 1, std::max(threads, 1u)));
  parallel::RunOnThreads(workers, [&](unsigned) {
    for (int32_t k = next++; k < tiles; k = next++) {
      const int32_t i = k % across, j = k / across;
      const Point lo = {xs[size_t(i)], ys[size_t(j)]}, hi = {xs[size_t(i + 1)], ys[size_t(j + 1)]};
      std::vector<Point> border;
      for (const auto* line :
           {&levelAt(j, i), &uprightAt(i + 1, j), &levelAt(j + 1, i), &uprightAt(i, j)}) {
        border.insert(border.end(), line->begin(), line->end());
      }
      // And a raster's boundary points strictly inside the tile.
      for (int32_t n = lo.n + 1; s.holes && n < hi.n; ++n) {
        const auto first = s.boundaryC.begin() + ptrdiff_t(s.boundaryRow[size_t(n)]);
        const auto end = s.boundaryC.begin() + ptrdiff_t(s.boundaryRow[size_t(n) + 1]);
        for (auto it = std::upper_bound(first, end, lo.c); it != end && *it < hi.c; ++it)
          border.push_back({*it, n});
      }
      Greedy tile(s, 1);
      tile.SeedTile(lo, hi, border);
      tile.Run(bound, 0);
      finished[size_t(k)] = {std::move(tile.mesh), std::move(tile.candidates)};
      if (done != nullptr) {
        // Each pixel counted once: a tile owns its lower and left lines, the last ones all four.
        const int64_t c1 = i + 1 == across ? std::min(hi.c, s.w - 1) : hi.c - 1;
        const int64_t n1 = j + 1 == down ? std::min(hi.n, s.h - 1) : hi.n - 1;
        const int64_t cols = std::max<int64_t>(0, c1 - lo.c + 1);
        const int64_t rows = std::max<int64_t>(0, n1 - std::max(lo.n, 0) + 1);
        done->fetch_add(uint64_t(cols * rows), std::memory_order_relaxed);
      }
    }
  });

  // One triangulation: tile by tile in order, the points on tile outlines shared by position and
  // the edges along shared lines linked to their twins across.
  Triangulation joined;
  std::vector<Candidate> candidates;
  size_t points = 0, triangles = 0;
  for (const Done& d : finished) points += d.mesh.points.size(), triangles += d.mesh.v.size() / 3;
  if (admit && !admit(points, triangles)) return false;
  joined.points.reserve(points);
  joined.placed.reserve(points);
  joined.v.reserve(3 * triangles);
  joined.opp.reserve(3 * triangles);
  candidates.reserve(triangles);
  joined.small = s.lastColumn <= kDoubleExtent && s.lastRow - s.firstRow <= kDoubleExtent;
  const auto key = [](int32_t a, int32_t b) { return (uint64_t(uint32_t(a)) << 32) | uint32_t(b); };
  std::unordered_map<uint64_t, int32_t> shared;  // outline point by position -> its number
  std::unordered_map<uint64_t, int32_t> open;    // an unlinked edge by its points -> half-edge
  const auto onOutline = [&](Point p, Point q) {
    return (p.c == q.c && (p.c == 0 || p.c == s.lastColumn)) ||
           (p.n == q.n && (p.n == s.firstRow || p.n == s.lastRow));
  };
  for (int32_t k = 0; k < tiles; ++k) {
    Done& d = finished[size_t(k)];
    const int32_t i = k % across, j = k / across;
    const int32_t c0 = xs[size_t(i)], c1 = xs[size_t(i + 1)], n0 = ys[size_t(j)],
                  n1 = ys[size_t(j + 1)];
    std::vector<int32_t> number(d.mesh.points.size());
    for (size_t p = 0; p < d.mesh.points.size(); ++p) {
      const Point q = d.mesh.points[p];
      if (q.c == c0 || q.c == c1 || q.n == n0 || q.n == n1) {
        const auto [it, added] =
            shared.try_emplace(key(q.c, q.n + 1), int32_t(joined.points.size()));
        number[p] = it->second;
        if (!added) continue;
      } else {
        number[p] = int32_t(joined.points.size());
      }
      joined.points.push_back(q);
      joined.placed.push_back(d.mesh.placed[p]);
    }
    const int32_t base = joined.Count();
    for (size_t e = 0; e < d.mesh.v.size(); ++e) {
      joined.v.push_back(number[size_t(d.mesh.v[e])]);
      joined.opp.push_back(d.mesh.opp[e] < 0 ? -1 : 3 * base + d.mesh.opp[e]);
    }
    for (int32_t e = 3 * base; e < 3 * joined.Count(); ++e) {
      if (joined.opp[size_t(e)] >= 0) continue;
      const int32_t a = joined.v[size_t(e)], b = joined.v[size_t(e - e % 3 + (e % 3 + 1) % 3)];
      if (onOutline(joined.points[size_t(a)], joined.points[size_t(b)])) continue;
      const auto found = open.find(key(b, a));
      if (found != open.end()) {
        joined.Link(e, found->second);
        open.erase(found);
      } else {
        open.emplace(key(a, b), e);
      }
    }
    for (const Candidate& c : d.candidates) candidates.push_back(c);
    d = Done{};
  }
  greedy->Adopt(std::move(joined), std::move(candidates));
  return true;
}

}  // namespace simplify
