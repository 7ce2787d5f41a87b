// The simplified mesh against the full build and against an error measured here, by brute force:
// every pixel's height (plane) or ray (cylinder, sphere) against every triangle of the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "builders/build_sequence.h"
#include "builders/height_law.h"
#include "cli/reshape.h"
#include "modeller/mesh_export.h"
#include "modeller/polyhedron.h"
#include "modeller/scene.h"
#include "modeller/solid.h"
#include "modeller/tsxapi_probe.h"
#include "parallel/thread_pool.h"
#include "simplify/simplify.h"
#include "tests/unit/builders/test_grid.h"

namespace {

// The simplifier's inputs as the tests name them, over an accepted grid.
struct Request {
  const PixelGrid* grid;
  int32_t type;
  double maxError;
  uint64_t maxTriangles;
  double height = 0;
  double relief = 0;
  bool invert = false;
  double size = 0;
  int32_t threads = 0;  // 0: the pool's count
  const uint16_t* samples16 = nullptr;
  int32_t tileSide = 0;    // 0: the simplifier's own
  uint64_t freeBytes = 0;  // 0: memory not checked
};

// Its output in a polyhedron, so the checks below can walk faces and apply the vertex transform.
struct Result {
  std::unique_ptr<modeller::Polyhedron> polyhedron;
  std::vector<uint32_t> fullIndex;
  std::vector<uint32_t> rim;
  double largestError = 0;
};

bool RunSimplify(const Request& request, Result* result, std::string* message) {
  const PixelGrid& grid = *request.grid;
  simplify::Input input;
  input.pixels = grid.bits;
  input.stride = RowStride(grid);
  input.topDown = grid.topDown == 1;
  input.width = grid.width;
  input.rows = grid.rows;
  input.samples16 = request.samples16;
  input.type = request.type;
  input.height = request.height;
  input.relief = request.relief;
  input.invert = request.invert;
  input.maxError = request.maxError;
  input.maxTriangles = request.maxTriangles;
  input.size = request.size;
  input.threads = request.threads > 0 ? unsigned(request.threads) : parallel::WorkerCount();
  input.tileSide = request.tileSide;
  input.freeBytes = request.freeBytes;
  simplify::Output out;
  if (!simplify::Simplify(input, &out, message)) return false;
  auto p = std::make_unique<modeller::Polyhedron>();
  p->primitive = PrimitiveType(request.type);
  p->vertexCount = uint32_t(out.vertices.size() / 3);
  p->vertices.reset(new tsxVertex[p->vertexCount]);
  for (uint32_t i = 0; i < p->vertexCount; ++i) {
    p->vertices[i] = {out.vertices[3 * i], out.vertices[3 * i + 1], out.vertices[3 * i + 2]};
  }
  p->faceIndices.assign(out.triangles.begin(), out.triangles.end());
  for (size_t f = 0; f <= out.triangles.size() / 3; ++f) p->faceOffsets.push_back(uint32_t(3 * f));
  if (out.halfTurn) {
    p->hasTransform = true;
    p->transform = {-1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  }
  result->polyhedron = std::move(p);
  result->fullIndex = std::move(out.fullIndex);
  result->rim = std::move(out.rim);
  result->largestError = out.largestError;
  return true;
}

constexpr double kPi = 3.14159265358979323846;

struct Picture {
  const char* name;
  int32_t width, rows;
  PixelFunction pixel;
};

// Pictures that are hard in different ways: a cliff, a lone spike, flat, the smallest grid, odd
// sizes with smooth and rough relief.
std::vector<Picture> Pictures() {
  return {
      {"step", 17, 11, [](int32_t c, int32_t) { return OfBrightness(c < 9 ? 40 : 700); }},
      {"diagonal step", 13, 19,
       [](int32_t c, int32_t r) { return OfBrightness(c + r < 15 ? 0 : 765); }},
      {"spike", 15, 15,
       [](int32_t c, int32_t r) { return OfBrightness(c == 7 && r == 6 ? 765 : 100); }},
      {"flat", 9, 7, [](int32_t, int32_t) { return OfBrightness(300); }},
      {"three by three", 3, 3, [](int32_t c, int32_t r) { return OfBrightness(c * 200 + r * 50); }},
      {"smooth odd", 23, 9,
       [](int32_t c, int32_t r) {
         return OfBrightness(int32_t(382 + 300 * std::sin(c * 0.4) * std::cos(r * 0.7)));
       }},
      {"rough", 12, 13,
       [](int32_t c, int32_t r) { return OfBrightness(int32_t((c * 7919 + r * 104729) % 766)); }},
  };
}

// A height law as the options give it: 0 for the extension's own.
struct Law {
  double height = 0, relief = 0;
  bool invert = false;
};

// The height or radius law, written out here: b times 1/765 (float) for the plane, (b + 1) / 766
// (float scale) for the cylinder and the sphere; --height H: s / 765 * H; --relief D:
// 1 - D + D s / 765; --invert: s = 765 - b. The plane's height as its float vertex stores it.
double Wanted(int32_t type, int32_t brightness, const Law& law = {}) {
  const double s = law.invert ? 765.0 - brightness : double(brightness);
  if (type == kPlane) {
    return double(
        float(law.height > 0 ? s / 765.0 * law.height : s * double(FromBits(0x3AAB5601))));
  }
  return law.relief > 0 ? 1 - law.relief + law.relief * s / 765.0
                        : (s + 1) * double(FromBits(0x3AAB1CBE));
}

double Range(int32_t type, const Law& law = {}) {
  Law upright = law;
  upright.invert = false;
  return std::fabs(Wanted(type, 765, upright) - Wanted(type, 0, upright));
}

int32_t PixelAt(const Picture& p, int32_t c, int32_t fromTop) {
  const Bgr b = p.pixel(c, fromTop);
  return b.blue + b.green + b.red;
}

std::vector<std::array<uint32_t, 3>> Triangles(const modeller::Polyhedron& p) {
  std::vector<std::array<uint32_t, 3>> out;
  for (uint32_t f = 0; f < p.FaceCount(); ++f) {
    const auto face = p.Face(f);
    EXPECT_EQ(face.size(), 3u);
    if (face.size() == 3) out.push_back({face[0], face[1], face[2]});
  }
  return out;
}

// The largest error over every pixel, measured independently of the simplifier: the pixel's ray
// (the plane: straight up through its grid position; the cylinder: out from the axis; the sphere:
// out from the centre) against every triangle, the hit nearest the wanted height or radius. A ray
// meets more than one triangle only where the surface folds over it (the full build's bottom pole
// of a three-row sphere sits near the centre).
// `wanted`, when given, is the height or radius of pixel (column, row from the top) in place of the
// law's of the picture's 8-bit pixel.
double BruteForceError(int32_t type, const Picture& pic, const modeller::Polyhedron& mesh,
                       const Law& law = {},
                       const std::function<double(int32_t, int32_t)>& wanted = nullptr) {
  const auto triangles = Triangles(mesh);
  const tsxVertex* v = mesh.vertices.get();
  const int32_t w = pic.width, h = pic.rows;
  double worst = 0;
  for (int32_t n = 0; n < h; ++n) {
    for (int32_t c = 0; c < w; ++c) {
      double o[3] = {0, 0, 0}, d[3] = {0, 0, 0};
      int32_t fromTop = 0;
      if (type == kPlane) {
        const double cell = 2.0 / (std::max(w, h) - 1);
        o[0] = float(-0.5 * cell * (w - 1) + cell * c);
        o[1] = float(-0.5 * cell * (h - 1) + cell * n);
        o[2] = -10;
        d[2] = 1;
        fromTop = h - 1 - n;
      } else if (type == kCylinder) {
        const double angle = 2 * kPi * c / w;
        o[2] = float(2.0 * (double(n) / (h - 1) - 0.5));
        d[0] = std::cos(angle);
        d[1] = std::sin(angle);
        fromTop = h - 1 - n;
      } else {
        const double angle = 2 * kPi * c / w, polar = kPi * (n + 1) / (h + 1);
        d[0] = std::sin(polar) * std::cos(angle);
        d[1] = std::sin(polar) * std::sin(angle);
        d[2] = std::cos(polar);
        fromTop = n;
      }
      double hit = INFINITY;
      for (const auto& t : triangles) {
        const tsxVertex &a = v[t[0]], &b = v[t[1]], &e = v[t[2]];
        const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
        const double e2[3] = {double(e.x) - a.x, double(e.y) - a.y, double(e.z) - a.z};
        const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                             d[0] * e2[1] - d[1] * e2[0]};
        const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        if (std::fabs(det) < 1e-300) continue;
        const double s[3] = {o[0] - a.x, o[1] - a.y, o[2] - a.z};
        const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
        const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                             s[0] * e1[1] - s[1] * e1[0]};
        const double vv = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
        const double along = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
        if (u < -1e-9 || vv < -1e-9 || u + vv > 1 + 1e-9 || along <= 0) continue;
        hit = std::min(hit, std::fabs((type == kPlane ? along + o[2] : along) -
                                      (wanted ? wanted(c, fromTop)
                                              : Wanted(type, PixelAt(pic, c, fromTop), law))));
      }
      worst = std::max(worst, hit);
    }
  }
  return worst / Range(type, law);
}

