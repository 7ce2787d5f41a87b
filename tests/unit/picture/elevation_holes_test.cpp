// Elevation holes: the pixels no face can use left out, and holes filled, against small rasters
// drawn in code and a plain walk along each direction.
#include "picture/elevation_holes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Marks a hole. NaN compares unequal to itself, so the tests look for it with isnan or isfinite
// and not with ==.
const float kNaN = std::nanf("");

// A raster drawn as rows of text: '#' a value (its own, so that a moved value shows), '.' a hole.
struct Raster {
  int32_t width = 0, rows = 0;
  // Row after row: pixel (n, c) is at n * width + c.
  std::vector<float> values;
};

// All lines must be as long as the first, which sets the width, and there must be at least one
// line.
Raster Draw(const std::vector<std::string>& lines) {
  Raster r;
  r.rows = int32_t(lines.size());
  r.width = int32_t(lines[0].size());
  for (size_t n = 0; n < lines.size(); ++n) {
    for (size_t c = 0; c < lines[n].size(); ++c) {
      // The value names its place: row 2, column 3 holds 23.25. Values stay distinct up to a width
      // of 10, and the .25 is exact in a float, so they can be compared with ==.
      r.values.push_back(lines[n][c] == '#' ? float(n * 10 + c) + 0.25f : kNaN);
    }
  }
  return r;
}

// The way back from Draw, for comparing shapes as text. An infinite pixel is shown as a hole too,
// since only finite values count.
std::vector<std::string> Picture(const Raster& r) {
  std::vector<std::string> lines(size_t(r.rows), std::string(size_t(r.width), '.'));
  for (int32_t n = 0; n < r.rows; ++n) {
    for (int32_t c = 0; c < r.width; ++c) {
      if (std::isfinite(r.values[size_t(n * r.width + c)])) lines[size_t(n)][size_t(c)] = '#';
    }
  }
  return lines;
}

// Is pixel (n, c) a corner of a 2x2 cell of four finite pixels?
bool InFiniteCell(const Raster& r, int32_t n, int32_t c) {
  const auto finite = [&](int32_t y, int32_t x) {
    return std::isfinite(r.values[size_t(y * r.width + x)]);
  };
  // The four cells round the pixel have their upper left corners at (n - 1 .. n, c - 1 .. c).
  for (int32_t y = n - 1; y <= n; ++y) {
    for (int32_t x = c - 1; x <= c; ++x) {
      // Cells that reach past the edge are skipped, so a raster of a single row or column has none
      // at all.
      if (y < 0 || x < 0 || y + 1 >= r.rows || x + 1 >= r.width) continue;
      if (finite(y, x) && finite(y + 1, x) && finite(y, x + 1) && finite(y + 1, x + 1)) return true;
    }
  }
  return false;
}

