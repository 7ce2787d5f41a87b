// The rings' cosines and sines (api/ring_trig.h) against the x87 unit that has always given the
// 32-bit host its values, and the host's cylinders and spheres against them, vertex by vertex.
#include "api/ring_trig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "api/tsxapi.h"
#include "modeller/tsxapi_probe.h"

namespace {

#if defined(__i386__) || defined(__x86_64__)
// The unit's own instructions, each result stored as a double the way a compiled sin or cos is.
double X87Sin(double x) {
  long double r;
  __asm__("fsin" : "=t"(r) : "0"(static_cast<long double>(x)));
  return static_cast<double>(r);
}
double X87Cos(double x) {
  long double r;
  __asm__("fcos" : "=t"(r) : "0"(static_cast<long double>(x)));
  return static_cast<double>(r);
}

TEST(RingTrig, EveryRingAngleGivesTheX87UnitsFloats) {
  // The unit rounds to 64 bits only when asked for extended precision.
  uint16_t control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  const uint16_t extended = control | 0x300u;
  __asm__ volatile("fldcw %0" : : "m"(extended));
  const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  const auto floatBits = [](double v) { return std::bit_cast<uint32_t>(float(v)); };
  struct Row {
    const char* label;
    bool columns;  // the column angles of rings of `from` .. `to` columns, else polar angles
    uint32_t from, to;
  } rows[] = {
      {"small rings, every column", true, 3, 700},
      {"pictures of common widths", true, 1000, 1030},
      {"wide pictures", true, 4094, 4098},
      {"large pictures", true, 8190, 8193},
      {"spheres of up to 700 bands", false, 2, 700},
      {"tall spheres", false, 8190, 8194},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    int64_t wrong = 0, angles = 0, lastBit = 0;
    for (uint32_t n = row.from; n <= row.to && wrong < 5; ++n) {
      for (uint32_t k = 0; k < (row.columns ? n : n - 1) && wrong < 5; ++k, ++angles) {
        const double angle =
            row.columns ? ring_trig::ColumnAngle(k, n) : ring_trig::PolarAngle(k, n);
        const ring_trig::CosSin got =
            row.columns ? ring_trig::Column(k, n) : ring_trig::Polar(k, n);
        const double cos = X87Cos(angle), sin = X87Sin(angle);
        // Every float of a ring is the unit's; so is every double near a quarter turn, where
        // the 66-bit pi shows. Elsewhere the unit's own rounding can miss the last bit.
        bool same = floatBits(got.cos) == floatBits(cos) && floatBits(got.sin) == floatBits(sin);
        if (std::fabs(cos) < 1e-6) same = same && bits(got.cos) == bits(cos);
        if (std::fabs(sin) < 1e-6) same = same && bits(got.sin) == bits(sin);
        if (bits(got.cos) != bits(cos) || bits(got.sin) != bits(sin)) ++lastBit;
        if (!same) {
          ++wrong;
          ADD_FAILURE() << "angle " << k << " of " << n << ": cos " << got.cos << " vs " << cos
                        << ", sin " << got.sin << " vs " << sin;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    // A double rounded once from the true value would miss the unit's in about 1 in 1000.
    EXPECT_LT(lastBit * 10000, angles) << lastBit << " of " << angles << " differ in a double";
  }
  __asm__ volatile("fldcw %0" : : "m"(control));
}
#endif

TEST(RingTrig, QuarterTurnsKeepTheUnitsSixtySixBitPi) {
  // At the quarter turns the value is the distance to the 66-bit pi's multiple, a few bits wide,
  // not the true one: pi/2 - double(pi/2) is 6.123233995736766e-17, the unit has 6.1230e-17.
  struct Row {
    const char* label;
    uint32_t c, w;
    bool sine;
    double near;  // the true value, which the ring's value must miss by less than 1e-20
  } rows[] = {
      {"cos of a quarter turn", 1, 4, false, 6.123233995736766e-17},
      {"sin of a half turn", 2, 4, true, 1.2246467991473532e-16},
      {"cos of three quarters", 3, 4, false, -1.8369701987210297e-16},
      {"sin of a half turn of 1000 columns", 500, 1000, true, 1.2246467991473532e-16},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const ring_trig::CosSin v = ring_trig::Column(row.c, row.w);
    const double value = row.sine ? v.sin : v.cos;
    EXPECT_NE(value, row.near) << "the true value is not the host's";
    EXPECT_NEAR(value, row.near, 1e-20);
    // A few significant bits only: the low 40 of the double's 52 are zero.
    EXPECT_EQ(std::bit_cast<uint64_t>(value) & ((uint64_t(1) << 40) - 1), 0u);
  }
}

TEST(RingTrig, TheHostsRingsAreMadeOfThem) {
  struct Row {
    const char* label;
    bool sphere;
    int32_t columns, rows;  // rows: the cylinder's rings or the sphere's bands
  } rows[] = {
      {"cylinder 4 x 3", false, 4, 3},       {"cylinder 12 x 5", false, 12, 5},
      {"cylinder 1000 x 3", false, 1000, 3}, {"cylinder 1024 x 2", false, 1024, 2},
      {"sphere 4 x 4", true, 4, 4},          {"sphere 12 x 9", true, 12, 9},
      {"sphere 360 x 180", true, 360, 180},  {"sphere 1000 x 7", true, 1000, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    tsxPolyhedron* p = row.sphere ? tsxCreateSphere(row.columns, row.rows, 1.0f)
                                  : tsxCreateCylinder(row.columns, row.rows, 1.0f, 1.0f, 2.0f);
    ASSERT_NE(p, nullptr);
    const tsxVertex* vertices = tsxProbeVertices(p);
    const uint32_t w = uint32_t(row.columns);
    const std::vector<ring_trig::CosSin> column = ring_trig::Columns(w);
    const int32_t rings = row.sphere ? row.rows - 1 : row.rows;
    int64_t wrong = 0;
    for (int32_t n = 0; n < rings; ++n) {
      double radius = 1.0, z = 2.0 * (double(n) / (row.rows - 1) - 0.5);
      if (row.sphere) {
        const ring_trig::CosSin polar = ring_trig::Polar(uint32_t(n), uint32_t(row.rows));
        radius = polar.sin, z = polar.cos;
      }
      const tsxVertex* ring = vertices + (row.sphere ? 2 : 0) + int64_t(n) * w;
      for (uint32_t c = 0; c < w; ++c) {
        const float x = float(radius * column[c].cos), y = float(radius * column[c].sin);
        if (std::bit_cast<uint32_t>(ring[c].x) != std::bit_cast<uint32_t>(x) ||
            std::bit_cast<uint32_t>(ring[c].y) != std::bit_cast<uint32_t>(y) ||
            std::bit_cast<uint32_t>(ring[c].z) != std::bit_cast<uint32_t>(float(z))) {
          if (++wrong <= 3)
            ADD_FAILURE() << "ring " << n << " column " << c << ": " << ring[c].x << " "
                          << ring[c].y << " " << ring[c].z << " vs " << x << " " << y << " "
                          << float(z);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    tsxProbeReset();
  }
}

}  // namespace