// Every edge of a closed surface is used once each way; the plane's unmatched edges are its rim.
std::map<std::pair<uint32_t, uint32_t>, int> DirectedEdges(const modeller::Polyhedron& mesh) {
  std::map<std::pair<uint32_t, uint32_t>, int> edges;
  for (const auto& t : Triangles(mesh)) {
    for (int k = 0; k < 3; ++k) ++edges[{t[size_t(k)], t[size_t((k + 1) % 3)]}];
  }
  return edges;
}

Result Simplified(const PixelGrid& grid, int32_t type, double maxError, uint64_t maxTriangles,
                  const Law& law = {}, double size = 0) {
  Result mesh;
  std::string message;
  const Request request = {&grid,      type,       maxError,   maxTriangles,
                           law.height, law.relief, law.invert, size};
  EXPECT_TRUE(RunSimplify(request, &mesh, &message)) << message;
  return mesh;
}

const char* const kTypes[] = {"plane", "cylinder", "sphere"};

TEST(Simplify, BoundHoldsAtEveryPixelForEveryTypeAndPicture) {
  for (const Picture& pic : Pictures()) {
    for (bool topDown : {false, true}) {
      TestGrid test(pic.width, pic.rows, topDown, pic.pixel);
      for (int32_t type : {kPlane, kCylinder, kSphere}) {
        for (double e : {0.2, 0.05, 0.01, 0.001}) {
          SCOPED_TRACE(std::string(pic.name) + " " + kTypes[type] + " E=" + std::to_string(e) +
                       (topDown ? " top-down" : ""));
          const Result mesh = Simplified(test.grid, type, e, 0);
          ASSERT_TRUE(mesh.polyhedron);
          const double measured = BruteForceError(type, pic, *mesh.polyhedron);
          EXPECT_LE(measured, e);
          // The reported figure is the one measured here, to rounding.
          EXPECT_NEAR(mesh.largestError, measured, 1e-6);
        }
      }
    }
  }
}

