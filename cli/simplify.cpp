// Greedy insertion into a Delaunay triangulation (after Garland and Heckbert, 1995), over the
// grid's own parameter plane: column c and mesh row n, integers, so every orientation and circle
// test is exact. Each triangle keeps its worst-fitted pixel, found by walking its pixel rows; a
// max-heap indexed by triangle hands out the worst of all. An insertion rescans only the triangles
// it changes. Afterwards the finished mesh is measured again, pixel by pixel against its real float
// vertices, and any pixel still out of bound is inserted before it is measured once more.
//
// The cylinder and the sphere wrap round: their parameter plane runs from column 0 to column W,
// both of which are the picture's column 0, and every point put on one of those two lines is put on
// the other as well, so the two sides close into one seam. The sphere's poles are the parameter
// rows -1 and H, each one vertex; the triangles along those rows have no area and are not written.
#include "cli/simplify.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

#include "api/primitive.h"
#include "builders/build_sequence.h"
#include "builders/displace.h"
#include "builders/sampling.h"
#include "cli/height_law.h"
#include "modeller/mesh_export.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The error of a pixel under a triangle that does not stand for the surface there (no area, or
// folded over the axis): larger than any real error, so such pixels go in first.
constexpr double kUnfit = 1e6;

// ---------------------------------------------------------------------------------------------
// The surface of each type: where a grid point's vertex lies, each pixel's wanted height or
// radius, and the ray along which the error is measured.

struct Surface {
  int32_t type = kPlane;
  const PixelGrid* grid = nullptr;
  int32_t w = 0, h = 0;               // the picture
  int32_t lastColumn = 0;             // parameter columns 0 .. lastColumn
  int32_t firstRow = 0, lastRow = 0;  // parameter rows
  double range = 1;                   // the full height (or radius) range
  double value[766] = {};  // wanted height or radius of each brightness (the plane: as stored)
  bool reshaped = false;   // a law other than the extension's moves the built vertices
  HeightLaw law;
  bool invert = false;
  const uint16_t* samples16 = nullptr;  // a 16-bit picture's samples, which the law reads instead
  std::vector<double> cosColumn, sinColumn;  // ray direction per parameter column
  std::vector<double> rowZ;           // cylinder: the ring's z; sphere: cos of the polar angle
  std::vector<double> rowSin;         // sphere: sin of the polar angle
  std::vector<float> planeX, planeY;  // plane: the grid's x per column and y per row
  float poleZ[2] = {};                // sphere: z of pole 0 and pole 1

  bool Wraps() const { return type != kPlane; }
  int32_t PixelColumn(int32_t c) const { return c == w ? 0 : c; }
  const uint8_t* Row(int32_t n) const {
    const int32_t memoryRow = type == kSphere ? TopDownRow(*grid, n) : BottomUpRow(*grid, n);
    return grid->bits + int64_t(memoryRow) * RowStride(*grid);
  }
  int32_t Brightness(int32_t c, int32_t n) const {
    const uint8_t* p = Row(n) + 3 * int64_t(PixelColumn(c));
    return int32_t(p[0]) + int32_t(p[1]) + int32_t(p[2]);
  }
  // The wanted height or radius of pixel column pc of mesh row n, whose 8-bit pixel is at p: from
  // the table, or from the 16-bit samples through the law.
  double WantedAt(int32_t n, int32_t pc, const uint8_t* p) const {
    if (samples16 == nullptr) return value[p[0] + p[1] + p[2]];
    const int32_t memoryRow = type == kSphere ? TopDownRow(*grid, n) : BottomUpRow(*grid, n);
    const double h = HeightAt(
        law, Brightness16(samples16 + (size_t(memoryRow) * size_t(w) + size_t(pc)) * 3, invert));
    return type == kPlane ? double(float(h)) : h;
  }
  double Wanted(int32_t c, int32_t n) const {
    const int32_t pc = PixelColumn(c);
    return WantedAt(n, pc, Row(n) + 3 * int64_t(pc));
  }
};

