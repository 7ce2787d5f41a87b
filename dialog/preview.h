// The bitmap preview painted into the parameter dialog.
#pragma once
#include <windows.h>

// Fills the preview square and draws the grid, scaled, into it; nothing more for an empty grid.
void PaintPreview(HDC dc);