TEST(Simplify, KeptVerticesAreTheFullBuildsBitForBitUnderEveryLaw) {
  struct Options {
    const char* label;
    Law law;
    double size;
  } const options[] = {
      {"the extension's laws", {}, 0},
      {"--height 3.5 --invert", {3.5, 0, true}, 0},
      {"--relief 0.3", {0, 0.3, false}, 0},
      {"--invert --size 12", {0, 0, true}, 12},
  };
  for (const Picture& pic : Pictures()) {
    for (bool topDown : {false, true}) {
      TestGrid test(pic.width, pic.rows, topDown, pic.pixel);
      for (int32_t type : {kPlane, kCylinder, kSphere}) {
        for (const Options& o : options) {
          if ((type == kPlane && o.law.relief > 0) || (type != kPlane && o.law.height > 0))
            continue;
          SCOPED_TRACE(std::string(pic.name) + " " + kTypes[type] + " " + o.label);
          // The full build, then what the options do to it.
          tsxProbeReset();
          RunBuildSequence({&test.grid, type, 0, 0, nullptr, nullptr}, nullptr);
          ASSERT_EQ(tsxProbeSceneCount(), 1);
          const modeller::Polyhedron* full = modeller::FindPolyhedron(tsxProbeSceneObject(0));
          ASSERT_NE(full, nullptr);
          const std::span<tsxVertex> array(full->vertices.get(), full->vertexCount);
          const HeightLaw law = {
              .type = PrimitiveType(type), .height = o.law.height, .relief = o.law.relief};
          if (o.law.height > 0 || o.law.relief > 0 || o.law.invert) {
            ASSERT_TRUE(ApplyHeightLaw(array, test.grid, {}, law, o.law.invert));
          }
          if (o.size > 0) {
            ASSERT_TRUE(ScaleToSize(*full, array, o.size));
          }
          const Result mesh = Simplified(test.grid, type, 0.01, 0, o.law, o.size);
          const modeller::Polyhedron& p = *mesh.polyhedron;
          ASSERT_EQ(mesh.fullIndex.size(), p.vertexCount);
          for (uint32_t i = 0; i < p.vertexCount; ++i) {
            const tsxVertex& a = p.vertices[i];
            const tsxVertex& b = full->vertices[mesh.fullIndex[i]];
            EXPECT_EQ(Bits(a.x), Bits(b.x)) << "vertex " << mesh.fullIndex[i];
            EXPECT_EQ(Bits(a.y), Bits(b.y)) << "vertex " << mesh.fullIndex[i];
            EXPECT_EQ(Bits(a.z), Bits(b.z)) << "vertex " << mesh.fullIndex[i];
          }
          // And as written: the plane's half turn is carried over.
          const auto written = modeller::WrittenVertices(p);
          const auto fullWritten = modeller::WrittenVertices(*full);
          for (uint32_t i = 0; i < p.vertexCount; ++i) {
            EXPECT_EQ(Bits(written[i].x), Bits(fullWritten[mesh.fullIndex[i]].x));
            EXPECT_EQ(Bits(written[i].y), Bits(fullWritten[mesh.fullIndex[i]].y));
          }
          tsxProbeReset();
        }
      }
    }
  }
}

