// The preview's arithmetic, apart from the drawing so that it is checked without a window system.
#include "dialog/preview_layout.h"

PreviewRect PreviewLayout(int32_t width, int32_t rows) {
  if (width < 0) width = 0;
  if (rows < 0) rows = 0;
  const int32_t sx = width / kPreviewSide + 1;
  const int32_t sy = rows / kPreviewSide + 1;
  PreviewRect r;
  r.scale = sx > sy ? sx : sy;
  r.width = width / r.scale;
  r.height = rows / r.scale;
  r.x0 = (kPreviewSide - r.width) / 2;
  r.y0 = (kPreviewSide - r.height) / 2;
  return r;
}