// A pixel is of use only as a corner of a 2x2 cell with four values. In the spur row the pixels
// (1, 2) to (1, 4) have holes above and below, so they go while the block of two columns stays.
TEST(ElevationHoles, LeaveOutUnmeshedKeepsExactlyTheCornersOfAllFiniteCells) {
  struct Row {
    const char* label;
    std::vector<std::string> before, after;
  } rows[] = {
      {"no hole", {"###", "###"}, {"###", "###"}},
      {"a lone pixel and a lone line", {"#.#.", "..##", "####"}, {"....", "..##", "..##"}},
      {"a diagonal touch keeps both cells", {"##..", "###.", ".##."}, {"##..", "###.", ".##."}},
      {"a spur off a block", {"##...", "#####", "##..."}, {"##...", "##...", "##..."}},
      {"one row: no cell", {"####"}, {"...."}},
      {"one column: no cell", {"#", "#", "#"}, {".", ".", "."}},
      {"all holes", {"..", ".."}, {"..", ".."}},
      {"a ring round a hole has no whole cell", {"###", "#.#", "###"}, {"...", "...", "..."}},
      {"a wider ring one pixel thick", {"####", "#..#", "####"}, {"....", "....", "...."}},
      {"a ring two wide",
       {"#####", "#####", "##.##", "#####", "#####"},
       {"#####", "#####", "##.##", "#####", "#####"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Raster r = Draw(row.before);
    // The call changes the raster in place, so the copy is needed to tell which pixels went.
    const Raster before = r;
    const uint64_t set = picture::LeaveOutUnmeshed(r.values.data(), r.width, r.rows);
    EXPECT_EQ(Picture(r), row.after);
    uint64_t changed = 0;
    for (size_t i = 0; i < r.values.size(); ++i) {
      // The return value counts the pixels that had a value and lost it. Those that were holes
      // before do not add to it.
      if (std::isfinite(before.values[i]) && !std::isfinite(r.values[i])) ++changed;
      if (std::isfinite(r.values[i])) {
        // A pixel that stays must keep its own value, which the distinct numbers from Draw make
        // visible.
        EXPECT_EQ(r.values[i], before.values[i]) << "moved " << i;
      }
    }
    EXPECT_EQ(set, changed);
  }
}

TEST(ElevationHoles, LeaveOutUnmeshedOnScatteredHolesLeavesFiniteOnlyInFiniteCells) {
  struct Row {
    const char* label;
    int32_t width, rows;
    double holes;
  } rows[] = {{"sparse holes", 23, 17, 0.1}, {"half holes", 31, 9, 0.5}, {"dense", 12, 40, 0.8}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The seed comes from the raster's size, so each row draws the same holes on each run and a
    // failure can be repeated.
    std::mt19937 random(uint32_t(row.width * 1000 + row.rows));
    std::bernoulli_distribution hole(row.holes);
    Raster r{row.width, row.rows, {}};
    for (int32_t i = 0; i < row.width * row.rows; ++i) {
      // Holes at an index divisible by 7 are infinite instead of NaN, because both have to be
      // treated as pixels without a value.
      r.values.push_back(hole(random) ? (i % 7 == 0 ? INFINITY : kNaN) : float(i));
    }
    picture::LeaveOutUnmeshed(r.values.data(), r.width, r.rows);
    for (int32_t n = 0; n < r.rows; ++n) {
      for (int32_t c = 0; c < r.width; ++c) {
        // Checked in both directions: a finite pixel lies in a whole cell, and a pixel without a
        // value in none. The raster tested is the result, so the rule must hold after the removal
        // and not just before it.
        EXPECT_EQ(std::isfinite(r.values[size_t(n * r.width + c)]), InFiniteCell(r, n, c))
            << n << "," << c;
      }
    }
    // A removed pixel belonged to no whole cell, so its removal breaks no other cell and one pass
    // settles everything.
    EXPECT_EQ(picture::LeaveOutUnmeshed(r.values.data(), r.width, r.rows), 0u) << "a second pass";
  }
}

// FillHoles the plain way: from every NaN pixel walk each of the eight directions to the first
// finite pixel; pixels that saw nothing get a second round from the first round's values.
std::vector<float> FillByWalking(std::vector<float> v, int32_t width, int32_t rows) {
  // Two rounds are enough once there is a single value: the first fills its whole row and column,
  // and from any pixel a straight walk reaches one of those. The limit of three ends the loop for
  // a raster without values.
  for (int round = 0; round < 3; ++round) {
    // A round reads from `v` and writes to `next`, so pixels filled in this round do not influence
    // each other and the order of the loops has no effect.
    std::vector<float> next = v;
    bool any = false;
    for (int32_t n = 0; n < rows; ++n) {
      for (int32_t c = 0; c < width; ++c) {
        if (!std::isnan(v[size_t(n * width + c)])) continue;
        double sum = 0, weight = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            // The walk has no limit of its own. It ends at the raster's edge or at the first
            // value, and holes on the way are stepped over.
            for (int32_t k = 1;; ++k) {
              const int32_t y = n + dy * k, x = c + dx * k;
              if (y < 0 || x < 0 || y >= rows || x >= width) break;
              const float found = v[size_t(y * width + x)];
              if (std::isnan(found)) continue;
              // The weight is one over the squared distance. Two diagonal steps are at a squared
              // distance of 4 * 2 = 8 and weigh 0.125.
              const double w = 1.0 / (double(k) * k * (dx * dx + dy * dy));
              sum += w * found;
              weight += w;
              break;
            }
          }
        }
        if (weight > 0) {
          // In "..#...#." the pixel in column 3 sees 2.25 at distance 1 and 6.25 at distance 3,
          // with weights 1 and 1/9, which gives 2.65. A pixel that sees one value takes that
          // value.
          next[size_t(n * width + c)] = float(sum / weight);
        } else {
          // No direction held a value, so the pixel stays a hole and asks for another round.
          any = true;
        }
      }
    }
    v = next;
    if (!any) break;
  }
  return v;
}

