// The message of a build that the host could not create.
#include "dialog/build_message.h"

#include <cstdio>

#include "api/primitive.h"

// Formats the message into the caller's buffer with one bounded snprintf call, so a long name is
// cut instead of overrunning it.
size_t FormatCreateFailure(char* out, size_t size, int32_t type, const char* name, int32_t width,
                           int32_t rows) {
  if (!out || size == 0) return 0;
  const char* typeName = IsPrimitiveType(type) ? PrimitiveName(type) : "primitive";
  const int n = std::snprintf(out, size,
                              "Could not create the %s for %s (%d x %d pixels): the host has no "
                              "memory for it.",
                              typeName, name ? name : "", int(width), int(rows));
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  // snprintf returns the uncut length: 300 characters for a 256-byte buffer are reported as 255.
  return size_t(n) < size ? size_t(n) : size - 1;
}