TEST(Simplify, BoundHoldsUnderTheOptionsLaws) {
  for (const Picture& pic : Pictures()) {
    TestGrid test(pic.width, pic.rows, false, pic.pixel);
    for (int32_t type : {kPlane, kCylinder, kSphere}) {
      const Law law = type == kPlane ? Law{4.0, 0, true} : Law{0, 0.25, true};
      for (double e : {0.05, 0.005}) {
        SCOPED_TRACE(std::string(pic.name) + " " + kTypes[type] + " E=" + std::to_string(e));
        const Result mesh = Simplified(test.grid, type, e, 0, law);
        const double measured = BruteForceError(type, pic, *mesh.polyhedron, law);
        EXPECT_LE(measured, e);
        EXPECT_NEAR(mesh.largestError, measured, 1e-6);
      }
    }
  }
}

TEST(Simplify, FlatPlaneIsTwoTrianglesAndItsOutlineIsKept) {
  TestGrid flat(40, 25, false, [](int32_t, int32_t) { return OfBrightness(500); });
  const Result mesh = Simplified(flat.grid, kPlane, 0.001, 0);
  EXPECT_EQ(mesh.polyhedron->FaceCount(), 2u);
  EXPECT_EQ(mesh.polyhedron->vertexCount, 4u);
  // The four corners of the grid, column by column.
  EXPECT_EQ(mesh.fullIndex, (std::vector<uint32_t>{0, 24, 39 * 25, 39 * 25 + 24}));
  EXPECT_EQ(mesh.largestError, 0.0);
}

TEST(Simplify, SurfacesAreClosedAndThePlanesRimIsItsBorder) {
  for (const Picture& pic : Pictures()) {
    TestGrid test(pic.width, pic.rows, false, pic.pixel);
    for (int32_t type : {kPlane, kCylinder, kSphere}) {
      SCOPED_TRACE(std::string(pic.name) + " " + kTypes[type]);
      const Result mesh = Simplified(test.grid, type, 0.02, 0);
      const auto edges = DirectedEdges(*mesh.polyhedron);
      std::vector<std::pair<uint32_t, uint32_t>> open;
      for (const auto& [edge, uses] : edges) {
        EXPECT_EQ(uses, 1) << edge.first << "-" << edge.second;
        if (edges.count({edge.second, edge.first}) == 0) open.push_back(edge);
      }
      if (type != kPlane) {
        EXPECT_TRUE(open.empty());
        continue;
      }
      // The open edges are exactly the rim's, walked the way round the rim goes.
      const auto& rim = mesh.rim;
      ASSERT_GE(rim.size(), 4u);
      std::vector<std::pair<uint32_t, uint32_t>> rimEdges;
      for (size_t i = 0; i < rim.size(); ++i)
        rimEdges.push_back({rim[i], rim[(i + 1) % rim.size()]});
      std::sort(rimEdges.begin(), rimEdges.end());
      EXPECT_EQ(open, rimEdges);
      // Its first vertex is grid position (0, 0) and all four corners are on it.
      const uint32_t w = uint32_t(pic.width), h = uint32_t(pic.rows);
      std::vector<uint32_t> corners;
      for (uint32_t r : rim) {
        const uint32_t full = mesh.fullIndex[r];
        if (full == 0 || full == h - 1 || full == (w - 1) * h || full == w * h - 1)
          corners.push_back(full);
      }
      EXPECT_EQ(mesh.fullIndex[rim[0]], 0u);
      EXPECT_EQ(corners.size(), 4u);
    }
  }
}

