// Closing a displaced sheet into a solid: its upper faces, walls round the rim, a flat bottom.
#include "modeller/solid.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <new>
#include <vector>

#include "modeller/mesh_export.h"

namespace modeller {
namespace {

void AddFace(Polyhedron& p, std::initializer_list<uint32_t> corners) {
  p.faceIndices.insert(p.faceIndices.end(), corners);
  p.faceOffsets.push_back(static_cast<uint32_t>(p.faceIndices.size()));
}

// Twice the signed area of a face's outline seen from above (+z): positive when it faces up.
double UpwardArea(std::span<const uint32_t> face, const std::vector<tsxVertex>& positions) {
  double sum = 0;
  for (size_t k = 0; k < face.size(); ++k) {
    const tsxVertex& a = positions[face[k]];
    const tsxVertex& b = positions[face[(k + 1) % face.size()]];
    sum += double(a.x) * b.y - double(b.x) * a.y;
  }
  return sum;
}

// The solid's vertices: the top's `count` positions, the rim at the bottom, the bottom's centre.
// Turns the rim counter-clockwise seen from above, whatever way the host laid out x and y.
std::unique_ptr<Polyhedron> StartSolid(const std::vector<tsxVertex>& positions, uint32_t count,
                                       std::vector<uint32_t>& rim, float base, int32_t number) {
  if (UpwardArea(rim, positions) < 0) std::reverse(rim.begin() + 1, rim.end());
  const auto r = static_cast<uint32_t>(rim.size());
  auto solid = std::make_unique<Polyhedron>();
  solid->primitive = kPlane;
  solid->number = number;
  solid->vertexCount = count + r + 1;
  solid->vertices.reset(new tsxVertex[solid->vertexCount]);
  std::copy(positions.begin(), positions.begin() + count, solid->vertices.get());
  double cx = 0, cy = 0;
  for (uint32_t i = 0; i < r; ++i) {
    const tsxVertex& v = positions[rim[i]];
    solid->vertices[count + i] = {v.x, v.y, -base};
    cx += v.x;
    cy += v.y;
  }
  solid->vertices[count + r] = {static_cast<float>(cx / r), static_cast<float>(cy / r), -base};
  solid->faceOffsets.push_back(0);
  return solid;
}

// A wall down from each rim edge, facing out; the bottom fanned from its centre, facing down.
void AddWallsAndBottom(Polyhedron& solid, const std::vector<uint32_t>& rim, uint32_t count,
                       bool tessellate) {
  const auto r = static_cast<uint32_t>(rim.size());
  const uint32_t centre = count + r;
  for (uint32_t i = 0; i < r; ++i) {
    const uint32_t j = (i + 1) % r;
    const uint32_t a = rim[i], b = rim[j], lowA = count + i, lowB = count + j;
    if (tessellate) {
      AddFace(solid, {a, lowA, lowB});
      AddFace(solid, {a, lowB, b});
    } else {
      AddFace(solid, {a, lowA, lowB, b});
    }
    AddFace(solid, {centre, lowB, lowA});
  }
}

}  // namespace

std::unique_ptr<Polyhedron> MakeSolid(const Polyhedron& plane, int32_t width, int32_t rows,
                                      float base, bool tessellate) {
  if (width < 3 || rows < 3 || !std::isfinite(base) || !(base > 0)) return nullptr;
  const uint64_t w = uint64_t(width), h = uint64_t(rows);
  if (plane.vertexCount != w * h + (w - 2) * (h - 2)) return nullptr;
  const uint64_t grid = w * h;
  const uint64_t rimCount = 2 * (w - 1) + 2 * (h - 1);
  if (grid + rimCount + 1 > uint64_t(INT32_MAX)) return nullptr;
  const auto g = static_cast<uint32_t>(grid);
  try {
    // The sheet as it is written: vertex c * H + n is grid position (c, n), the twins follow.
    const std::vector<tsxVertex> positions = WrittenVertices(plane);
    const auto at = [h](uint64_t c, uint64_t n) { return static_cast<uint32_t>(c * h + n); };

    // The rim from (0, 0): along row 0, up the last column, back along the last row, down column 0.
    std::vector<uint32_t> rim;
    rim.reserve(static_cast<size_t>(rimCount));
    for (uint64_t c = 0; c < w; ++c) rim.push_back(at(c, 0));
    for (uint64_t n = 1; n < h; ++n) rim.push_back(at(w - 1, n));
    for (uint64_t c = w - 1; c-- > 0;) rim.push_back(at(c, h - 1));
    for (uint64_t n = h - 1; n-- > 1;) rim.push_back(at(0, n));
    auto solid = StartSolid(positions, g, rim, base, plane.number);

    // The top: the sheet's faces that face up, as they stand (quads, or triangles once
    // tessellated). They use grid vertices only; a twin among them means this is not the plane of
    // that grid.
    for (uint32_t f = 0; f < plane.FaceCount(); ++f) {
      const auto face = plane.Face(f);
      if (UpwardArea(face, positions) <= 0) continue;
      for (uint32_t index : face) {
        if (index >= g) return nullptr;
      }
      solid->faceIndices.insert(solid->faceIndices.end(), face.begin(), face.end());
      solid->faceOffsets.push_back(static_cast<uint32_t>(solid->faceIndices.size()));
    }
    if (solid->FaceCount() == 0) return nullptr;
    AddWallsAndBottom(*solid, rim, g, tessellate);
    return solid;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<Polyhedron> CloseSheet(const Polyhedron& sheet, std::span<const uint32_t> rim,
                                       float base) {
  if (rim.size() < 3 || !std::isfinite(base) || !(base > 0)) return nullptr;
  if (uint64_t(sheet.vertexCount) + rim.size() + 1 > uint64_t(INT32_MAX)) return nullptr;
  for (uint32_t index : rim) {
    if (index >= sheet.vertexCount) return nullptr;
  }
  try {
    const std::vector<tsxVertex> positions = WrittenVertices(sheet);
    std::vector<uint32_t> ring(rim.begin(), rim.end());
    auto solid = StartSolid(positions, sheet.vertexCount, ring, base, sheet.number);
    solid->faceIndices = sheet.faceIndices;
    solid->faceOffsets = sheet.faceOffsets;
    AddWallsAndBottom(*solid, ring, sheet.vertexCount, true);
    return solid;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace modeller
