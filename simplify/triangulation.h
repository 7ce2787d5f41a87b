// Exact predicates over integer parameter points and the Delaunay triangulation the greedy loop
// grows. Data: points (column, row) with each one's placed vertex beside it; triangle t has corners
// v[3t .. 3t + 2] counter-clockwise and opp[3t + k] names the edge across its edge k (3u + j), or
// -1 on the border; all in flat vectors indexed by 32-bit numbers.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "api/tsxapi.h"

namespace simplify {

// ---------------------------------------------------------------------------------------------
// Exact predicates over integer points.

struct Point {
  int32_t c, n;
};

inline int64_t Orient(Point a, Point b, Point p) {
  return int64_t(b.c - a.c) * (p.n - a.n) - int64_t(b.n - a.n) * (p.c - a.c);
}

// Up to this many columns and rows apart, every term of the circle test and their sum is an integer
// below 2^53, so plain doubles give it exactly.
constexpr int32_t kDoubleExtent = 5200;

// True when d lies inside the circle through a, b, c (counter-clockwise). `small`: every
// coordinate difference is within kDoubleExtent.
inline bool InCircle(Point a, Point b, Point c, Point d, bool small) {
  if (small) {
    const double adx = a.c - d.c, ady = a.n - d.n;
    const double bdx = b.c - d.c, bdy = b.n - d.n;
    const double cdx = c.c - d.c, cdy = c.n - d.n;
    return (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) +
               (bdx * bdx + bdy * bdy) * (cdx * ady - adx * cdy) +
               (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady) >
           0;
  }
#if defined(__SIZEOF_INT128__)
  using Wide = __int128;
#else
  using Wide = long double;  // x87's 64-bit significand holds these sums exactly
#endif
  const int64_t adx = a.c - d.c, ady = a.n - d.n;
  const int64_t bdx = b.c - d.c, bdy = b.n - d.n;
  const int64_t cdx = c.c - d.c, cdy = c.n - d.n;
  const Wide det = Wide(adx * adx + ady * ady) * Wide(bdx * cdy - cdx * bdy) +
                   Wide(bdx * bdx + bdy * bdy) * Wide(cdx * ady - adx * cdy) +
                   Wide(cdx * cdx + cdy * cdy) * Wide(adx * bdy - bdx * ady);
  return det > 0;
}

// ---------------------------------------------------------------------------------------------
// The triangulation: triangle t has corners v[3t .. 3t + 2] counter-clockwise; its edge k runs from
// corner k to corner k + 1, and opp[3t + k] is the same edge seen from the triangle across it
// (3u + j), or -1 on the border.

struct Triangulation {
  std::vector<Point> points;
  std::vector<tsxVertex> placed;  // each point's vertex as the full build places it
  std::vector<int32_t> v;
  std::vector<int32_t> opp;
  std::vector<int32_t> touched;  // triangles changed by the last insertion
  bool small = true;             // the domain is within kDoubleExtent both ways

  int32_t Count() const { return int32_t(v.size() / 3); }
  Point P(int32_t t, int32_t k) const { return points[size_t(v[size_t(3 * t + k)])]; }
  const tsxVertex& V(int32_t t, int32_t k) const { return placed[size_t(v[size_t(3 * t + k)])]; }

  void Link(int32_t a, int32_t b) {
    opp[size_t(a)] = b;
    if (b >= 0) opp[size_t(b)] = a;
  }

  int32_t NewTriangle() {
    v.insert(v.end(), {0, 0, 0});
    opp.insert(opp.end(), {-1, -1, -1});
    return Count() - 1;
  }

  // Sets triangle t to corners (a, b, p) without touching its links.
  void Set(int32_t t, int32_t a, int32_t b, int32_t p) {
    v[size_t(3 * t)] = a;
    v[size_t(3 * t + 1)] = b;
    v[size_t(3 * t + 2)] = p;
    touched.push_back(t);
  }

  // Where p lies: its triangle, and the edge it lies on (-1 inside, -2 at a corner). Walks from
  // `start` towards p across the edges p lies beyond.
  int32_t Locate(Point p, int32_t start, int32_t* edge) const {
    int32_t t = start;
    for (int64_t steps = 0; steps <= int64_t(Count()) + 3; ++steps) {
      int32_t zero = -1, zeros = 0;
      bool moved = false;
      for (int32_t k = 0; k < 3 && !moved; ++k) {
        const int64_t o = Orient(P(t, k), P(t, (k + 1) % 3), p);
        if (o < 0 && opp[size_t(3 * t + k)] >= 0) {
          t = opp[size_t(3 * t + k)] / 3;
          moved = true;
        } else if (o < 0) {
          return -1;  // outside the domain
        } else if (o == 0) {
          zero = k;
          ++zeros;
        }
      }
      if (moved) continue;
      *edge = zeros >= 2 ? -2 : zero;
      return t;
    }
    return -1;
  }

  std::vector<int32_t> stack;  // the edges Legalize has still to check