TEST(Simplify, MaxTrianglesIsHonouredAndMoreTrianglesFitBetter) {
  const Picture rough = Pictures()[6];
  TestGrid test(rough.width, rough.rows, false, rough.pixel);
  for (int32_t type : {kPlane, kCylinder, kSphere}) {
    std::vector<double> errors;
    for (uint64_t limit : {30u, 60u, 120u, 240u}) {
      SCOPED_TRACE(std::string(kTypes[type]) + " N=" + std::to_string(limit));
      const Result mesh = Simplified(test.grid, type, 0, limit);
      EXPECT_LE(mesh.polyhedron->FaceCount(), limit);
      EXPECT_GE(mesh.polyhedron->FaceCount(), limit - 3);  // stops only when the next would not fit
      const double measured = BruteForceError(type, rough, *mesh.polyhedron);
      // So few triangles may leave a ray from the axis meeting none (the largest error infinite).
      if (std::isinf(measured)) {
        EXPECT_TRUE(std::isinf(mesh.largestError));
      } else {
        EXPECT_NEAR(mesh.largestError, measured, 1e-6);
      }
      errors.push_back(measured);
    }
    EXPECT_LT(errors.back(), errors.front());
    // With both, the first reached: a loose bound stops before the limit.
    const Result loose = Simplified(test.grid, type, 0.5, 240);
    EXPECT_LT(loose.polyhedron->FaceCount(), 240u);
    EXPECT_LE(loose.largestError, 0.5);
  }
}

TEST(Simplify, TooFewTrianglesForTheCoarsestShapeIsRefused) {
  TestGrid test(12, 9, false, [](int32_t c, int32_t) { return OfBrightness(c * 60); });
  Result mesh;
  std::string message;
  EXPECT_FALSE(RunSimplify({&test.grid, kCylinder, 0, 8}, &mesh, &message));
  EXPECT_NE(message.find("more than the limit of 8"), std::string::npos) << message;
  EXPECT_FALSE(RunSimplify({&test.grid, kPlane, 0, 1}, &mesh, &message));
  EXPECT_TRUE(RunSimplify({&test.grid, kPlane, 0, 2}, &mesh, &message)) << message;
  EXPECT_EQ(mesh.polyhedron->FaceCount(), 2u);
}

}  // namespace

namespace {

TEST(Simplify, SolidOfTheSimplifiedPlaneIsClosedWithWallsOnItsRim) {
  for (const Picture& pic : Pictures()) {
    SCOPED_TRACE(pic.name);
    TestGrid test(pic.width, pic.rows, false, pic.pixel);
    const Result mesh = Simplified(test.grid, kPlane, 0.03, 0);
    const auto solid = modeller::CloseSheet(*mesh.polyhedron, mesh.rim, 0.5f);
    ASSERT_TRUE(solid);
    // The top's triangles, two per rim edge for its wall, one per rim edge for the bottom.
    EXPECT_EQ(solid->FaceCount(), mesh.polyhedron->FaceCount() + 3 * mesh.rim.size());
    const auto edges = DirectedEdges(*solid);
    for (const auto& [edge, uses] : edges) {
      EXPECT_EQ(uses, 1);
      EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
    }
    // The walls stand on the simplified rim: below each rim vertex, one at the bottom.
    const auto top = modeller::WrittenVertices(*mesh.polyhedron);
    std::vector<std::pair<float, float>> rimXy, bottomXy;
    for (uint32_t r : mesh.rim) rimXy.push_back({top[r].x, top[r].y});
    ASSERT_EQ(solid->vertexCount, mesh.polyhedron->vertexCount + mesh.rim.size() + 1);
    for (size_t i = 0; i < mesh.rim.size(); ++i) {
      const tsxVertex& low = solid->vertices[mesh.polyhedron->vertexCount + i];
      EXPECT_EQ(low.z, -0.5f);
      bottomXy.push_back({low.x, low.y});
    }
    std::sort(rimXy.begin(), rimXy.end());
    std::sort(bottomXy.begin(), bottomXy.end());
    EXPECT_EQ(rimXy, bottomXy);
  }
}

}  // namespace