// Negative exactly when the old coordinate is below 0, as the displacement writes it.
float SignedLike(float magnitude, float old) {
  return std::bit_cast<float>(std::bit_cast<uint32_t>(magnitude) ^ (uint32_t(old < 0.0f) << 31));
}

float Scaled(double r, float old, double sum) {
  const double o = old;
  return SignedLike(float(std::sqrt(r * r * o * o / sum)), old);
}

double RadiusOf(int32_t brightness) { return double(brightness + 1) * double(kRadiusScale); }

// The ring vertex of the undisplaced cylinder or sphere as the stand-in host lays it out.
tsxVertex RingVertex(double radius, double z, int32_t c, int32_t w) {
  const double angle = 2.0 * kPi * uint32_t(c) / uint32_t(w);
  return {float(radius * std::cos(angle)), float(radius * std::sin(angle)), float(z)};
}

tsxVertex CylinderRingVertex(int32_t c, int32_t n, int32_t w, int32_t h) {
  const double t = double(uint32_t(n)) / (uint32_t(h) - 1);
  const double radius = 1.0f + (double(1.0f) - 1.0f) * t;
  return RingVertex(radius, 2.0f * (t - 0.5), c, w);
}

tsxVertex SphereRingVertex(int32_t c, int32_t n, int32_t w, int32_t h) {
  const double polar = kPi * (uint32_t(n) + 1) / (h + 1);
  return RingVertex(1.0f * std::sin(polar), 1.0f * std::cos(polar), c, w);
}

tsxVertex DisplacedCylinder(tsxVertex v, int32_t brightness) {
  const double s = double(v.y) * v.y + double(v.x) * v.x;
  const double r = RadiusOf(brightness);
  return {Scaled(r, v.x, s), Scaled(r, v.y, s), v.z};
}

tsxVertex DisplacedSphere(tsxVertex v, int32_t brightness) {
  const double q = double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z;
  const double r = RadiusOf(brightness);
  return {Scaled(r, v.x, q), Scaled(r, v.y, q), Scaled(r, v.z, q)};
}

// v scaled to length `radius`, measured in x and y (the cylinder, z kept) or in all three (the
// sphere), as a height law moves a built vertex; one at the centre stays there.
tsxVertex ToRadius(tsxVertex v, double radius, bool withZ) {
  const double z = withZ ? double(v.z) : 0.0;
  const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + z * z);
  if (length == 0.0) return v;
  const double k = radius / length;
  return {float(v.x * k), float(v.y * k), withZ ? float(z * k) : v.z};
}

// The ring vertex at (c, n) as the full build leaves it: the extension's displacement, then the
// height law's when there is one.
tsxVertex RoundVertex(const Surface& s, int32_t c, int32_t n) {
  const int32_t b = s.Brightness(c, n);
  if (s.type == kCylinder) {
    const tsxVertex v = DisplacedCylinder(CylinderRingVertex(s.PixelColumn(c), n, s.w, s.h), b);
    return s.reshaped ? ToRadius(v, s.Wanted(c, n), false) : v;
  }
  const tsxVertex v = DisplacedSphere(SphereRingVertex(s.PixelColumn(c), n, s.w, s.h), b);
  return s.reshaped ? ToRadius(v, s.Wanted(c, n), true) : v;
}

