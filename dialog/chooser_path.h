// Splitting the open-file chooser's full path into the base directory and the file name.
#pragma once
#include <cstddef>

// Copies the first `fileOffset` characters of `path` (the directory with its final separator) into
// `directory` (`size` bytes), then drops one trailing backslash: "C:\maps\hill.bmp" at 8 gives
// "C:\maps", "C:\hill.bmp" at 3 gives "C:". An offset past the path's end stops at the end; the
// result is cut to size - 1 characters and always NUL-terminated when size > 0.
void ChosenDirectory(char* directory, size_t size, const char* path, size_t fileOffset);