// Whether the whole cells meet at pixel (n, c) by a corner alone: two diagonal ones of its four.
bool Pinched(const Raster& r, int32_t n, int32_t c) {
  const auto whole = [&](int32_t y, int32_t x) {
    if (y < 0 || x < 0 || y + 1 >= r.rows || x + 1 >= r.width) return false;
    // k / 2 and k % 2 run through the four corners: (0, 0), (0, 1), (1, 0) and (1, 1).
    for (int32_t k = 0; k < 4; ++k) {
      if (!std::isfinite(r.values[size_t((y + k / 2) * r.width + x + k % 2)])) return false;
    }
    return true;
  };
  const bool nw = whole(n - 1, c - 1), ne = whole(n - 1, c), sw = whole(n, c - 1), se = whole(n, c);
  // The count must be exactly two. With three whole cells there is also a diagonal pair, but the
  // third cell joins them along edges, so the pixel is no pinch.
  return int(nw) + int(ne) + int(sw) + int(se) == 2 && ((nw && se) || (ne && sw));
}

// Taking out a pinch can strand other pixels. Two single cells that share a corner both lose their
// fourth corner, so all 7 pixels go, while two 3x3 blocks keep three cells each and lose just the
// shared pixel.
TEST(ElevationHoles, LeaveOutPinchesAlsoTakesCornersWhereCellsMeetAlone) {
  struct Row {
    const char* label;
    std::vector<std::string> before, after;
  } rows[] = {
      {"no hole", {"###", "###"}, {"###", "###"}},
      {"two blocks meeting by a corner lose it",
       {"###..", "###..", "#####", "..###", "..###"},
       {"###..", "###..", "##.##", "..###", "..###"}},
      {"two cells meeting by a corner lose everything",
       {"##.", "###", ".##"},
       {"...", "...", "..."}},
      {"the other diagonal",
       {"..###", "..###", "#####", "###..", "###.."},
       {"..###", "..###", "##.##", "###..", "###.."}},
      {"an edge shared is kept", {"###", "###", "##."}, {"###", "###", "##."}},
      {"a lone pixel still goes", {"#.#.", "..##", "####"}, {"....", "..##", "..##"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Raster r = Draw(row.before);
    const Raster before = r;
    const uint64_t set = picture::LeaveOutPinches(r.values.data(), r.width, r.rows);
    EXPECT_EQ(Picture(r), row.after);
    uint64_t changed = 0;
    for (size_t i = 0; i < r.values.size(); ++i) {
      if (std::isfinite(before.values[i]) && !std::isfinite(r.values[i])) ++changed;
    }
    // The count covers the pinched pixels and those stranded by their removal.
    EXPECT_EQ(set, changed);
  }
  // Scattered holes: afterwards every finite pixel is in a whole cell and none is pinched.
  for (double share : {0.1, 0.3, 0.5}) {
    SCOPED_TRACE(share);
    std::mt19937 random(uint32_t(share * 1000));
    std::bernoulli_distribution hole(share);
    Raster r{29, 21, {}};
    // Which pixels are holes is all that matters here, so the others share one value.
    for (int32_t i = 0; i < r.width * r.rows; ++i) r.values.push_back(hole(random) ? kNaN : 1.0f);
    picture::LeaveOutPinches(r.values.data(), r.width, r.rows);
    for (int32_t n = 0; n < r.rows; ++n) {
      for (int32_t c = 0; c < r.width; ++c) {
        if (!std::isfinite(r.values[size_t(n * r.width + c)])) continue;
        EXPECT_TRUE(InFiniteCell(r, n, c)) << n << "," << c;
        EXPECT_FALSE(Pinched(r, n, c)) << n << "," << c;
      }
    }
    // Nothing is left for a second call, which shows that the removal goes on until neither rule
    // finds a pixel.
    EXPECT_EQ(picture::LeaveOutPinches(r.values.data(), r.width, r.rows), 0u) << "a second pass";
  }
}

TEST(ElevationHoles, FillHolesGivesTheInverseDistanceMeanOfTheEightNearestValues) {
  struct Row {
    const char* label;
    std::vector<std::string> lines;
  } rows[] = {
      {"one hole", {"###", "#.#", "###"}},
      {"a lake", {"#######", "##...##", "#.....#", "##....#", "#######"}},
      {"holes on the rim", {"..##", "#...", "##.#"}},
      {"one value in a corner: a second round", {"#....", ".....", ".....", ".....", "....."}},
      {"one value off-centre", {".......", "...#...", "......."}},
      {"one row", {"..#...#."}},
      {"one column", {".", "#", ".", ".", "#"}},
      {"nothing to fill", {"##", "##"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Raster r = Draw(row.lines);
    const std::vector<float> expected = FillByWalking(r.values, r.width, r.rows);
    // The text must survive the call: on success FillHoles leaves the reason as it was.
    std::string reason = "untouched";
    ASSERT_TRUE(picture::FillHoles(r.values.data(), r.width, r.rows, &reason));
    EXPECT_EQ(reason, "untouched");
    // Drawn afresh because `r` has been filled in place. It tells which pixels were holes and what
    // the others held.
    const Raster drawn = Draw(row.lines);
    for (size_t i = 0; i < r.values.size(); ++i) {
      ASSERT_FALSE(std::isnan(r.values[i])) << "pixel " << i << " left a hole";
      if (!std::isnan(drawn.values[i])) {
        // Pixels that had a value must come back bit for bit, so the bytes are compared and no
        // tolerance is allowed.
        EXPECT_EQ(std::memcmp(&r.values[i], &drawn.values[i], sizeof(float)), 0) << "moved " << i;
      } else {
        // Filled pixels get a tolerance relative to their size, as the same sums taken in another
        // order round differently. For an expected 2.65 it is about 0.00004.
        EXPECT_NEAR(r.values[i], expected[i], 1e-5 * (1 + std::fabs(expected[i]))) << "pixel " << i;
      }
    }
  }
}

TEST(ElevationHoles, FillHolesOnScatteredHolesMatchesTheWalkAndRepeatsItself) {
  struct Row {
    const char* label;
    int32_t width, rows;
    double holes;
  } rows[] = {
      {"sparse", 29, 13, 0.2}, {"mostly holes", 17, 23, 0.9}, {"nearly empty", 40, 3, 0.98}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::mt19937 random(uint32_t(row.width * 7 + row.rows));
    std::bernoulli_distribution hole(row.holes);
    std::uniform_real_distribution<float> height(-50.0f, 3000.0f);
    std::vector<float> values;
    for (int32_t i = 0; i < row.width * row.rows; ++i) {
      values.push_back(hole(random) ? kNaN : height(random));
    }
    // FillHoles refuses a raster without a value, and with 98 % holes in 120 pixels that draw is
    // possible. Each of the three rasters has more than six pixels, so index 5 exists.
    if (std::isnan(values[5])) values[5] = 12.5f;  // at least one value
    const std::vector<float> expected = FillByWalking(values, row.width, row.rows);
    std::vector<float> once = values, twice = values;
    std::string reason;
    ASSERT_TRUE(picture::FillHoles(once.data(), row.width, row.rows, &reason));
    ASSERT_TRUE(picture::FillHoles(twice.data(), row.width, row.rows, &reason));
    // Two fills of the same input must agree in each bit, not just within a tolerance.
    EXPECT_EQ(std::memcmp(once.data(), twice.data(), once.size() * sizeof(float)), 0);
    for (size_t i = 0; i < values.size(); ++i) {
      // The tolerance is wider than in the drawn cases, since heights go up to 3000: there it
      // allows about 0.3.
      EXPECT_NEAR(once[i], expected[i], 1e-4 * (1 + std::fabs(expected[i]))) << "pixel " << i;
    }
  }
}

// With no value anywhere there is nothing to fill from. A raster of width 0 is refused with the
// same reason as one full of NaN.
TEST(ElevationHoles, FillHolesRefusesARasterWithNoValue) {
  struct Row {
    const char* label;
    int32_t width, rows;
  } rows[] = {{"all NaN", 4, 3}, {"one NaN pixel", 1, 1}, {"empty", 0, 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<float> values(size_t(row.width * row.rows), kNaN);
    std::string reason;
    EXPECT_FALSE(picture::FillHoles(values.data(), row.width, row.rows, &reason));
    EXPECT_EQ(reason, "no pixel has a value");
    // A refused raster is left as it was, with no pixel given an invented value.
    for (float v : values) EXPECT_TRUE(std::isnan(v));
  }
}

}  // namespace
