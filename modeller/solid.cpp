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
                                       std::vector<uint32_t>& rim, float bottom, int32_t number) {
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
    solid->vertices[count + i] = {v.x, v.y, bottom};
    cx += v.x;
    cy += v.y;
  }
  solid->vertices[count + r] = {static_cast<float>(cx / r), static_cast<float>(cy / r), bottom};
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
                                      float base, bool tessellate, float reference) {
  if (width < 3 || rows < 3 || !std::isfinite(base) || !(base > 0)) return nullptr;
  const float bottom = reference - base;
  if (!std::isfinite(bottom)) return nullptr;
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
    auto solid = StartSolid(positions, g, rim, bottom, plane.number);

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
                                       float base, float reference) {
  if (rim.size() < 3 || !std::isfinite(base) || !(base > 0)) return nullptr;
  const float bottom = reference - base;
  if (!std::isfinite(bottom)) return nullptr;
  if (uint64_t(sheet.vertexCount) + rim.size() + 1 > uint64_t(INT32_MAX)) return nullptr;
  for (uint32_t index : rim) {
    if (index >= sheet.vertexCount) return nullptr;
  }
  try {
    const std::vector<tsxVertex> positions = WrittenVertices(sheet);
    std::vector<uint32_t> ring(rim.begin(), rim.end());
    auto solid = StartSolid(positions, sheet.vertexCount, ring, bottom, sheet.number);
    solid->faceIndices = sheet.faceIndices;
    solid->faceOffsets = sheet.faceOffsets;
    AddWallsAndBottom(*solid, ring, sheet.vertexCount, true);
    return solid;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<Polyhedron> LeaveOutVertices(const Polyhedron& sheet,
                                             std::span<const uint8_t> leftOut,
                                             std::vector<uint32_t>* kept) {
  if (leftOut.size() < sheet.vertexCount || sheet.faceOffsets.empty()) return nullptr;
  try {
    std::vector<uint8_t> faces(sheet.FaceCount());
    for (uint32_t f = 0; f < sheet.FaceCount(); ++f) {
      for (uint32_t v : sheet.Face(f)) faces[f] |= v >= sheet.vertexCount || leftOut[v] != 0;
    }
    return LeaveOutFaces(sheet, faces, kept);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<Polyhedron> LeaveOutFaces(const Polyhedron& sheet, std::span<const uint8_t> leftOut,
                                          std::vector<uint32_t>* kept) {
  if (leftOut.size() < sheet.FaceCount() || sheet.faceOffsets.empty()) return nullptr;
  try {
    constexpr uint32_t kUnused = UINT32_MAX;
    std::vector<uint32_t> renumber(sheet.vertexCount, kUnused);
    auto out = std::make_unique<Polyhedron>();
    out->primitive = sheet.primitive;
    out->number = sheet.number;
    out->hasTransform = sheet.hasTransform;
    out->transform = sheet.transform;
    // At most the sheet's own faces: reserved once, so that a large sheet is not copied as it
    // grows.
    out->faceIndices.reserve(sheet.faceIndices.size());
    out->faceOffsets.reserve(sheet.faceOffsets.size());
    out->faceOffsets.push_back(0);
    // First the faces in old numbers, marking the vertices they use.
    for (uint32_t f = 0; f < sheet.FaceCount(); ++f) {
      const auto face = sheet.Face(f);
      bool keep = leftOut[f] == 0;
      for (uint32_t v : face) keep = keep && v < sheet.vertexCount;
      if (!keep) continue;
      for (uint32_t v : face) renumber[v] = 0;
      out->faceIndices.insert(out->faceIndices.end(), face.begin(), face.end());
      out->faceOffsets.push_back(static_cast<uint32_t>(out->faceIndices.size()));
    }
    if (out->FaceCount() == 0) return nullptr;
    std::vector<uint32_t> oldOf;
    for (uint32_t v = 0; v < sheet.vertexCount; ++v) {
      if (renumber[v] == kUnused) continue;
      renumber[v] = static_cast<uint32_t>(oldOf.size());
      oldOf.push_back(v);
    }
    for (uint32_t& v : out->faceIndices) v = renumber[v];
    out->vertexCount = static_cast<uint32_t>(oldOf.size());
    out->vertices.reset(new tsxVertex[out->vertexCount]);
    for (uint32_t i = 0; i < out->vertexCount; ++i) out->vertices[i] = sheet.vertices[oldOf[i]];
    if (kept) *kept = std::move(oldOf);
    return out;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<Polyhedron> CloseSurface(const Polyhedron& sheet, float bottomZ, bool tessellate) {
  if (!std::isfinite(bottomZ) || sheet.faceOffsets.empty()) return nullptr;
  const uint32_t n = sheet.vertexCount;
  if (uint64_t(n) * 2 > uint64_t(INT32_MAX)) return nullptr;
  for (uint32_t v : sheet.faceIndices) {
    if (v >= n) return nullptr;
  }
  try {
    const std::vector<tsxVertex> positions = WrittenVertices(sheet);
    for (const tsxVertex& v : positions) {
      if (!(bottomZ < v.z)) return nullptr;
    }
    // Every directed edge a -> b, grouped by a (a counting sort): an edge is on the border when,
    // of a's edges to b and b's edges to a, there is only the one. A vertex has few edges, so this
    // is linear in the corners.
    const size_t corners = sheet.faceIndices.size();
    std::vector<uint32_t> start(size_t(n) + 1, 0), to(corners);
    const uint32_t faces = sheet.FaceCount();
    for (uint32_t f = 0; f < faces; ++f) {
      for (uint32_t v : sheet.Face(f)) ++start[v + 1];
    }
    for (uint32_t v = 0; v < n; ++v) start[v + 1] += start[v];
    {
      std::vector<uint32_t> next(start.begin(), start.end() - 1);
      for (uint32_t f = 0; f < faces; ++f) {
        const auto face = sheet.Face(f);
        for (size_t k = 0; k < face.size(); ++k) to[next[face[k]]++] = face[(k + 1) % face.size()];
      }
    }
    const auto count = [&](uint32_t a, uint32_t b) {
      uint32_t found = 0;
      for (uint32_t i = start[a]; i < start[a + 1]; ++i) found += to[i] == b ? 1 : 0;
      return found;
    };

    auto solid = std::make_unique<Polyhedron>();
    solid->primitive = sheet.primitive;
    solid->number = sheet.number;
    solid->vertexCount = 2 * n;
    solid->vertices.reset(new tsxVertex[solid->vertexCount]);
    std::copy(positions.begin(), positions.end(), solid->vertices.get());
    for (uint32_t k = 0; k < n; ++k)
      solid->vertices[n + k] = {positions[k].x, positions[k].y, bottomZ};
    solid->faceIndices.reserve(2 * corners);
    solid->faceIndices.assign(sheet.faceIndices.begin(), sheet.faceIndices.end());
    solid->faceOffsets.assign(sheet.faceOffsets.begin(), sheet.faceOffsets.end());
    for (uint32_t f = 0; f < faces; ++f) {
      const auto face = sheet.Face(f);
      for (size_t k = face.size(); k-- > 0;) solid->faceIndices.push_back(n + face[k]);
      solid->faceOffsets.push_back(static_cast<uint32_t>(solid->faceIndices.size()));
    }
    // A face that faces up has the sheet on the left of its border edge a -> b seen from above:
    // the wall a, a's copy, b's copy, b faces right, away from it, running b -> a along the top
    // and a's copy -> b's copy along the bottom, the reverse of the face and of its bottom copy.
    for (uint32_t f = 0; f < faces; ++f) {
      const auto face = sheet.Face(f);
      for (size_t k = 0; k < face.size(); ++k) {
        const uint32_t a = face[k], b = face[(k + 1) % face.size()];
        if (a == b || count(a, b) + count(b, a) != 1) continue;
        if (tessellate) {
          AddFace(*solid, {a, n + a, n + b});
          AddFace(*solid, {a, n + b, b});
        } else {
          AddFace(*solid, {a, n + a, n + b, b});
        }
      }
    }
    return solid;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace modeller