void SetUp(Surface& s, const PixelGrid& grid, int32_t type, const HeightLaw& law, bool invert,
           const uint16_t* samples16) {
  s.type = type;
  s.grid = &grid;
  s.w = grid.width;
  s.h = grid.rows;
  const int32_t w = s.w, h = s.h;
  s.lastColumn = type == kPlane ? w - 1 : w;
  s.firstRow = type == kSphere ? -1 : 0;
  s.lastRow = type == kSphere ? h : h - 1;
  // Brightness as the options read it (765 - b with --invert), then the law: the plane's height as
  // its vertices store it, rounded to float; the radius in double, as the wanted value.
  for (int32_t b = 0; b < 766; ++b) {
    const double height = HeightAt(law, invert ? kWhite - b : double(b));
    s.value[b] = type == kPlane ? double(float(height)) : height;
  }
  s.range = HeightRange(law);
  s.reshaped = !IsExtensionLaw(law) || invert || samples16 != nullptr;
  s.law = law;
  s.invert = invert;
  s.samples16 = samples16;
  if (type == kPlane) {
    const uint32_t uw = uint32_t(w), uh = uint32_t(h);
    const double cell = 2.0 / static_cast<double>(std::max(uw, uh) - 1);
    const double x0 = -0.5 * cell * static_cast<double>(uw - 1);
    const double y0 = -0.5 * cell * static_cast<double>(uh - 1);
    for (uint32_t c = 0; c < uw; ++c) s.planeX.push_back(static_cast<float>(x0 + cell * c));
    for (uint32_t n = 0; n < uh; ++n) s.planeY.push_back(static_cast<float>(y0 + cell * n));
    return;
  }
  for (int32_t c = 0; c <= w; ++c) {
    const double angle = 2.0 * kPi * c / w;
    s.cosColumn.push_back(std::cos(angle));
    s.sinColumn.push_back(std::sin(angle));
  }
  for (int32_t n = 0; n < h; ++n) {
    if (type == kCylinder) {
      s.rowZ.push_back(CylinderRingVertex(0, n, w, h).z);
    } else {
      const double polar = kPi * (n + 1) / (h + 1);
      s.rowZ.push_back(std::cos(polar));
      s.rowSin.push_back(std::sin(polar));
    }
  }
  if (type == kSphere) {
    // The poles take the mean z of ring 0 and of ring H - 2, summed as the sphere's builder sums,
    // or after a height law as the law's pass sums.
    double s0 = 0.0, last = 0.0;
    float s1 = 0.0f;
    for (int32_t c = 0; c < w; ++c) {
      const float z0 = RoundVertex(s, c, 0).z, z1 = RoundVertex(s, c, h - 2).z;
      s0 += z0;
      s1 = float(s1 + z1);
      last += z1;
    }
    if (s.reshaped) {
      s.poleZ[0] = float(s0 / w);
      s.poleZ[1] = float(last / w);
    } else {
      s.poleZ[0] = float(double(float(s0)) / double(w));
      s.poleZ[1] = float(double(s1) / double(w));
    }
  }
}

// Index in the full build's vertex array of parameter point (c, n).
uint32_t FullIndex(const Surface& s, int32_t c, int32_t n) {
  switch (s.type) {
    case kPlane:
      return uint32_t(c) * uint32_t(s.h) + uint32_t(n);
    case kCylinder:
      return uint32_t(n) * uint32_t(s.w) + uint32_t(s.PixelColumn(c));
    default:
      if (n < 0) return 0;
      if (n >= s.h) return 1;
      return 2 + uint32_t(n) * uint32_t(s.w) + uint32_t(s.PixelColumn(c));
  }
}

// The vertex the full build places at parameter point (c, n), before any vertex transform.
tsxVertex PlacedVertex(const Surface& s, int32_t c, int32_t n) {
  switch (s.type) {
    case kPlane:
      return {s.planeX[size_t(c)], s.planeY[size_t(n)], float(s.Wanted(c, n))};
    case kCylinder:
      return RoundVertex(s, c, n);
    default:
      if (n < 0) return {0.0f, 0.0f, s.poleZ[0]};
      if (n >= s.h) return {0.0f, 0.0f, s.poleZ[1]};
      return RoundVertex(s, c, n);
  }
}

// ---------------------------------------------------------------------------------------------
// Exact predicates over integer points.

struct Point {
  int32_t c, n;
};

int64_t Orient(Point a, Point b, Point p) {
  return int64_t(b.c - a.c) * (p.n - a.n) - int64_t(b.n - a.n) * (p.c - a.c);
}

// Up to this many columns and rows apart, every term of the circle test and their sum is an integer
// below 2^53, so plain doubles give it exactly.
constexpr int32_t kDoubleExtent = 5200;

