// Digests of displaced vertex arrays, fixed here: both build trees must produce exactly these bits.
// Inputs come from integer arithmetic only (no libm), so they are the same bits everywhere too.
#include <gtest/gtest.h>

#include "builders/displace.h"
#include "tests/unit/builders/test_grid.h"

namespace {

// Pins the exact output of the plane, cylinder and sphere displacement loops. For each table entry
// one generator colours the grid and a second fills the vertex array; the loop then moves the
// vertices in place, and a hash of the resulting float bits is compared with the stored one. The
// digests hold only for these inputs, so a changed seed, generator or draw order invalidates them.
struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

// Dyadic coordinates in [-4, 4], some of them exactly 0 and some -0.
float Coordinate(Lcg& random) {
  const uint32_t r = random.Next();
  if (r % 13 == 0) return (r & 0x100) ? -0.0f : 0.0f;
  // The remainder runs from 0 to 2048, so the result runs from -4 to 4 in steps of 1/256, which a
  // float holds exactly.
  return float(int32_t(r % 2049) - 1024) / 256.0f;
}

uint64_t Digest(const std::vector<float>& values) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a over the bit patterns
  for (float v : values) {
    const uint32_t bits = Bits(v);
    for (int i = 0; i < 4; ++i) {
      // Shifting takes the low byte first, so the digest does not depend on the machine's byte
      // order.
      hash ^= (bits >> (8 * i)) & 0xFF;
      hash *= 1099511628211ull;
    }
  }
  return hash;
}

TEST(DisplaceGolden, SameBitsInBothBuildTrees) {
  struct Row {
    const char* label;
    void (*displace)(const PixelGrid&, float*, DisplaceProgress);
    uint64_t (*count)(int32_t, int32_t);
    int32_t width, rows;
    bool topDown;
    uint64_t digest;
  } rows[] = {
      {"plane 7x5", DisplacePlane, PlaneVertexCount, 7, 5, false, 0xacf580fdfc5ebfe9ull},
      {"plane 16x9 top-down", DisplacePlane, PlaneVertexCount, 16, 9, true, 0xa8e1b21edecaa125ull},
      {"cylinder 7x5", DisplaceCylinder, CylinderVertexCount, 7, 5, false, 0xa7f645be0bde0a30ull},
      {"cylinder 16x9 top-down", DisplaceCylinder, CylinderVertexCount, 16, 9, true,
       0x15bcec079854ce72ull},
      {"sphere 7x5", DisplaceSphere, SphereVertexCount, 7, 5, false, 0x5b30caee3eb975ceull},
      {"sphere 16x9 top-down", DisplaceSphere, SphereVertexCount, 16, 9, true,
       0xb982029822372d48ull},
      {"sphere 61x33", DisplaceSphere, SphereVertexCount, 61, 33, false, 0x3468009e15135f0dull},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Width and rows swap places between the two seeds: 7 by 5 gives 7005 for pixels and 5007 for
    // vertices.
    Lcg pixels{uint32_t(row.width * 1000 + row.rows)};
    TestGrid t(row.width, row.rows, row.topDown, [&](int32_t, int32_t) {
      const uint32_t r = pixels.Next();
      return Bgr{uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16)};
    });
    Lcg start{uint32_t(row.rows * 1000 + row.width)};
    std::vector<float> vertices(size_t(3 * row.count(row.width, row.rows)));
    for (float& f : vertices) f = Coordinate(start);
    row.displace(t.grid, vertices.data(), {});
    EXPECT_EQ(Digest(vertices), row.digest) << std::hex << "0x" << Digest(vertices);
  }
}

}  // namespace
