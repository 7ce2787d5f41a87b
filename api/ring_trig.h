// The cosines and sines of the cylinder's and sphere's ring angles, the same bits in every tree.
// They are the values the host's 32-bit build has always given its rings: the x87 unit's, whose
// reduction by a 66-bit pi decides them at the quarter turns, rounded to 64 bits and then to
// double. Computed here in plain double-double arithmetic, so no library's sin or cos is involved.
#pragma once
#include <cstdint>
#include <vector>

namespace ring_trig {

struct CosSin {
  double cos = 1.0;
  double sin = 0.0;
};

// cos and sin of x, for 0 <= x < 2^20.
CosSin OfAngle(double x);

// The angle of column c of a ring of w columns, 2 pi c / w, and its cosine and sine.
double ColumnAngle(uint32_t c, uint32_t w);
CosSin Column(uint32_t c, uint32_t w);
// Column(c, w) for every c < w.
std::vector<CosSin> Columns(uint32_t w);

// The polar angle of ring i of a sphere of `bands` bands, pi (i + 1) / bands, and its cosine and
// sine.
double PolarAngle(uint32_t i, uint32_t bands);
CosSin Polar(uint32_t i, uint32_t bands);

}  // namespace ring_trig