// True when d lies inside the circle through a, b, c (counter-clockwise). `small`: every
// coordinate difference is within kDoubleExtent.
bool InCircle(Point a, Point b, Point c, Point d, bool small) {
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
void ForEachSpan(Point a, Point b, Point c, int32_t rowLo, int32_t rowHi, int32_t colHi,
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

// ---------------------------------------------------------------------------------------------
// Threads that share out the scans of large triangles: the caller works too, and waits for all.

class WorkerPool {
 public:
  explicit WorkerPool(int32_t threads) : threads_(threads) {
    for (int32_t i = 1; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~WorkerPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int32_t Threads() const { return threads_; }

  // Calls task(i) for every i in 0 .. count - 1, spread over the threads; returns when all are
  // done.
  void Run(int32_t count, std::function<void(int32_t)> task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task_ = std::move(task);
      count_ = count;
      next_.store(0);
      idle_ = 0;
      ++generation_;
    }
    wake_.notify_all();
    Take();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return idle_ == int32_t(workers_.size()); });
  }

 private:
  void Take() {
    for (int32_t i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) task_(i);
  }

  void Work() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      lock.unlock();
      Take();
      lock.lock();
      ++idle_;
      done_.notify_one();
    }
  }

  const int32_t threads_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::function<void(int32_t)> task_;
  int32_t count_ = 0;
  std::atomic<int32_t> next_{0};
  int32_t idle_ = 0;
  uint64_t generation_ = 0;
  bool stop_ = false;
};

// ---------------------------------------------------------------------------------------------
// The greedy state: each triangle's worst pixel and an indexed max-heap over them.

struct Candidate {
  int32_t c = 0, n = 0;
  float error = -1;   // -1: no pixel to add
  int32_t slot = -1;  // place in the heap, or -1
};

