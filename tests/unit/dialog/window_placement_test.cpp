// The restore's placement: the stored top-left, in the coordinates GetWindowPlacement gave it, with
// the window's size kept.
#include "dialog/window_placement.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(RestoredPlacement, PutsTheStoredTopLeftBackWithTheSizeKept) {
  struct Case {
    const char* label;
    NormalRect current;  // the new dialog's normal rectangle before the restore
    int32_t x, y;        // lines 5 and 6
    NormalRect expected;
  };
  const Case cases[] = {
      {"moved right and down", {0, 0, 390, 160}, 250, 180, {250, 180, 640, 340}},
      {"partly off the left edge", {100, 100, 490, 260}, -20, 33, {-20, 33, 370, 193}},
      {"already there", {12, 34, 402, 194}, 12, 34, {12, 34, 402, 194}},
      {"far off the screen", {0, 0, 390, 160}, -5000, 9000, {-5000, 9000, -4610, 9160}},
      {"near the 32-bit end: the size is cut, not wrapped",
       {0, 0, 390, 160},
       INT32_MAX - 100,
       INT32_MIN,
       {INT32_MAX - 100, INT32_MIN, INT32_MAX, INT32_MIN + 160}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const NormalRect r = NormalRectAt(c.current, c.x, c.y);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

}  // namespace
