// The load's baseline: a whole file read into a fresh buffer with the system's own calls.
#pragma once
#include <cstddef>

// A malloc'd buffer of `bytes` bytes holding the file's first `bytes` bytes, or null when the file
// cannot be opened or is shorter. The caller frees it.
void* PlainReadFile(const char* path, size_t bytes);
