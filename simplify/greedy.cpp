// Greedy insertion (after Garland and Heckbert, 1995): the pixel worst fitted by the mesh goes in
// next, until every pixel is within the bound or the triangle limit would be passed.
#include "simplify/greedy.h"

#include <algorithm>

#include "parallel/thread_pool.h"

namespace simplify {

void ForEachTask(unsigned threads, int32_t count, const std::function<void(int32_t)>& task) {
  parallel::ForEachPiece(uint64_t(std::max(count, 0)), 1, threads,
                         [&](uint64_t begin, uint64_t end) {
                           for (uint64_t i = begin; i < end; ++i) task(int32_t(i));
                         });
}

void Greedy::SiftUp(int32_t slot) {
  const HeapEntry entry = heap_[size_t(slot)];
  while (slot > 0) {
    const int32_t parent = (slot - 1) / 2;
    if (!(heap_[size_t(parent)].error < entry.error)) break;
    Place(slot, heap_[size_t(parent)]);
    slot = parent;
  }
  Place(slot, entry);
}

void Greedy::SiftDown(int32_t slot) {
  const int32_t size = int32_t(heap_.size());
  const HeapEntry entry = heap_[size_t(slot)];
  for (;;) {
    int32_t child = 2 * slot + 1;
    if (child >= size) break;
    if (child + 1 < size && heap_[size_t(child)].error < heap_[size_t(child + 1)].error) ++child;
    if (!(entry.error < heap_[size_t(child)].error)) break;
    Place(slot, heap_[size_t(child)]);
    slot = child;
  }
  Place(slot, entry);
}

void Greedy::HeapRemove(int32_t t) {
  const int32_t slot = candidates[size_t(t)].slot;
  if (slot < 0) return;
  candidates[size_t(t)].slot = -1;
  const HeapEntry last = heap_.back();
  heap_.pop_back();
  if (slot == int32_t(heap_.size())) return;
  Place(slot, last);
  SiftUp(slot);
  SiftDown(candidates[size_t(last.triangle)].slot);
}

void Greedy::HeapUpdate(int32_t t) {
  Candidate& k = candidates[size_t(t)];
  if (!(double(k.error) > floor_)) {
    HeapRemove(t);
    return;
  }
  if (k.slot < 0) {
    heap_.push_back({k.error, t});
    k.slot = int32_t(heap_.size()) - 1;
  } else {
    heap_[size_t(k.slot)].error = k.error;
  }
  SiftUp(k.slot);
  SiftDown(k.slot);
}

float Greedy::Scan(int32_t t, int32_t rowLo, int32_t rowHi, int32_t* bestC, int32_t* bestN) const {
  const Point a = mesh.P(t, 0), b = mesh.P(t, 1), c = mesh.P(t, 2);
  double best = -1;
  rowLo = std::max(rowLo, scanN0_);
  rowHi = std::min(rowHi, scanN1_);
  const int32_t colLo = scanC0_, colHi = std::min(s_.lastColumn, scanC1_);
  // The triangle's spans within the window.
  const auto spans = [&](auto visit) {
    ForEachSpan(a, b, c, rowLo, rowHi, colHi, [&](int32_t n, int32_t first, int32_t last) {
      first = std::max(first, colLo);
      if (first <= last) visit(n, first, last);
    });
  };
  const auto skip = [&](int32_t col, int32_t n) {
    return (col == a.c && n == a.n) || (col == b.c && n == b.n) || (col == c.c && n == c.n);
  };
  const auto consider = [&](double error, int32_t col, int32_t n) {
    if (error > best && !skip(col, n)) {
      best = error;
      *bestC = col;
      *bestN = n;
    }
  };
  if (s_.type == kPlane) {
    // z = A c + B n + C through the three corners' heights.
    const double za = s_.Wanted(a.c, a.n), zb = s_.Wanted(b.c, b.n), zc = s_.Wanted(c.c, c.n);
    const double det = double(Orient(a, b, c));
    const double bx = b.c - a.c, by = b.n - a.n, cx = c.c - a.c, cy = c.n - a.n;
    const double A = ((zb - za) * cy - (zc - za) * by) / det;
    const double B = ((zc - za) * bx - (zb - za) * cx) / det;
    const double C = za - A * a.c - B * a.n;
    spans([&](int32_t n, int32_t first, int32_t last) {
      const uint8_t* p = s_.Row(n) + 3 * int64_t(first);
      const double base = B * n + C;
      double rowBest = -1;
      int32_t rowCol = first;
      if (n != a.n && n != b.n && n != c.n) {
        // No corner on this row: first the row's worst error alone, then where it is if it counts.
        for (int32_t col = first; col <= last; ++col, p += 3) {
          rowBest = std::max(rowBest, std::fabs(s_.WantedAt(n, col, p) - (A * col + base)));
        }
        if (rowBest > best) {
          p = s_.Row(n) + 3 * int64_t(first);
          for (int32_t col = first; col <= last; ++col, p += 3) {
            if (std::fabs(s_.WantedAt(n, col, p) - (A * col + base)) == rowBest) {
              rowCol = col;
              break;
            }
          }
        }
      } else {
        for (int32_t col = first; col <= last; ++col, p += 3) {
          const double e = std::fabs(s_.WantedAt(n, col, p) - (A * col + base));
          if (e > rowBest && !skip(col, n)) {
            rowBest = e;
            rowCol = col;
          }
        }
      }
      if (rowBest > best) {
        best = rowBest;
        *bestC = rowCol;
        *bestN = n;
      }
    });
    return float(best);
  }
  // Cylinder and sphere: the distance along the pixel's ray to the triangle's plane.
  const tsxVertex pa = mesh.V(t, 0), pb = mesh.V(t, 1), pc = mesh.V(t, 2);
  const double e1[3] = {double(pb.x) - pa.x, double(pb.y) - pa.y, double(pb.z) - pa.z};
  const double e2[3] = {double(pc.x) - pa.x, double(pc.y) - pa.y, double(pc.z) - pa.z};
  double nx = e1[1] * e2[2] - e1[2] * e2[1], ny = e1[2] * e2[0] - e1[0] * e2[2],
         nz = e1[0] * e2[1] - e1[1] * e2[0];
  if (s_.type == kSphere) nx = -nx, ny = -ny, nz = -nz;  // counter-clockwise in (c, n) faces in
  const double k = nx * pa.x + ny * pa.y + nz * pa.z;
  const double size = std::sqrt(nx * nx + ny * ny + nz * nz);
  const int32_t span = std::max({a.c, b.c, c.c}) - std::min({a.c, b.c, c.c});
  const bool unfit = !(size > 0) || 2 * int64_t(span) >= s_.w;
  spans([&](int32_t n, int32_t first, int32_t last) {
    const uint8_t* row = s_.Row(n);
    const double zo = s_.type == kCylinder ? s_.rowZ[size_t(n)] : 0.0;
    const double numerator = k - nz * zo;
    const double sinPolar = s_.type == kCylinder ? 1.0 : s_.rowSin[size_t(n)];
    const double axial = s_.type == kCylinder ? 0.0 : nz * s_.rowZ[size_t(n)];
    for (int32_t col = first; col <= last; ++col) {
      const int32_t pc = s_.PixelColumn(col);
      const double r = s_.WantedAt(n, pc, row + 3 * int64_t(pc));
      double e = kUnfit + r;
      if (!unfit) {
        const double den =
            sinPolar * (nx * s_.cosColumn[size_t(col)] + ny * s_.sinColumn[size_t(col)]) + axial;
        const double t = numerator / den;
        if (den > 0 && t > 0) e = std::fabs(t - r);
      }
      consider(e, col, n);
    }
  });
  return float(best);
}

// How many triangles inserting (c, n) into t (on `edge`) adds to the written mesh.
int64_t Greedy::Growth(int32_t c, int32_t n, int32_t t, int32_t edge) const {
  int64_t growth = 2;
  if (edge >= 0 && mesh.opp[size_t(3 * t + edge)] < 0) {
    growth = 1;
    if (s_.type == kCylinder && (n == 0 || n == s_.h - 1)) growth = 2;
    if (s_.Wraps() && (c == 0 || c == s_.w)) growth = 2;  // and its twin on the other side
  }
  return growth;
}

int32_t Greedy::InsertPoint(Point p, int32_t start) {
  int32_t edge = -1;
  const int32_t t = mesh.Locate(p, start, &edge);
  if (t < 0 || edge == -2) return -1;
  mesh.points.push_back(p);
  mesh.placed.push_back(PlacedVertex(s_, p.c, p.n));
  mesh.Insert(int32_t(mesh.points.size()) - 1, t, edge);
  if (s_.type == kCylinder && p.c < s_.w) {
    if (p.n == 0) ++bottomPoints;
    if (p.n == s_.h - 1) ++topPoints;
  }
  last_ = mesh.touched.back();
  return t;
}

bool Greedy::Add(int32_t c, int32_t n, int32_t start) {
  mesh.touched.clear();
  if (InsertPoint({c, n}, start < 0 ? last_ : start) < 0) return false;
  if (s_.Wraps() && (c == 0 || c == s_.w)) InsertPoint({c == 0 ? s_.w : 0, n}, last_);
  return true;
}

void Greedy::RescanTouched() {
  candidates.resize(size_t(mesh.Count()));
  std::sort(mesh.touched.begin(), mesh.touched.end());
  mesh.touched.erase(std::unique(mesh.touched.begin(), mesh.touched.end()), mesh.touched.end());
  // Twice the pixels each covers, about; the first few triangles cover the whole picture.
  int64_t total = 0;
  for (int32_t t : mesh.touched) total += Orient(mesh.P(t, 0), mesh.P(t, 1), mesh.P(t, 2));
  if (threads_ <= 1 || total < 2 * kSharedPixels) {
    for (int32_t t : mesh.touched) {
      Candidate& k = candidates[size_t(t)];
      k.error = Scan(t, 0, s_.h - 1, &k.c, &k.n);
      HeapUpdate(t);
    }
    mesh.touched.clear();
    return;
  }
  // Bands of rows of every touched triangle, scanned by the pool, then the worst of each.
  pieces_.clear();
  for (int32_t t : mesh.touched) {
    const Point a = mesh.P(t, 0), b = mesh.P(t, 1), c = mesh.P(t, 2);
    const int32_t n0 = std::max(0, std::min({a.n, b.n, c.n}));
    const int32_t n1 = std::min(s_.h - 1, std::max({a.n, b.n, c.n}));
    const int64_t rows = int64_t(n1) - n0 + 1;
    const int64_t parts =
        std::clamp<int64_t>(Orient(a, b, c) / (kSharedPixels / 2), 1, std::max<int64_t>(rows, 1));
    for (int64_t i = 0; i < parts; ++i) {
      pieces_.push_back(
          {t, n0 + int32_t(rows * i / parts), n0 + int32_t(rows * (i + 1) / parts) - 1, -1, 0, 0});
    }
  }
  ForEachTask(threads_, int32_t(pieces_.size()), [this](int32_t i) {
    Piece& piece = pieces_[size_t(i)];
    piece.error = Scan(piece.t, piece.lo, piece.hi, &piece.c, &piece.n);
  });
  for (size_t i = 0; i < pieces_.size();) {
    const int32_t t = pieces_[i].t;
    Candidate& k = candidates[size_t(t)];
    k.error = -1;
    for (; i < pieces_.size() && pieces_[i].t == t; ++i) {
      if (pieces_[i].error > k.error) {
        k.error = pieces_[i].error;
        k.c = pieces_[i].c;
        k.n = pieces_[i].n;
      }
    }
    HeapUpdate(t);
  }
  mesh.touched.clear();
}

void Greedy::Seed(double bound) {
  const int32_t cols = s_.lastColumn, lo = s_.firstRow, hi = s_.lastRow;
  mesh.points = {{0, lo}, {cols, lo}, {cols, hi}, {0, hi}};
  for (const Point& p : mesh.points) mesh.placed.push_back(PlacedVertex(s_, p.c, p.n));
  mesh.small = cols <= kDoubleExtent && hi - lo <= kDoubleExtent;
  mesh.v = {0, 1, 2, 0, 2, 3};
  mesh.opp = {-1, -1, 3, 2, -1, -1};
  if (s_.type == kCylinder) bottomPoints = topPoints = 1;
  // A raster's boundary points, so that the edges round its holes are the triangulation's.
  for (int32_t n = 0; s_.holes && n < s_.h; ++n) {
    for (size_t i = s_.boundaryRow[size_t(n)]; i < s_.boundaryRow[size_t(n) + 1]; ++i)
      InsertPoint({s_.boundaryC[i], n}, last_);
  }
  if (s_.Wraps()) {
    // At least six columns round the rings at the top and the bottom: the coarsest closed shape,
    // and no triangle that spans half a turn. Under an error bound, as many as a chord may span
    // with its sag within half the bound: the greedy would insert them anyway, one by one into
    // long triangles it then rescans. The sphere bends both ways and gets rings at that spacing
    // too.
    int32_t columns = 6, rings = 0;
    if (bound > 0) {
      const double turn =
          2 * std::acos(std::max(-1.0, 1 - 0.5 * bound / std::max(s_.value[0], s_.value[765])));
      columns = int32_t(std::clamp(std::ceil(2 * kPi / turn), 6.0, double(s_.w)));
      // The sphere's rings at the same turn; the cylinder's as far apart as its columns, so that
      // the first triangles are not slivers the height of the picture.
      const double ringSpacing =
          s_.type == kSphere ? turn / (kPi / (s_.h + 1)) : double(s_.w) / columns;
      rings = int32_t(std::clamp(std::ceil((s_.h - 1) / ringSpacing) - 1, 0.0, double(s_.h - 2)));
    }
    std::vector<int32_t> rows = {0, s_.h - 1};
    for (int32_t i = 1; i <= rings; ++i)
      rows.push_back(int32_t(int64_t(i) * (s_.h - 1) / (rings + 1)));
    for (int32_t n : rows) {
      for (int32_t k = 0; k < columns; ++k) Add(int32_t(int64_t(k) * s_.w / columns), n, -1);
    }
  }
  mesh.touched.clear();
  candidates.assign(size_t(mesh.Count()), Candidate{});
  for (int32_t t = 0; t < mesh.Count(); ++t) mesh.touched.push_back(t);
  RescanTouched();
}

void Greedy::SeedTile(Point lo, Point hi, const std::vector<Point>& border) {
  mesh.points = {lo, {hi.c, lo.n}, hi, {lo.c, hi.n}};
  for (const Point& p : mesh.points) mesh.placed.push_back(PlacedVertex(s_, p.c, p.n));
  mesh.small = hi.c - lo.c <= kDoubleExtent && hi.n - lo.n <= kDoubleExtent;
  mesh.v = {0, 1, 2, 0, 2, 3};
  mesh.opp = {-1, -1, 3, 2, -1, -1};
  scanC0_ = lo.c + 1;
  scanC1_ = hi.c - 1;
  scanN0_ = std::max(lo.n + 1, 0);
  scanN1_ = std::min(hi.n - 1, s_.h - 1);
  for (const Point& p : border) InsertPoint(p, last_);
  mesh.touched.clear();
  candidates.assign(size_t(mesh.Count()), Candidate{});
  for (int32_t t = 0; t < mesh.Count(); ++t) mesh.touched.push_back(t);
  RescanTouched();
}

void Greedy::Adopt(Triangulation&& joined, std::vector<Candidate>&& scanned) {
  mesh = std::move(joined);
  candidates = std::move(scanned);
  for (Candidate& k : candidates) k.slot = -1;
  heap_.clear();
  floor_ = INFINITY;
  last_ = 0;
  bottomPoints = topPoints = 0;
  if (s_.type == kCylinder) {
    for (const Point& p : mesh.points) {
      if (p.c < s_.w && p.n == 0) ++bottomPoints;
      if (p.c < s_.w && p.n == s_.h - 1) ++topPoints;
    }
  }
}

bool Greedy::Run(double bound, uint64_t limit) {
  if (bound < floor_) {
    // Triangles within the old bound were left out of the heap; the new one may want them.
    floor_ = bound;
    for (int32_t t = 0; t < mesh.Count(); ++t) HeapUpdate(t);
  }
  while (!heap_.empty()) {
    const int32_t t = heap_.front().triangle;
    const Candidate k = candidates[size_t(t)];
    if (!(double(k.error) > bound)) return true;
    if (limit != 0) {
      int32_t edge = -1;
      const int32_t at = mesh.Locate({k.c, k.n}, t, &edge);
      if (at >= 0 && OutputTriangles() + uint64_t(Growth(k.c, k.n, at, edge)) > limit) return false;
    }
    if (!Add(k.c, k.n, t)) {
      // Cannot happen for a pixel of the triangle's own span; drop it rather than loop.
      candidates[size_t(t)].error = -1;
      HeapRemove(t);
      continue;
    }
    RescanTouched();
  }
  return true;
}

}  // namespace simplify
