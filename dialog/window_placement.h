// The dialog's normal position as lines 5 and 6 of the settings hold it, and back.
#pragma once
#include <cstdint>

// A window's normal rectangle as GetWindowPlacement gives it and SetWindowPlacement takes it: in
// workspace coordinates (relative to the work area), not screen coordinates.
struct NormalRect {
  int32_t left, top, right, bottom;
};

// `current` moved so that its top-left is the stored (x, y), its size kept. The restore hands the
// result to SetWindowPlacement, which reads it in the same coordinates the writer stored.
NormalRect NormalRectAt(const NormalRect& current, int32_t x, int32_t y);
