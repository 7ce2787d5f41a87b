// Closing the displaced plane into a solid: its upper faces, walls round the rim, a flat bottom.
#include "cli/solid.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <new>
#include <span>
#include <vector>

#include "modeller/mesh_export.h"

namespace {

void AddFace(modeller::Polyhedron& p, std::initializer_list<uint32_t> corners) {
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

}  // namespace

std::unique_ptr<modeller::Polyhedron> MakeSolid(const modeller::Polyhedron& plane, int32_t width, int32_t rows,
                                                float base, bool tessellate) {
  if (width < 3 || rows < 3 || !std::isfinite(base) || !(base > 0)) return nullptr;
  const uint64_t w = uint64_t(width), h = uint64_t(rows);
  if (plane.vertexCount != w * h + (w - 2) * (h - 2)) return nullptr;
  const uint64_t grid = w * h;
  const uint64_t rimCount = 2 * (w - 1) + 2 * (h - 1);
  if (grid + rimCount + 1 > uint64_t(INT32_MAX)) return nullptr;
  const auto g = static_cast<uint32_t>(grid), r = static_cast<uint32_t>(rimCount);
  try {
    // The sheet as it is written: vertex c * H + n is grid position (c, n), the twins follow.
    const std::vector<tsxVertex> positions = modeller::WrittenVertices(plane);
    const auto at = [h](uint64_t c, uint64_t n) { return static_cast<uint32_t>(c * h + n); };

    // The rim from (0, 0): along row 0, up the last column, back along the last row, down column 0.
    std::vector<uint32_t> rim;
    rim.reserve(r);
    for (uint64_t c = 0; c < w; ++c) rim.push_back(at(c, 0));
    for (uint64_t n = 1; n < h; ++n) rim.push_back(at(w - 1, n));
    for (uint64_t c = w - 1; c-- > 0;) rim.push_back(at(c, h - 1));
    for (uint64_t n = h - 1; n-- > 1;) rim.push_back(at(0, n));
    // Counter-clockwise seen from above, whatever way the host laid out x and y.
    if (UpwardArea(rim, positions) < 0) std::reverse(rim.begin() + 1, rim.end());

    auto solid = std::make_unique<modeller::Polyhedron>();
    solid->primitive = kPlane;
    solid->number = plane.number;
    solid->vertexCount = g + r + 1;
    solid->vertices.reset(new tsxVertex[solid->vertexCount]);
    std::copy(positions.begin(), positions.begin() + g, solid->vertices.get());
    double cx = 0, cy = 0;
    for (uint32_t i = 0; i < r; ++i) {
      const tsxVertex& v = positions[rim[i]];
      solid->vertices[g + i] = {v.x, v.y, -base};
      cx += v.x;
      cy += v.y;
    }
    const uint32_t centre = g + r;
    solid->vertices[centre] = {static_cast<float>(cx / r), static_cast<float>(cy / r), -base};

    solid->faceOffsets.push_back(0);
    // The top: the sheet's faces that face up, as they stand (quads, or triangles once tessellated).
    // They use grid vertices only; a twin among them means this is not the plane of that grid.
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
    // A wall down from each rim edge, facing out; the bottom fanned from its centre, facing down.
    for (uint32_t i = 0; i < r; ++i) {
      const uint32_t j = (i + 1) % r;
      const uint32_t a = rim[i], b = rim[j], lowA = g + i, lowB = g + j;
      if (tessellate) {
        AddFace(*solid, {a, lowA, lowB});
        AddFace(*solid, {a, lowB, b});
      } else {
        AddFace(*solid, {a, lowA, lowB, b});
      }
      AddFace(*solid, {centre, lowB, lowA});
    }
    return solid;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
