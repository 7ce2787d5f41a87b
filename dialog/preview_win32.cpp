// The bitmap preview: the button-face square and the grid stretched into it; the layout is
// preview_layout's.
#include <windows.h>

#include <cstring>

#include "dialog/extension_state.h"
#include "dialog/preview.h"
#include "dialog/preview_layout.h"

static_assert(sizeof(BITMAPINFOHEADER) == kInfoHeaderBytes,
              "the grid keeps the 40-byte info header");

void PaintPreview(HDC dc) {
  HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  HGDIOBJ previous = SelectObject(dc, brush);
  RECT square = {0, 0, kPreviewFill, kPreviewFill};
  FillRect(dc, &square, brush);
  SelectObject(dc, previous);
  DeleteObject(brush);

  const PixelGrid& grid = gState.grid;
  if (IsEmpty(grid) || !grid.bits) return;
  // The file's own info header describes the pixels (its height's sign gives the row order). Only
  // its 40 bytes exist: the drawing call must not look for a longer header or a colour table.
  BITMAPINFO info;
  memset(&info, 0, sizeof info);
  memcpy(&info.bmiHeader, grid.infoHeader, sizeof info.bmiHeader);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biClrUsed = 0;
  const PreviewRect rect = PreviewLayout(grid.width, grid.rows);
  StretchDIBits(dc, rect.x0, rect.y0, rect.width, rect.height, 0, 0, grid.width, grid.rows,
                grid.bits, &info, DIB_RGB_COLORS, SRCCOPY);
}
