// An elevation raster's holes: the pixels no face can use left out, or every hole filled.
#include "picture/elevation_holes.h"

#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

namespace picture {
namespace {

// The nearest finite pixel seen so far along one line: its value and its step (row or column).
struct Seen {
  float value = 0;
  int64_t at = -1;  // -1: none yet
};

// The weighted sum and the weight of what one NaN pixel has seen so far.
struct Sum {
  double value = 0;
  double weight = 0;
  void Add(float v, double squaredDistance) {
    const double w = 1.0 / squaredDistance;
    value += w * double(v);
    weight += w;
  }
};

// One round of FillHoles over the pixels that are NaN now, from the pixels that are finite now.
// Pass one runs bottom-up and gathers, for each NaN pixel, what it sees along its row and
// downwards; it keeps that as (mean, weight) in `kept`, eight bytes per NaN pixel. Pass two runs
// top-down, adds what each sees upwards and writes the result (`kept` holds a slot for every NaN
// pixel: the first round's count, which no later round exceeds). Each pass carries, per column and
// per diagonal, the nearest finite pixel met so far, so every direction is one sweep. Returns how
// many pixels are still NaN (they saw nothing).
struct Buffers {
  std::vector<float> kept;
  std::vector<Seen> column, falling, rising;
  std::vector<Sum> row;
  std::vector<uint8_t> wasNan;
};

uint64_t FillRound(float* values, size_t width, size_t rows, Buffers& b) {
  std::vector<float>& kept = b.kept;
  std::vector<Seen>&column = b.column, &falling = b.falling, &rising = b.rising;
  std::vector<Sum>& row = b.row;
  std::vector<uint8_t>& wasNan = b.wasNan;
  for (Seen& s : column) s = Seen{};
  for (Seen& s : falling) s = Seen{};
  for (Seen& s : rising) s = Seen{};
  // A row's NaN pixels are numbered from the bottom row's up in pass one: `slot` counts them.
  uint64_t slot = 0;
  for (size_t r = rows; r-- > 0;) {
    float* line = values + r * width;
    for (size_t c = 0; c < width; ++c) row[c] = Sum{};
    // Along the row, from the left and from the right.
    int64_t last = -1;
    for (size_t c = 0; c < width; ++c) {
      if (!std::isnan(line[c])) {
        last = int64_t(c);
      } else if (last >= 0) {
        const double d = double(int64_t(c) - last);
        row[c].Add(line[last], d * d);
      }
    }
    last = -1;
    for (size_t c = width; c-- > 0;) {
      if (!std::isnan(line[c])) {
        last = int64_t(c);
      } else if (last >= 0) {
        const double d = double(last - int64_t(c));
        row[c].Add(line[last], d * d);
      }
    }
    // Below: the column, and the diagonals to the lower left (c - r constant going down-left is
    // c + r constant: `rising`) and the lower right (c - r constant: `falling`).
    for (size_t c = 0; c < width; ++c) {
      const size_t f = c + rows - 1 - r, g = c + r;
      if (!std::isnan(line[c])) continue;
      const auto below = [&](const Seen& s, double scale) {
        if (s.at < 0) return;
        const double d = double(s.at - int64_t(r));
        row[c].Add(s.value, scale * d * d);
      };
      below(column[c], 1.0);
      below(falling[f], 2.0);
      below(rising[g], 2.0);
    }
    for (size_t c = 0; c < width; ++c) {
      if (std::isnan(line[c])) {
        const Sum& s = row[c];
        kept[2 * slot] = s.weight > 0 ? float(s.value / s.weight) : 0.0f;
        kept[2 * slot + 1] = float(s.weight);
        ++slot;
        continue;
      }
      const Seen seen{line[c], int64_t(r)};
      column[c] = seen;
      falling[c + rows - 1 - r] = seen;
      rising[c + r] = seen;
    }
  }

  // Pass two, top-down: the NaN pixels now come in the reverse order of their slots.
  for (Seen& s : column) s = Seen{};
  for (Seen& s : falling) s = Seen{};
  for (Seen& s : rising) s = Seen{};
  uint64_t left = 0;
  for (size_t r = 0; r < rows; ++r) {
    float* line = values + r * width;
    // The row's own finite pixels go into the sweeps before it is filled, so that a pixel filled
    // here is never seen by the rows below.
    for (size_t c = 0; c < width; ++c) {
      wasNan[c] = std::isnan(line[c]) ? 1 : 0;
      if (wasNan[c]) continue;
      const Seen seen{line[c], int64_t(r)};
      column[c] = seen;
      falling[c + rows - 1 - r] = seen;
      rising[c + r] = seen;
    }
    // This row's slots are the last ones pass one handed out before the rows above it.
    for (size_t c = width; c-- > 0;) {
      if (!wasNan[c]) continue;
      --slot;
      Sum s;
      const double keptWeight = kept[2 * slot + 1];
      s.value = keptWeight * double(kept[2 * slot]);
      s.weight = keptWeight;
      const auto above = [&](const Seen& seen, double scale) {
        if (seen.at < 0) return;
        const double d = double(int64_t(r) - seen.at);
        s.Add(seen.value, scale * d * d);
      };
      above(column[c], 1.0);
      // Up-left lies on the same c - r diagonal as down-right, up-right on the same c + r one.
      above(falling[c + rows - 1 - r], 2.0);
      above(rising[c + r], 2.0);
      if (s.weight > 0) {
        line[c] = float(s.value / s.weight);
      } else {
        ++left;
      }
    }
  }
  return left;
}

}  // namespace

uint64_t LeaveOutUnmeshed(float* values, int32_t width, int32_t rows) {
  if (width <= 0 || rows <= 0) return 0;
  const size_t w = size_t(width), h = size_t(rows);
  // Cell (r, c) has the corners (r, c) .. (r + 1, c + 1).
  const auto cellFinite = [&](size_t r, size_t c) {
    const float* top = values + r * w + c;
    return std::isfinite(top[0]) && std::isfinite(top[1]) && std::isfinite(top[w]) &&
           std::isfinite(top[w + 1]);
  };
  // One pass in place is enough: a pixel set to NaN here is a corner only of cells that already
  // had a non-finite corner, so no cell changes whether it is all-finite and no later pixel's
  // answer changes.
  uint64_t set = 0;
  for (size_t r = 0; r < h; ++r) {
    for (size_t c = 0; c < w; ++c) {
      float& v = values[r * w + c];
      if (!std::isfinite(v)) continue;
      bool used = false;
      for (size_t cr = (r > 0 ? r - 1 : 0); !used && cr <= r && cr + 1 < h; ++cr) {
        for (size_t cc = (c > 0 ? c - 1 : 0); !used && cc <= c && cc + 1 < w; ++cc) {
          used = cellFinite(cr, cc);
        }
      }
      if (!used) {
        v = std::nanf("");
        ++set;
      }
    }
  }
  return set;
}

bool FillHoles(float* values, int32_t width, int32_t rows, std::string* reason) {
  const auto fail = [reason](const char* why) {
    if (reason) *reason = why;
    return false;
  };
  if (width <= 0 || rows <= 0) return fail("no pixel has a value");
  const size_t w = size_t(width), h = size_t(rows), n = w * h;
  uint64_t nanCount = 0;
  for (size_t i = 0; i < n; ++i) nanCount += std::isnan(values[i]) ? 1 : 0;
  if (nanCount == n) return fail("no pixel has a value");
  try {
    // Every buffer is had before the first pixel is written.
    const size_t diagonals = w + h - 1;
    Buffers buffers{std::vector<float>(static_cast<size_t>(2 * nanCount)),
                    std::vector<Seen>(w),
                    std::vector<Seen>(diagonals),
                    std::vector<Seen>(diagonals),
                    std::vector<Sum>(w),
                    std::vector<uint8_t>(w)};
    // After the first round the column of every finite pixel is filled (each of its pixels sees
    // it, or a nearer one, up or down), so in the second round every row has a value and every
    // pixel sees one along its row: two rounds always fill all.
    while (nanCount > 0) nanCount = FillRound(values, w, h, buffers);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
  return true;
}

uint64_t LeaveOutPinches(float* values, int32_t width, int32_t rows) {
  if (width <= 0 || rows <= 0) return 0;
  const int64_t w = width, h = rows;
  const auto finite = [&](int64_t r, int64_t c) {
    return r >= 0 && c >= 0 && r < h && c < w && std::isfinite(values[r * w + c]);
  };
  // Cell (r, c) has the corners (r, c) .. (r + 1, c + 1).
  const auto whole = [&](int64_t r, int64_t c) {
    return finite(r, c) && finite(r, c + 1) && finite(r + 1, c) && finite(r + 1, c + 1);
  };
  // A finite pixel goes when none of its four cells is whole, or only two diagonal ones are. Its
  // going can change only its neighbours' answers, so they are looked at again: each pixel goes
  // at most once, and the work stays linear.
  const auto goes = [&](int64_t r, int64_t c) {
    if (!finite(r, c)) return false;
    const bool nw = whole(r - 1, c - 1), ne = whole(r - 1, c), sw = whole(r, c - 1),
               se = whole(r, c);
    const int count = int(nw) + int(ne) + int(sw) + int(se);
    return count == 0 || (count == 2 && ((nw && se) || (ne && sw)));
  };
  std::vector<int64_t> pending;
  for (int64_t i = 0; i < w * h; ++i) {
    if (goes(i / w, i % w)) pending.push_back(i);
  }
  uint64_t set = 0;
  while (!pending.empty()) {
    const int64_t i = pending.back();
    pending.pop_back();
    const int64_t r = i / w, c = i % w;
    if (!goes(r, c)) continue;
    values[i] = std::nanf("");
    ++set;
    for (int64_t dr = -1; dr <= 1; ++dr) {
      for (int64_t dc = -1; dc <= 1; ++dc) {
        if ((dr != 0 || dc != 0) && goes(r + dr, c + dc)) pending.push_back((r + dr) * w + c + dc);
      }
    }
  }
  return set;
}

}  // namespace picture
