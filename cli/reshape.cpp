// Moving a built mesh's vertices by the height laws, and scaling it to a size.
#include "cli/reshape.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "api/primitive.h"
#include "builders/displace.h"
#include "builders/placement.h"
#include "builders/sampling.h"
#include "modeller/mesh_export.h"

namespace {

// The brightness of the pixel at `memoryRow`, `column`, as the options read it.
struct PixelSource {
  const PixelGrid& grid;
  std::span<const uint16_t> samples16;
  std::span<const float> values;
  bool invert;

  double At(int32_t memoryRow, int32_t column) const {
    if (!values.empty()) {
      const double s = values[size_t(memoryRow) * size_t(grid.width) + size_t(column)];
      return invert ? kWhite - s : s;
    }
    if (!samples16.empty()) {
      return Brightness16(
          samples16.data() + (size_t(memoryRow) * size_t(grid.width) + size_t(column)) * 3, invert);
    }
    return Brightness8(grid.bits + int64_t(memoryRow) * RowStride(grid) + 3 * int64_t(column),
                       invert);
  }
};

}  // namespace

bool ApplyHeightLaw(std::span<tsxVertex> vertices, const PixelGrid& grid,
                    std::span<const uint16_t> samples16, const HeightLaw& law, bool invert,
                    std::span<const float> values) {
  if (!CanSample(grid) ||
      int64_t(vertices.size()) != CountPrimitive(law.type, 0, grid.width, grid.rows).vertices)
    return false;
  if (!samples16.empty() && samples16.size() != size_t(grid.width) * size_t(grid.rows) * 3)
    return false;
  if (!values.empty() && values.size() != size_t(grid.width) * size_t(grid.rows)) return false;
  const PixelSource pixel{grid, samples16, values, invert};
  const int32_t w = grid.width;
  const int32_t h = grid.rows;
  tsxVertex* v = vertices.data();
  switch (law.type) {
    case kPlane: {
      // Vertex c*H + n is grid position (c, n), mesh row n the picture's row n from the bottom; the
      // twin of an interior position is W*H + (c-1)*(H-2) + (n-1).
      for (int32_t c = 0; c < w; ++c) {
        for (int32_t n = 0; n < h; ++n) {
          const double s = pixel.At(BottomUpRow(grid, n), c);
          const float z = std::isnan(s) ? 0.0f : float(HeightAt(law, s));
          v[int64_t(c) * h + n].z = z;
          if (c > 0 && c < w - 1 && n > 0 && n < h - 1)
            v[int64_t(w) * h + int64_t(c - 1) * (h - 2) + (n - 1)].z = z;
        }
      }
      break;
    }
    case kCylinder: {
      for (int32_t n = 0; n < h; ++n) {
        for (int32_t c = 0; c < w; ++c) {
          tsxVertex& vertex = v[int64_t(n) * w + c];
          vertex =
              placement::ToRadius(vertex, HeightAt(law, pixel.At(BottomUpRow(grid, n), c)), false);
        }
      }
      break;
    }
    case kSphere: {
      // Ring n (mesh row n the picture's row n from the top) after the two poles.
      placement::PoleZ poles{.rule = placement::PoleSum::kHeightLaw};
      for (int32_t n = 0; n < h; ++n) {
        for (int32_t c = 0; c < w; ++c) {
          tsxVertex& vertex = v[2 + int64_t(n) * w + c];
          vertex =
              placement::ToRadius(vertex, HeightAt(law, pixel.At(TopDownRow(grid, n), c)), true);
          if (n == 0) poles.AddRing0(vertex.z);
          if (n == h - 2) poles.AddRingLast(vertex.z);
        }
      }
      v[0].z = poles.Pole0(w);
      v[1].z = poles.Pole1(w);
      break;
    }
  }
  return true;
}

bool ScaleToSize(const modeller::Polyhedron& p, std::span<tsxVertex> vertices, double size,
                 double* factor) {
  placement::Extent extent;
  for (const tsxVertex& raw : vertices) extent.Take(modeller::TransformedVertex(p, raw));
  return placement::ScaleToExtent(vertices, extent.Longer(), size, factor);
}
