// Where the preview square shows the bitmap: a whole-number shrink factor and the centred
// rectangle.
#pragma once
#include <cstdint>

constexpr int kPreviewSide = 128;  // the picture area: 128 by 128 from the client origin
constexpr int kPreviewFill =
    130;  // the filled square, two pixels wider and taller than the picture area

// The scale and destination rectangle of the picture, in client pixels of the dialog.
struct PreviewRect {
  int32_t scale;  // both sides are divided by it; at least 1, so a picture is never enlarged
  int32_t x0;
  int32_t y0;
  int32_t width;
  int32_t height;
};

// The layout for a grid of `width` by `rows` pixels. Every division drops the remainder, so a side
// of 128 already halves and each drawn side is at most 127; the odd pixel of the centring goes
// right and down. An empty grid (0 by 0) gives scale 1 and a 0 by 0 rectangle at (64, 64). A
// negative size (never an accepted grid) is laid out as 0, so no caller can get a zero or negative
// factor.
PreviewRect PreviewLayout(int32_t width, int32_t rows);