  void Legalize(int32_t t) {
    stack.assign(1, t);
    while (!stack.empty()) {
      const int32_t a = stack.back();
      stack.pop_back();
      const int32_t across = opp[size_t(3 * a)];
      if (across < 0) continue;
      const int32_t u = across / 3, j = across % 3;
      const int32_t va = v[size_t(3 * a)], vb = v[size_t(3 * a + 1)], vp = v[size_t(3 * a + 2)];
      const int32_t vq = v[size_t(3 * u + (j + 2) % 3)];
      if (!InCircle(points[size_t(va)], points[size_t(vb)], points[size_t(vp)], points[size_t(vq)],
                    small)) {
        continue;
      }
      // u is (b, a, q) from edge j; flip a-b into q-p: a becomes (a, q, p), u becomes (q, b, p).
      const int32_t aq = opp[size_t(3 * u + (j + 1) % 3)];
      const int32_t qb = opp[size_t(3 * u + (j + 2) % 3)];
      const int32_t bp = opp[size_t(3 * a + 1)];
      const int32_t pa = opp[size_t(3 * a + 2)];
      Set(a, va, vq, vp);
      Set(u, vq, vb, vp);
      Link(3 * a, aq);
      Link(3 * a + 1, 3 * u + 2);
      Link(3 * a + 2, pa);
      Link(3 * u, qb);
      Link(3 * u + 1, bp);
      stack.push_back(a);
      stack.push_back(u);
    }
  }

  // Inserts point index p into triangle t, which holds it (edge: the edge it lies on, or -1).
  void Insert(int32_t pi, int32_t t, int32_t edge) {
    if (edge < 0) {
      const int32_t a = v[size_t(3 * t)], b = v[size_t(3 * t + 1)], c = v[size_t(3 * t + 2)];
      const int32_t ab = opp[size_t(3 * t)], bc = opp[size_t(3 * t + 1)],
                    ca = opp[size_t(3 * t + 2)];
      const int32_t t1 = NewTriangle(), t2 = NewTriangle();
      Set(t, a, b, pi);
      Set(t1, b, c, pi);
      Set(t2, c, a, pi);
      Link(3 * t, ab);
      Link(3 * t1, bc);
      Link(3 * t2, ca);
      Link(3 * t + 1, 3 * t1 + 2);
      Link(3 * t1 + 1, 3 * t2 + 2);
      Link(3 * t2 + 1, 3 * t + 2);
      Legalize(t);
      Legalize(t1);
      Legalize(t2);
      return;
    }
    // On edge a-b of t = (a, b, c); across it u = (b, a, d) if there is one.
    const int32_t a = v[size_t(3 * t + edge)], b = v[size_t(3 * t + (edge + 1) % 3)];
    const int32_t c = v[size_t(3 * t + (edge + 2) % 3)];
    const int32_t bc = opp[size_t(3 * t + (edge + 1) % 3)],
                  ca = opp[size_t(3 * t + (edge + 2) % 3)];
    const int32_t across = opp[size_t(3 * t + edge)];
    const int32_t t1 = NewTriangle();
    Set(t, c, a, pi);
    Set(t1, b, c, pi);
    Link(3 * t, ca);
    Link(3 * t1, bc);
    Link(3 * t + 2, 3 * t1 + 1);
    if (across < 0) {
      opp[size_t(3 * t + 1)] = -1;
      opp[size_t(3 * t1 + 2)] = -1;
      Legalize(t);
      Legalize(t1);
      return;
    }
    const int32_t u = across / 3, j = across % 3;
    const int32_t d = v[size_t(3 * u + (j + 2) % 3)];
    const int32_t ad = opp[size_t(3 * u + (j + 1) % 3)], db = opp[size_t(3 * u + (j + 2) % 3)];
    const int32_t u1 = NewTriangle();
    Set(u, a, d, pi);
    Set(u1, d, b, pi);
    Link(3 * u, ad);
    Link(3 * u1, db);
    Link(3 * t + 1, 3 * u + 2);
    Link(3 * t1 + 2, 3 * u1 + 1);
    Link(3 * u + 1, 3 * u1 + 2);
    Legalize(t);
    Legalize(t1);
    Legalize(u);
    Legalize(u1);
  }
};

// ---------------------------------------------------------------------------------------------
// Walking a triangle's pixels: for each pixel row it meets, the closed span of columns inside.

template <class Visit>
inline void ForEachSpan(Point a, Point b, Point c, int32_t rowLo, int32_t rowHi, int32_t colHi,
                        Visit visit) {
  // Corners by row: p0 lowest, p2 highest; the long edge p0-p2 on one side, p0-p1-p2 on the other.
  Point p[3] = {a, b, c};
  if (p[1].n < p[0].n) std::swap(p[0], p[1]);
  if (p[2].n < p[1].n) std::swap(p[1], p[2]);
  if (p[1].n < p[0].n) std::swap(p[0], p[1]);
  if (p[2].n == p[0].n) return;  // no area
  // A crossing is exact to within 2^-40; a non-integer one is 2^-31 or more from an integer.
  const double longStep = double(p[2].c - p[0].c) / double(p[2].n - p[0].n);
  const double lowStep = p[1].n > p[0].n ? double(p[1].c - p[0].c) / double(p[1].n - p[0].n) : 0.0;
  const double highStep = p[2].n > p[1].n ? double(p[2].c - p[1].c) / double(p[2].n - p[1].n) : 0.0;
  const int32_t n0 = std::max(p[0].n, rowLo), n1 = std::min(p[2].n, rowHi);
  for (int32_t n = n0; n <= n1; ++n) {
    const double x = p[0].c + longStep * (n - p[0].n);
    const double y = n < p[1].n   ? p[0].c + lowStep * (n - p[0].n)
                     : n > p[1].n ? p[1].c + highStep * (n - p[1].n)
                                  : double(p[1].c);
    const int32_t first = std::max(0, int32_t(std::ceil(std::min(x, y) - 1e-7)));
    const int32_t last = std::min(colHi, int32_t(std::floor(std::max(x, y) + 1e-7)));
    if (first <= last) visit(n, first, last);
  }
}

}  // namespace simplify
