// The placement for mesh users: the factors of each type, the plane's one sheet, the half turn
// taken off.
#include "cli/placement_for_users.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "builders/placement.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Twice the signed area of a face's outline seen from +z: positive when it faces up.
double UpwardArea(std::span<const uint32_t> face, const tsxVertex* v) {
  double sum = 0;
  for (size_t k = 0; k < face.size(); ++k) {
    const tsxVertex& a = v[face[k]];
    const tsxVertex& b = v[face[(k + 1) % face.size()]];
    sum += double(a.x) * b.y - double(b.x) * a.y;
  }
  return sum;
}

}  // namespace

UserPlacement UserPlacementFor(PrimitiveType type, int32_t width, int32_t rows,
                               const HeightLaw& law, double size) {
  UserPlacement place;
  if (type == kPlane) {
    // The built grid's extents, from its corners as the host places them.
    const double longer = std::max(double(placement::PlaneX(width - 1, width, rows)) -
                                       double(placement::PlaneX(0, width, rows)),
                                   double(placement::PlaneY(rows - 1, width, rows)) -
                                       double(placement::PlaneY(0, width, rows)));
    place.xy = size > 0 ? size / longer : 1.0;
    place.z = law.height > 0 ? 1.0 : place.xy;
    return place;
  }
  const double outer = HeightAt(law, kWhite);  // the white radius, the outer surface
  place.xy = size > 0 ? size / (2.0 * outer) : 1.0;
  place.z = place.xy;
  if (type == kCylinder) {
    // As built the rings run from z = -1 to 1; the columns lie 2 pi outer / width apart.
    const double height = double(rows - 1) * 2.0 * kPi * outer / double(width);
    place.z *= height / 2.0;
  }
  return place;
}

UserPlacement TrueScalePlacement(int32_t width, int32_t rows, double spacingX, double spacingY,
                                 double size) {
  // As built, neighbouring grid points lie one step apart in x and in y alike.
  const double step = (double(placement::PlaneX(width - 1, width, rows)) -
                       double(placement::PlaneX(0, width, rows))) /
                      double(width - 1);
  const double groundX = double(width - 1) * spacingX;
  const double groundY = double(rows - 1) * spacingY;
  const double scale = size > 0 ? size / std::max(groundX, groundY) : 1.0;
  UserPlacement place;
  place.xy = spacingX / step * scale;
  place.yOverX = spacingY / spacingX;
  place.z = scale;
  return place;
}

bool PlaceVertices(std::span<tsxVertex> vertices, const UserPlacement& place) {
  constexpr double kMax = std::numeric_limits<float>::max();
  for (const tsxVertex& v : vertices) {
    const double xy =
        std::max(std::fabs(double(v.x)), std::fabs(double(v.y)) * place.yOverX) * place.xy;
    const double z = std::fabs(double(v.z)) * place.z;
    if (!(xy <= kMax) || !(z <= kMax)) return false;
  }
  const double y = place.xy * place.yOverX;
  for (tsxVertex& v : vertices) v = {float(v.x * place.xy), float(v.y * y), float(v.z * place.z)};
  return true;
}

std::unique_ptr<modeller::Polyhedron> PlaneSheet(const modeller::Polyhedron& plane, int32_t width,
                                                 int32_t rows) {
  if (width < 3 || rows < 3) return nullptr;
  const uint64_t w = uint64_t(width), h = uint64_t(rows);
  if (plane.vertexCount != w * h + (w - 2) * (h - 2)) return nullptr;
  const auto grid = static_cast<uint32_t>(w * h);
  try {
    auto sheet = std::make_unique<modeller::Polyhedron>();
    sheet->primitive = kPlane;
    sheet->number = plane.number;
    sheet->vertexCount = grid;
    sheet->vertices.reset(new tsxVertex[grid]);
    std::copy(plane.vertices.get(), plane.vertices.get() + grid, sheet->vertices.get());
    // Up faces only: half of them, and each uses grid vertices only.
    sheet->faceIndices.reserve(plane.faceIndices.size() / 2);
    sheet->faceOffsets.reserve(plane.faceOffsets.size() / 2 + 1);
    sheet->faceOffsets.push_back(0);
    for (uint32_t f = 0; f < plane.FaceCount(); ++f) {
      const auto face = plane.Face(f);
      if (UpwardArea(face, plane.vertices.get()) <= 0) continue;
      for (uint32_t index : face) {
        if (index >= grid) return nullptr;
      }
      sheet->faceIndices.insert(sheet->faceIndices.end(), face.begin(), face.end());
      sheet->faceOffsets.push_back(static_cast<uint32_t>(sheet->faceIndices.size()));
    }
    if (sheet->FaceCount() == 0) return nullptr;
    return sheet;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void TurnBack(modeller::Polyhedron* mesh) {
  if (mesh->hasTransform) {
    mesh->hasTransform = false;
    return;
  }
  // + 0.0f: a 0 the turn made -0 is +0 again, as the unturned vertex was.
  for (uint32_t i = 0; i < mesh->vertexCount; ++i) {
    mesh->vertices[i].x = -mesh->vertices[i].x + 0.0f;
    mesh->vertices[i].y = -mesh->vertices[i].y + 0.0f;
  }
}