class Greedy {
 public:
  Greedy(const Surface& surface, int32_t threads) : s_(surface), pool_(threads) {}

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
  WorkerPool& Pool() { return pool_; }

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
  WorkerPool pool_;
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
};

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
    ForEachSpan(a, b, c, rowLo, rowHi, s_.lastColumn, [&](int32_t n, int32_t first, int32_t last) {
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
  ForEachSpan(a, b, c, rowLo, rowHi, s_.lastColumn, [&](int32_t n, int32_t first, int32_t last) {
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
  if (pool_.Threads() == 1 || total < 2 * kSharedPixels) {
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
  pool_.Run(int32_t(pieces_.size()), [this](int32_t i) {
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

// ---------------------------------------------------------------------------------------------
// The measurement of the finished mesh, pixel by pixel, against the vertices as written.

struct Measure {
  double largest = 0;             // absolute
  std::vector<Point> outOfBound;  // pixels above the bound (a sample, when many)
};

constexpr size_t kMaxReported = 1 << 16;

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
Measure MeasureMesh(const Surface& s, const Triangulation& mesh, double bound, WorkerPool& pool) {
  const int32_t parts = 4 * pool.Threads();
  std::vector<Measure> measured(static_cast<size_t>(parts));
  if (s.type == kPlane) {
    const int32_t count = mesh.Count();
    pool.Run(parts, [&](int32_t i) {
      measured[size_t(i)] = MeasurePlane(s, mesh, bound, int32_t(int64_t(count) * i / parts),
                                         int32_t(int64_t(count) * (i + 1) / parts));
    });
  } else {
    const std::vector<ShadowBox> boxes = ShadowBoxes(s, mesh);
    const int32_t bands = (s.h + kBand - 1) / kBand;
    pool.Run(parts, [&](int32_t i) {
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

// ---------------------------------------------------------------------------------------------
// The written mesh.

void AddTriangle(modeller::Polyhedron& p, uint32_t a, uint32_t b, uint32_t c) {
  p.faceIndices.insert(p.faceIndices.end(), {a, b, c});
  p.faceOffsets.push_back(uint32_t(p.faceIndices.size()));
}

void Write(const Surface& s, const Triangulation& mesh, SimplifiedMesh* out) {
  // Vertices in the full build's order; a seam twin or a pole corner is the same vertex.
  const size_t count = mesh.points.size();
  std::vector<std::pair<uint32_t, int32_t>> order(count);
  for (size_t i = 0; i < count; ++i) {
    order[i] = {FullIndex(s, mesh.points[i].c, mesh.points[i].n), int32_t(i)};
  }
  std::sort(order.begin(), order.end());
  std::vector<uint32_t> vertexOf(count);
  out->fullIndex.clear();
  for (const auto& [full, i] : order) {
    if (out->fullIndex.empty() || out->fullIndex.back() != full) out->fullIndex.push_back(full);
    vertexOf[size_t(i)] = uint32_t(out->fullIndex.size() - 1);
  }
  auto p = std::make_unique<modeller::Polyhedron>();
  p->primitive = PrimitiveType(s.type);
  p->vertexCount = uint32_t(out->fullIndex.size());
  p->vertices.reset(new tsxVertex[p->vertexCount]);
  for (const auto& [full, i] : order) {
    p->vertices[vertexOf[size_t(i)]] = mesh.placed[size_t(i)];
  }
  p->faceOffsets.push_back(0);
  for (int32_t t = 0; t < mesh.Count(); ++t) {
    uint32_t a = vertexOf[size_t(mesh.v[size_t(3 * t)])],
             b = vertexOf[size_t(mesh.v[size_t(3 * t + 1)])],
             c = vertexOf[size_t(mesh.v[size_t(3 * t + 2)])];
    if (a == b || b == c || c == a) continue;
    if (s.type == kSphere) std::swap(b, c);
    AddTriangle(*p, a, b, c);
  }
  if (s.type == kPlane) {
    // The full build's half turn about z.
    p->hasTransform = true;
    p->transform = {-1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    // The rim from (0, 0): along row 0, up the last column, back along the last row, down column 0.
    std::vector<std::pair<int64_t, uint32_t>> rim;
    const int64_t w = s.w, h = s.h;
    for (size_t i = 0; i < count; ++i) {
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
    out->rim.clear();
    for (const auto& entry : rim) out->rim.push_back(entry.second);
  }
  if (s.type == kCylinder) {
    // The caps over the kept ring vertices: the bottom facing down, the top up, fanned.
    for (int32_t n : {0, s.h - 1}) {
      std::vector<std::pair<int32_t, uint32_t>> ring;
      for (size_t i = 0; i < count; ++i) {
        if (mesh.points[i].n == n && mesh.points[i].c < s.w)
          ring.push_back({mesh.points[i].c, vertexOf[i]});
      }
      std::sort(ring.begin(), ring.end());
      if (n == 0) std::reverse(ring.begin(), ring.end());
      for (size_t k = 1; k + 1 < ring.size(); ++k) {
        AddTriangle(*p, ring[0].second, ring[k].second, ring[k + 1].second);
      }
    }
  }
  out->polyhedron = std::move(p);
}

// --size: every vertex scaled by the one factor that makes the full build's longer horizontal
// extent (its vertex transform applied) `size`, so the kept vertices stay the full build's.
bool ScaleLikeTheFullBuild(const Surface& s, double size, modeller::Polyhedron& p) {
  double low[2] = {INFINITY, INFINITY}, high[2] = {-INFINITY, -INFINITY};
  const auto take = [&](const tsxVertex& raw) {
    const tsxVertex v = modeller::TransformedVertex(p, raw);
    low[0] = std::min(low[0], double(v.x)), high[0] = std::max(high[0], double(v.x));
    low[1] = std::min(low[1], double(v.y)), high[1] = std::max(high[1], double(v.y));
  };
  if (s.type == kPlane) {
    // Its x and y are the grid's, whatever the heights: the corners bound them.
    for (int32_t c : {0, s.w - 1}) {
      for (int32_t n : {0, s.h - 1}) take(PlacedVertex(s, c, n));
    }
  } else {
    for (int32_t n = 0; n < s.h; ++n) {
      for (int32_t c = 0; c < s.w; ++c) take(PlacedVertex(s, c, n));
    }
    if (s.type == kSphere) {
      take(PlacedVertex(s, 0, -1));
      take(PlacedVertex(s, 0, s.h));
    }
  }
  const double extent = std::max(high[0] - low[0], high[1] - low[1]);
  if (!(extent > 0.0) || !std::isfinite(extent)) return false;
  const double k = size / extent;
  for (uint32_t i = 0; i < p.vertexCount; ++i) {
    const tsxVertex v = p.vertices[i];
    const double largest =
        std::max({std::fabs(double(v.x)), std::fabs(double(v.y)), std::fabs(double(v.z))});
    if (!(largest * k <= double(std::numeric_limits<float>::max()))) return false;
  }
  for (uint32_t i = 0; i < p.vertexCount; ++i) {
    const tsxVertex v = p.vertices[i];
    p.vertices[i] = {float(v.x * k), float(v.y * k), float(v.z * k)};
  }
  return true;
}

}  // namespace

bool SimplifyGrid(const SimplifyRequest& request, SimplifiedMesh* mesh, std::string* message) {
  const PixelGrid& grid = *request.grid;
  if (!CanSample(grid) ||
      (request.type != kPlane && request.type != kCylinder && request.type != kSphere)) {
    *message = "tellumorph: the picture cannot be simplified";
    return false;
  }
  // Parameter points and triangles are counted in 32 bits.
  if ((uint64_t(grid.width) + 1) * (uint64_t(grid.rows) + 2) * 2 > uint64_t(INT32_MAX) / 3) {
    *message = "tellumorph: the picture is too large to simplify";
    return false;
  }
  try {
    Surface s;
    const HeightLaw law = {
        .type = PrimitiveType(request.type), .height = request.height, .relief = request.relief};
    SetUp(s, grid, request.type, law, request.invert, request.samples16);
    // Up to eight threads: past that the scans wait on memory more than they gain.
    const int32_t threads = request.threads > 0
                                ? request.threads
                                : int32_t(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    auto seeded = std::make_unique<Greedy>(s, threads);
    seeded->Seed(request.maxError > 0 ? request.maxError * s.range : 0);
    if (request.maxTriangles != 0 && seeded->OutputTriangles() > request.maxTriangles &&
        request.maxError > 0) {
      // The rings the bound asks for are more than the limit allows: start from the coarsest.
      seeded.reset();
      seeded = std::make_unique<Greedy>(s, threads);
      seeded->Seed(0);
    }
    Greedy& greedy = *seeded;
    if (request.maxTriangles != 0 && greedy.OutputTriangles() > request.maxTriangles) {
      *message = "tellumorph: this picture's coarsest " + std::string(PrimitiveName(request.type)) +
                 " has " + std::to_string(greedy.OutputTriangles()) +
                 " triangles, more than --max-triangles " + std::to_string(request.maxTriangles);
      return false;
    }
    // Without --max-error the mesh is refined until nothing is left to fit, or the limit.
    const double bound = request.maxError > 0 ? request.maxError * s.range : 1e-9 * s.range;
    double inner = bound;
    Measure measured;
    for (int round = 0;; ++round) {
      const bool whole = greedy.Run(inner, request.maxTriangles);
      measured = MeasureMesh(s, greedy.mesh, bound, greedy.Pool());
      if (!whole || measured.outOfBound.empty() || round == 8) break;
      // The finished mesh is off somewhere the per-triangle estimate did not see: add those pixels
      // and go on with a slightly tighter estimate.
      bool added = false;
      for (const Point& q : measured.outOfBound) {
        if (request.maxTriangles != 0 && greedy.OutputTriangles() + 2 > request.maxTriangles) break;
        // A pixel that is a vertex already sees another triangle beyond its own, where the surface
        // folds over its ray: refine round it.
        const Point tries[5] = {q, {q.c - 1, q.n}, {q.c + 1, q.n}, {q.c, q.n - 1}, {q.c, q.n + 1}};
        for (const Point& r : tries) {
          if (r.c < 0 || r.c > s.lastColumn || r.n < 0 || r.n >= s.h) continue;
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
    Write(s, greedy.mesh, mesh);
    mesh->largestError = measured.largest / s.range;
    if (request.size > 0 && !ScaleLikeTheFullBuild(s, request.size, *mesh->polyhedron)) {
      *message = "tellumorph: cannot scale the mesh to --size";
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    *message = "tellumorph: not enough memory to simplify the picture";
    return false;
  }
}
