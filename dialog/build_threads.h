// The builder threads started by "Create" and the keeping of pixel blocks that they still read.
#pragma once
#include <windows.h>

#include <cstdint>

// Starts one detached builder thread for `type` over a copy of the current grid, on behalf of
// `dialog`. Returns false when the thread could not be started (nothing is left running then).
bool StartBuild(HWND dialog, int32_t type);

// The BlockReleaser of the extension: frees a pixel block at once, unless a running build still
// reads it; then the last such build frees it when it ends.
void KeepOrFreePixelBlock(void* block, uint8_t* bits);
