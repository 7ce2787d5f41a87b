// The three primitives the host creates with one vertex per pixel: their type numbers (the type
// combo box's order, the settings file's, the CLI's), their names, and the counts of their vertex
// arrays, faces and face corners for a picture's size.
#pragma once
#include <cstdint>

enum PrimitiveType : int32_t { kPlane = 0, kCylinder = 1, kSphere = 2 };
constexpr int32_t kPrimitiveTypeCount = 3;

inline bool IsPrimitiveType(int32_t type) { return type >= 0 && type < kPrimitiveTypeCount; }

// "plane", "cylinder", "sphere"; null for any other number.
inline const char* PrimitiveName(int32_t type) {
  static const char* const kNames[kPrimitiveTypeCount] = {"plane", "cylinder", "sphere"};
  return IsPrimitiveType(type) ? kNames[type] : nullptr;
}

// Counts in any arithmetic: uint64_t (which wraps rather than overflow), or double for sizes whose
// counts pass 64 bits (a picture of 2^31 by 2^31 pixels has more corners than that).
template <typename Number>
struct PrimitiveCountsOf {
  Number vertices;
  Number faces;
  Number corners;  // the face corners of all faces together
};

// The primitive for a picture of w x h pixels. As created: the plane a two-sided sheet of quads
// (the grid plus the interior twins), the cylinder h rings of w with side quads and two w-gon caps,
// the sphere two poles and h rings of w with triangle fans at the poles and quads between.
// Tessellated, every face of k corners is fanned into k - 2 triangles. All zero for a number that
// is no type.
template <typename Number>
constexpr PrimitiveCountsOf<Number> CountPrimitiveIn(int32_t type, int32_t tessellate, Number w,
                                                     Number h) {
  PrimitiveCountsOf<Number> c = {0, 0, 0};
  switch (type) {
    case kPlane:
      c = {w * h + (w - 2) * (h - 2), 2 * (w - 1) * (h - 1), 8 * (w - 1) * (h - 1)};
      break;
    case kCylinder:
      c = {w * h, w * (h - 1) + 2, 4 * w * (h - 1) + 2 * w};
      break;
    case kSphere:
      c = {w * h + 2, w * (h + 1), 6 * w + 4 * w * (h - 1)};
      break;
    default:
      return c;
  }
  if (tessellate) {
    c.faces = c.corners - 2 * c.faces;
    c.corners = 3 * c.faces;
  }
  return c;
}

struct PrimitiveCounts {
  int64_t vertices;
  int64_t faces;
  int64_t corners;
};

// The counts in 64 bits, for every size whose counts fit them.
inline PrimitiveCounts CountPrimitive(int32_t type, int32_t tessellate, int64_t width,
                                      int64_t rows) {
  const PrimitiveCountsOf<uint64_t> c =
      CountPrimitiveIn(type, tessellate, uint64_t(width), uint64_t(rows));
  return {int64_t(c.vertices), int64_t(c.faces), int64_t(c.corners)};
}
