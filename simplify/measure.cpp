// Measuring the finished mesh: the plane along z under each triangle, the cylinder and the sphere
// along each pixel's ray.
#include "simplify/measure.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "simplify/greedy.h"

namespace simplify {

namespace {

// ---------------------------------------------------------------------------------------------
// The measurement of the finished mesh, pixel by pixel, against the vertices as written.

void Note(Measure& m, double error, double bound, int32_t c, int32_t n) {
  if (error > m.largest) m.largest = error;
  if (error > bound && m.outOfBound.size() < kMaxReported) m.outOfBound.push_back({c, n});
}

// Triangles t0 .. t1 - 1 of the plane.
Measure MeasurePlane(const Surface& s, const Triangulation& mesh, double bound, int32_t t0,
                     int32_t t1) {
  Measure m;
  for (int32_t t = t0; t < t1; ++t) {
    const Point a = mesh.P(t, 0), b = mesh.P(t, 1), c = mesh.P(t, 2);
    // A triangle left out over a hole holds no pixel with a value but its corners, which the kept
    // ones measure; a hole's own pixel is NaN, never noted.
    if (!KeptTriangle(s, a, b, c)) continue;
    const tsxVertex va = mesh.V(t, 0), vb = mesh.V(t, 1), vc = mesh.V(t, 2);
    // z = A x + B y + C through the three vertices as they stand.
    const double bx = double(vb.x) - va.x, by = double(vb.y) - va.y, bz = double(vb.z) - va.z;
    const double cx = double(vc.x) - va.x, cy = double(vc.y) - va.y, cz = double(vc.z) - va.z;
    const double det = bx * cy - cx * by;
    const double A = (bz * cy - cz * by) / det, B = (cz * bx - bz * cx) / det;
    ForEachSpan(a, b, c, 0, s.h - 1, s.w - 1, [&](int32_t n, int32_t first, int32_t last) {
      const uint8_t* p = s.Row(n) + 3 * int64_t(first);
      const double y = double(s.planeY[size_t(n)]) - va.y;
      for (int32_t col = first; col <= last; ++col, p += 3) {
        const double z = va.z + A * (double(s.planeX[size_t(col)]) - va.x) + B * y;
        Note(m, std::fabs(s.WantedAt(n, col, p) - z), bound, col, n);
      }
    });
  }
  return m;
}

// Cylinder and sphere: every pixel's ray against every triangle that it may meet (the parameter
// box of the triangle's shadow on the surface). A pixel's error is that of the hit nearest its
// wanted radius: where the surface folds over a ray (the bottom pole of a very short sphere lies
// near the centre, as the full build puts it) the ray meets it more than once. A pixel whose ray
// meets no triangle is an error of its own. The picture is walked in bands of rows, each with the
// triangles whose boxes reach into it, so only a band's errors are held at a time.

struct ShadowBox {
  int32_t n0, n1, c0, c1;
  int32_t triangle;
};

// The box of triangle t's shadow, or false for a triangle with no area or folded over the axis.
bool Shadow(const Surface& s, const Triangulation& mesh, int32_t t, ShadowBox* box) {
  const Point q[3] = {mesh.P(t, 0), mesh.P(t, 1), mesh.P(t, 2)};
  tsxVertex v[3];
  for (int k = 0; k < 3; ++k) v[k] = mesh.V(t, k);
  const double e1[3] = {double(v[1].x) - v[0].x, double(v[1].y) - v[0].y, double(v[1].z) - v[0].z};
  const double e2[3] = {double(v[2].x) - v[0].x, double(v[2].y) - v[0].y, double(v[2].z) - v[0].z};
  const double area[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                          e1[0] * e2[1] - e1[1] * e2[0]};
  if (!(area[0] * area[0] + area[1] * area[1] + area[2] * area[2] > 0)) return false;
  const int32_t h = s.h, w = s.w;
  // The shadow's columns lie between the corners' (a pole has none of its own).
  int32_t c0 = std::numeric_limits<int32_t>::max(), c1 = -1;
  int32_t n0 = std::numeric_limits<int32_t>::max(), n1 = std::numeric_limits<int32_t>::min();
  for (const Point& p : q) {
    n0 = std::min(n0, p.n);
    n1 = std::max(n1, p.n);
    if (p.n >= 0 && p.n < h) {
      c0 = std::min(c0, p.c);
      c1 = std::max(c1, p.c);
    }
  }
  if (2 * int64_t(c1 - c0) >= w) return false;  // folded: its pixels find other triangles or none
  if (s.type == kSphere) {
    // A straight edge's shadow bows towards the nearer pole by at most about turn^2 / 8 of its
    // angular turn; a row of margin covers that for narrow triangles, wider ones are sampled.
    const double turn = 2 * kPi * (c1 - c0) / w;
    const double rowAngle = kPi / (h + 1);
    if (turn * turn / 8 > 0.5 * rowAngle) {
      const int32_t samples = 8 + 2 * (c1 - c0);
      for (int k = 0; k < 3; ++k) {
        const tsxVertex& p = v[k];
        const tsxVertex& r = v[(k + 1) % 3];
        for (int32_t i = 0; i <= samples; ++i) {
          const double f = double(i) / samples;
          const double x = p.x + (r.x - p.x) * f, y = p.y + (r.y - p.y) * f,
                       z = p.z + (r.z - p.z) * f;
          const double row = std::atan2(std::sqrt(x * x + y * y), z) / rowAngle - 1;
          n0 = std::min(n0, int32_t(std::floor(row)));
          n1 = std::max(n1, int32_t(std::ceil(row)));
        }
      }
    }
    --n0;
    ++n1;
    --c0;
    ++c1;
  }
  *box = {std::max(n0, 0), std::min(n1, h - 1), std::max(c0, 0), std::min(c1, w), t};
  return box->n0 <= box->n1;
}

// Lowers best[(n - firstRow) * w + pixel column] to each pixel's error against the triangle of
// `box`, for rows firstRow .. lastRow.
void HitsInBand(const Surface& s, const Triangulation& mesh, const ShadowBox& box, int32_t firstRow,
                int32_t lastRow, std::vector<float>& best) {
  tsxVertex v[3];
  for (int k = 0; k < 3; ++k) v[k] = mesh.V(box.triangle, k);
  const double ax = v[0].x, ay = v[0].y, az = v[0].z;
  const double e1[3] = {v[1].x - ax, v[1].y - ay, v[1].z - az};
  const double e2[3] = {v[2].x - ax, v[2].y - ay, v[2].z - az};
  for (int32_t n = std::max(box.n0, firstRow); n <= std::min(box.n1, lastRow); ++n) {
    const uint8_t* row = s.Row(n);
    double origin[3] = {0, 0, 0};
    double sinPolar = 1, cosPolar = 0;
    if (s.type == kCylinder) {
      origin[2] = s.rowZ[size_t(n)];
    } else {
      sinPolar = s.rowSin[size_t(n)];
      cosPolar = s.rowZ[size_t(n)];
    }
    const double tv[3] = {origin[0] - ax, origin[1] - ay, origin[2] - az};
    const double qv[3] = {tv[1] * e1[2] - tv[2] * e1[1], tv[2] * e1[0] - tv[0] * e1[2],
                          tv[0] * e1[1] - tv[1] * e1[0]};
    float* out = best.data() + size_t(n - firstRow) * size_t(s.w);
    for (int32_t col = box.c0; col <= box.c1; ++col) {
      const double d[3] = {sinPolar * s.cosColumn[size_t(col)], sinPolar * s.sinColumn[size_t(col)],
                           cosPolar};
      const double pv[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                            d[0] * e2[1] - d[1] * e2[0]};
      const double det = e1[0] * pv[0] + e1[1] * pv[1] + e1[2] * pv[2];
      if (det == 0) continue;
      const double u = (tv[0] * pv[0] + tv[1] * pv[1] + tv[2] * pv[2]) / det;
      const double vv = (d[0] * qv[0] + d[1] * qv[1] + d[2] * qv[2]) / det;
      constexpr double kSlack = 1e-9;
      if (u < -kSlack || vv < -kSlack || u + vv > 1 + kSlack) continue;
      const double reach = (e2[0] * qv[0] + e2[1] * qv[1] + e2[2] * qv[2]) / det;
      if (!(reach > 0)) continue;
      const int32_t pc = s.PixelColumn(col);
      const uint8_t* p = row + 3 * int64_t(pc);
      // Rounded up to float, so the figure kept is never below the one computed.
      const double e = std::fabs(reach - s.WantedAt(n, pc, p));
      float f = float(e);
      if (double(f) < e) f = std::nextafter(f, INFINITY);
      out[pc] = std::min(out[pc], f);
    }
  }
}

// Shadow boxes of every triangle, sorted by their first row.
std::vector<ShadowBox> ShadowBoxes(const Surface& s, const Triangulation& mesh) {
  std::vector<ShadowBox> boxes;
  boxes.reserve(size_t(mesh.Count()));
  for (int32_t t = 0; t < mesh.Count(); ++t) {
    ShadowBox box;
    if (Shadow(s, mesh, t, &box)) boxes.push_back(box);
  }
  std::sort(boxes.begin(), boxes.end(),
            [](const ShadowBox& a, const ShadowBox& b) { return a.n0 < b.n0; });
  return boxes;
}

constexpr int32_t kBand = 32;

// The cylinder's or sphere's rows from band `firstBand` up to band `endBand`.
Measure MeasureRound(const Surface& s, const Triangulation& mesh,
                     const std::vector<ShadowBox>& boxes, double bound, int32_t firstBand,
                     int32_t endBand) {
  Measure m;
  const int32_t w = s.w, h = s.h;
  std::vector<float> best(size_t(kBand) * size_t(w));
  std::vector<ShadowBox> active;
  size_t next = 0;
  for (int32_t first = firstBand * kBand; first < std::min(h, endBand * kBand); first += kBand) {
    const int32_t last = std::min(h - 1, first + kBand - 1);
    active.erase(std::remove_if(active.begin(), active.end(),
                                [first](const ShadowBox& b) { return b.n1 < first; }),
                 active.end());
    for (; next < boxes.size() && boxes[next].n0 <= last; ++next) {
      if (boxes[next].n1 >= first) active.push_back(boxes[next]);
    }
    std::fill(best.begin(), best.end(), INFINITY);
    for (const ShadowBox& box : active) HitsInBand(s, mesh, box, first, last, best);
    for (int32_t n = first; n <= last; ++n) {
      const float* row = best.data() + size_t(n - first) * size_t(w);
      for (int32_t c = 0; c < w; ++c) Note(m, double(row[c]), bound, c, n);
    }
  }
  return m;
}

// The whole mesh, its triangles (plane) or bands of rows (cylinder, sphere) shared out.
}  // namespace

Measure MeasureMesh(const Surface& s, const Triangulation& mesh, double bound, unsigned threads) {
  const int32_t parts = 4 * int32_t(std::max(threads, 1u));
  std::vector<Measure> measured(static_cast<size_t>(parts));
  if (s.type == kPlane) {
    const int32_t count = mesh.Count();
    ForEachTask(threads, parts, [&](int32_t i) {
      measured[size_t(i)] = MeasurePlane(s, mesh, bound, int32_t(int64_t(count) * i / parts),
                                         int32_t(int64_t(count) * (i + 1) / parts));
    });
  } else {
    const std::vector<ShadowBox> boxes = ShadowBoxes(s, mesh);
    const int32_t bands = (s.h + kBand - 1) / kBand;
    ForEachTask(threads, parts, [&](int32_t i) {
      measured[size_t(i)] = MeasureRound(s, mesh, boxes, bound, int32_t(int64_t(bands) * i / parts),
                                         int32_t(int64_t(bands) * (i + 1) / parts));
    });
  }
  Measure m;
  for (const Measure& part : measured) {
    m.largest = std::max(m.largest, part.largest);
    for (const Point& q : part.outOfBound) {
      if (m.outOfBound.size() < kMaxReported) m.outOfBound.push_back(q);
    }
  }
  return m;
}

}  // namespace simplify
