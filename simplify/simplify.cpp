// The simplifier's driver: seed, greedy rounds, the measurement of the finished mesh, and the mesh
// written as plain arrays in the full build's vertex order.
#include "simplify/simplify.h"

#include <algorithm>
#include <cmath>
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

void Write(const Surface& s, const Triangulation& mesh, Output* out) {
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
  out->vertices.assign(3 * out->fullIndex.size(), 0.0f);
  for (const auto& [full, i] : order) {
    const tsxVertex& v = mesh.placed[size_t(i)];
    float* at = out->vertices.data() + 3 * size_t(vertexOf[size_t(i)]);
    at[0] = v.x, at[1] = v.y, at[2] = v.z;
  }
  out->triangles.clear();
  const auto add = [out](uint32_t a, uint32_t b, uint32_t c) {
    out->triangles.insert(out->triangles.end(), {a, b, c});
  };
  for (int32_t t = 0; t < mesh.Count(); ++t) {
    uint32_t a = vertexOf[size_t(mesh.v[size_t(3 * t)])],
             b = vertexOf[size_t(mesh.v[size_t(3 * t + 1)])],
             c = vertexOf[size_t(mesh.v[size_t(3 * t + 2)])];
    if (a == b || b == c || c == a) continue;
    if (s.type == kSphere) std::swap(b, c);
    add(a, b, c);
  }
  out->halfTurn = s.type == kPlane;
  out->rim.clear();
  if (s.type == kPlane) {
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

bool Fail(Output* out, Failure failure, std::string* reason, std::string text) {
  out->failure = failure;
  *reason = std::move(text);
  return false;
}

}  // namespace

bool Simplify(const Input& input, Output* output, std::string* reason) {
  output->failure = Failure::kNone;
  output->coarsestTriangles = 0;
  PixelGrid grid{};
  grid.width = input.width;
  grid.rows = input.rows;
  grid.topDown = input.topDown ? 1 : 0;
  grid.padding = int32_t(input.stride - 3 * int64_t(input.width));
  grid.bits = const_cast<uint8_t*>(input.pixels);
  const uint64_t bytes =
      uint64_t(std::max<int64_t>(input.stride, 0)) * uint64_t(std::max(input.rows, 0));
  grid.blockBytes = uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));
  if (input.pixels == nullptr || bytes > UINT32_MAX || !CanSample(grid) ||
      (input.type != kPlane && input.type != kCylinder && input.type != kSphere)) {
    return Fail(output, Failure::kUnusable, reason, "the picture cannot be simplified");
  }
  // Parameter points and triangles are counted in 32 bits.
  if (!SizeFits(grid.width, grid.rows)) {
    return Fail(output, Failure::kTooLarge, reason, "the picture is too large to simplify");
  }
  try {
    Surface s;
    const HeightLaw law = {
        .type = PrimitiveType(input.type), .height = input.height, .relief = input.relief};
    SetUp(s, grid, input.type, law, input.invert, input.samples16);
    const unsigned threads = std::max(input.threads, 1u);
    // Without a bound the mesh is refined until nothing is left to fit, or the limit.
    const double bound = input.maxError > 0 ? input.maxError * s.range : 1e-9 * s.range;
    std::unique_ptr<Greedy> seeded;
    if (input.maxTriangles == 0) {
      // No limit to share out: every tile is done on its own, side by side.
      seeded = std::make_unique<Greedy>(s, threads);
      const int32_t side =
          input.tileSide > 0 ? input.tileSide : DefaultTileSide(input.width, input.rows);
      TiledGreedy(s, LayOutTiles(s, side), bound, threads, input.pixelsDone, seeded.get());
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
    if (input.pixelsDone != nullptr) {
      *input.pixelsDone = uint64_t(input.width) * uint64_t(input.rows);
    }
    Write(s, greedy.mesh, output);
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
