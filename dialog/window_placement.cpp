// The dialog's normal position as lines 5 and 6 of the settings hold it, and back.
#include "dialog/window_placement.h"

NormalRect NormalRectAt(const NormalRect& current, int32_t x, int32_t y) {
  // In 64 bits: a stored position near the ends of the 32-bit range must not wrap the size.
  const int64_t width = int64_t(current.right) - current.left;
  const int64_t height = int64_t(current.bottom) - current.top;
  const auto clamp = [](int64_t v) {
    return int32_t(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
  };
  return NormalRect{x, y, clamp(x + width), clamp(y + height)};
}
