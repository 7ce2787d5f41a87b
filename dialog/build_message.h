// The message of a build that the host could not create.
#pragma once
#include <cstddef>
#include <cstdint>

// E.g. "Could not create the plane for hill.bmp (4096 x 4096 pixels): the host has no memory for
// it." for type 0, 1 or 2 (any other is "primitive"); returns the length written (cut to size).
size_t FormatCreateFailure(char* out, size_t size, int32_t type, const char* name, int32_t width,
                           int32_t rows);