namespace {

// Large enough that the first scans are shared out: the mesh must not depend on how many threads
// made it.
TEST(Simplify, ThreadsGiveTheSameMeshAsOne) {
  TestGrid test(1000, 800, false, [](int32_t c, int32_t r) {
    return OfBrightness(
        int32_t(382 + 250 * std::sin(c * 0.011) * std::cos(r * 0.017) + (c * r) % 7));
  });
  for (int32_t type : {kPlane, kCylinder, kSphere}) {
    SCOPED_TRACE(kTypes[type]);
    Result one, many;
    std::string message;
    ASSERT_TRUE(RunSimplify(
        {.grid = &test.grid, .type = type, .maxError = 0.02, .maxTriangles = 0, .threads = 1}, &one,
        &message));
    ASSERT_TRUE(RunSimplify(
        {.grid = &test.grid, .type = type, .maxError = 0.02, .maxTriangles = 0, .threads = 6},
        &many, &message));
    EXPECT_EQ(one.fullIndex, many.fullIndex);
    EXPECT_EQ(one.polyhedron->faceIndices, many.polyhedron->faceIndices);
    EXPECT_EQ(one.largestError, many.largestError);
    EXPECT_LE(many.largestError, 0.02);
  }
}

// Pictures whose features cross the borders of tiles 6 pixels across (and 11 for the step): a
// ridge along the diagonal through many tiles, a spike on a pixel of a shared column, a step just
// beside a shared row; odd sizes, so the tiles are not all alike.
std::vector<Picture> AcrossTiles() {
  return {
      {"diagonal ridge", 25, 19,
       [](int32_t c, int32_t r) {
         return OfBrightness(std::abs(c * 19 - r * 25) <= 25 ? 700 : 90);
       }},
      {"spike on a shared column", 25, 19,
       [](int32_t c, int32_t r) { return OfBrightness(c == 12 && r == 9 ? 765 : 200); }},
      {"step along a shared row", 31, 23,
       [](int32_t c, int32_t r) { return OfBrightness(r < 11 ? 80 + c : 700 - c); }},
  };
}

TEST(Simplify, TilesMeetWithoutCracksAndKeepTheBoundAcrossTheirBorders) {
  for (const Picture& pic : AcrossTiles()) {
    TestGrid test(pic.width, pic.rows, false, pic.pixel);
    for (int32_t type : {kPlane, kCylinder, kSphere}) {
      for (int32_t side : {6, 11}) {
        for (double e : {0.05, 0.01}) {
          SCOPED_TRACE(std::string(pic.name) + " " + kTypes[type] + " tiles " +
                       std::to_string(side) + " E=" + std::to_string(e));
          Result mesh;
          std::string message;
          ASSERT_TRUE(RunSimplify({.grid = &test.grid,
                                   .type = type,
                                   .maxError = e,
                                   .maxTriangles = 0,
                                   .threads = 3,
                                   .tileSide = side},
                                  &mesh, &message))
              << message;
          const double measured = BruteForceError(type, pic, *mesh.polyhedron);
          EXPECT_LE(measured, e);
          EXPECT_NEAR(mesh.largestError, measured, 1e-6);
          // Every edge once each way: a crack or a T-junction on a tile border leaves an edge
          // used one way only, a fold or a doubled triangle uses one twice.
          const auto edges = DirectedEdges(*mesh.polyhedron);
          std::vector<std::pair<uint32_t, uint32_t>> open;
          for (const auto& [edge, uses] : edges) {
            EXPECT_EQ(uses, 1) << edge.first << "-" << edge.second;
            if (edges.count({edge.second, edge.first}) == 0) open.push_back(edge);
          }
          if (type != kPlane) {
            EXPECT_TRUE(open.empty()) << open.size() << " open edges";
            continue;
          }
          // The plane's open edges are its rim's and nothing else.
          std::vector<std::pair<uint32_t, uint32_t>> rimEdges;
          for (size_t i = 0; i < mesh.rim.size(); ++i)
            rimEdges.push_back({mesh.rim[i], mesh.rim[(i + 1) % mesh.rim.size()]});
          std::sort(rimEdges.begin(), rimEdges.end());
          EXPECT_EQ(open, rimEdges);
        }
      }
    }
  }
}

TEST(Simplify, ManyTilesGiveTheSameMeshOnAnyNumberOfThreads) {
  TestGrid test(301, 203, false, [](int32_t c, int32_t r) {
    return OfBrightness(int32_t(382 + 300 * std::sin(c * 0.05 + r * 0.03) * std::cos(r * 0.07)) +
                        (c * 31 + r * 17) % 5);
  });
  struct Row {
    const char* label;
    int32_t tileSide;
  } const rows[] = {{"tiles of 37", 37}, {"tiles of 64", 64}, {"the picture's own tiles", 0}};
  for (const Row& row : rows) {
    for (int32_t type : {kPlane, kCylinder, kSphere}) {
      SCOPED_TRACE(std::string(row.label) + " " + kTypes[type]);
      Result one;
      std::string message;
      ASSERT_TRUE(RunSimplify({.grid = &test.grid,
                               .type = type,
                               .maxError = 0.01,
                               .maxTriangles = 0,
                               .threads = 1,
                               .tileSide = row.tileSide},
                              &one, &message));
      for (int32_t threads : {2, 5, 16}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        Result many;
        ASSERT_TRUE(RunSimplify({.grid = &test.grid,
                                 .type = type,
                                 .maxError = 0.01,
                                 .maxTriangles = 0,
                                 .threads = threads,
                                 .tileSide = row.tileSide},
                                &many, &message));
        EXPECT_EQ(one.fullIndex, many.fullIndex);
        EXPECT_EQ(one.polyhedron->faceIndices, many.polyhedron->faceIndices);
        ASSERT_EQ(one.polyhedron->vertexCount, many.polyhedron->vertexCount);
        EXPECT_TRUE(std::equal(one.polyhedron->vertices.get(),
                               one.polyhedron->vertices.get() + one.polyhedron->vertexCount,
                               many.polyhedron->vertices.get(), [](tsxVertex a, tsxVertex b) {
                                 return a.x == b.x && a.y == b.y && a.z == b.z;
                               }));
        EXPECT_EQ(one.largestError, many.largestError);
        EXPECT_LE(many.largestError, 0.01);
      }
    }
  }
}

// A rough picture leaves most pixels vertices, enough that the vertices are put in order in
// parallel pieces: the order is the full build's (strictly rising full indices, each vertex where
// the full build puts it) and the same on every thread count.
TEST(Simplify, ManyVerticesAreWrittenInTheFullBuildsOrderOnAnyNumberOfThreads) {
  TestGrid test(401, 263, false, [](int32_t c, int32_t r) {
    return OfBrightness(int32_t((uint32_t(c) * 7919u + uint32_t(r) * 104729u) % 766u));
  });
  for (int32_t type : {kPlane, kCylinder, kSphere}) {
    SCOPED_TRACE(kTypes[type]);
    Result one;
    std::string message;
    ASSERT_TRUE(RunSimplify(
        {.grid = &test.grid, .type = type, .maxError = 0.002, .maxTriangles = 0, .threads = 1},
        &one, &message))
        << message;
    ASSERT_GT(one.fullIndex.size(), size_t(1) << 16);
    EXPECT_TRUE(std::adjacent_find(one.fullIndex.begin(), one.fullIndex.end(),
                                   std::greater_equal<uint32_t>()) == one.fullIndex.end());
    for (int32_t threads : {3, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      Result many;
      ASSERT_TRUE(RunSimplify({.grid = &test.grid,
                               .type = type,
                               .maxError = 0.002,
                               .maxTriangles = 0,
                               .threads = threads},
                              &many, &message));
      EXPECT_EQ(one.fullIndex, many.fullIndex);
      EXPECT_EQ(one.polyhedron->faceIndices, many.polyhedron->faceIndices);
      ASSERT_EQ(one.polyhedron->vertexCount, many.polyhedron->vertexCount);
      EXPECT_TRUE(std::equal(one.polyhedron->vertices.get(),
                             one.polyhedron->vertices.get() + one.polyhedron->vertexCount,
                             many.polyhedron->vertices.get(), [](tsxVertex a, tsxVertex b) {
                               return a.x == b.x && a.y == b.y && a.z == b.z;
                             }));
    }
  }
}

// Once the tiles say how large the mesh is, a mesh that needs more memory than is free is refused
// with both figures; with room enough, or the memory unknown, the same picture is simplified.
TEST(Simplify, AMeshBeyondTheFreeMemoryIsRefusedWithWhatItNeedsAndHas) {
  TestGrid test(301, 203, false, [](int32_t c, int32_t r) {
    return OfBrightness(int32_t((uint32_t(c) * 7919u + uint32_t(r) * 104729u) % 766u));
  });
  struct Row {
    const char* label;
    uint64_t freeBytes;
    bool builds;
  } const rows[] = {{"a megabyte free", 1 << 20, false},
                    {"a gigabyte free", uint64_t(1) << 30, true},
                    {"unknown", 0, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Result mesh;
    std::string message;
    const bool built = RunSimplify({.grid = &test.grid,
                                    .type = kPlane,
                                    .maxError = 0.01,
                                    .maxTriangles = 0,
                                    .tileSide = 64,
                                    .freeBytes = row.freeBytes},
                                   &mesh, &message);
    EXPECT_EQ(built, row.builds) << message;
    if (!row.builds) {
      EXPECT_NE(message.find(" GiB of memory, 0.0 GiB are free"), std::string::npos) << message;
      EXPECT_NE(message.find("needs "), std::string::npos) << message;
    }
  }
}

}  // namespace

namespace {

// A 16-bit picture: the law reads its samples, the extension's displacement its 8-bit pixels (the
// samples' high bytes), as the full build does.
TEST(Simplify, SixteenBitSamplesGiveTheFullBuildsVerticesAndTheirOwnBound) {
  const int32_t w = 21, h = 14;
  std::vector<uint16_t> samples(size_t(w) * size_t(h) * 3);
  // Memory row m, column c; a ramp too fine for 8 bits, and a step.
  const auto sample = [](int32_t m, int32_t c) {
    return uint16_t(c < 12 ? 1000 + 2900 * c + 37 * m : 52000);
  };
  for (int32_t m = 0; m < h; ++m) {
    for (int32_t c = 0; c < w; ++c) {
      for (int k = 0; k < 3; ++k)
        samples[(size_t(m) * w + c) * 3 + k] = uint16_t(sample(m, c) + 101 * k);
    }
  }
  // The bottom-up grid stores memory row m as the picture's row h - 1 - m from the top.
  TestGrid test(w, h, false, [&](int32_t c, int32_t fromTop) {
    const size_t at = (size_t(h - 1 - fromTop) * w + c) * 3;
    return Bgr{uint8_t(samples[at] >> 8), uint8_t(samples[at + 1] >> 8),
               uint8_t(samples[at + 2] >> 8)};
  });
  for (int32_t type : {kPlane, kCylinder, kSphere}) {
    SCOPED_TRACE(kTypes[type]);
    tsxProbeReset();
    RunBuildSequence({&test.grid, type, 0, 0, nullptr, nullptr}, nullptr);
    const modeller::Polyhedron* full = modeller::FindPolyhedron(tsxProbeSceneObject(0));
    ASSERT_NE(full, nullptr);
    const std::span<tsxVertex> array(full->vertices.get(), full->vertexCount);
    ASSERT_TRUE(ApplyHeightLaw(array, test.grid, samples, {.type = PrimitiveType(type)}, false));
    Result mesh;
    std::string message;
    ASSERT_TRUE(RunSimplify({.grid = &test.grid,
                             .type = type,
                             .maxError = 0.002,
                             .maxTriangles = 0,
                             .samples16 = samples.data()},
                            &mesh, &message));
    for (uint32_t i = 0; i < mesh.polyhedron->vertexCount; ++i) {
      const tsxVertex& a = mesh.polyhedron->vertices[i];
      const tsxVertex& b = full->vertices[mesh.fullIndex[i]];
      EXPECT_EQ(Bits(a.x), Bits(b.x)) << mesh.fullIndex[i];
      EXPECT_EQ(Bits(a.y), Bits(b.y)) << mesh.fullIndex[i];
      EXPECT_EQ(Bits(a.z), Bits(b.z)) << mesh.fullIndex[i];
    }
    EXPECT_LE(mesh.largestError, 0.002);
    // Measured here against the samples: s = (B + G + R) / 65535 * 255, then the extension's law.
    const Picture pic = {"sixteen", w, h, [](int32_t, int32_t) { return Bgr{}; }};
    const double measured =
        BruteForceError(type, pic, *mesh.polyhedron, {}, [&](int32_t c, int32_t fromTop) {
          // The bottom-up grid's memory row of the picture's row from the top.
          const size_t i = (size_t(h - 1 - fromTop) * w + c) * 3;
          const double s = double(samples[i] + samples[i + 1] + samples[i + 2]) / 65535.0 * 255.0;
          return type == kPlane ? double(float(s * double(FromBits(0x3AAB5601))))
                                : (s + 1) * double(FromBits(0x3AAB1CBE));
        });
    EXPECT_LE(measured, 0.002);
    EXPECT_NEAR(mesh.largestError, measured, 1e-6);
    tsxProbeReset();
  }
}

}  // namespace
