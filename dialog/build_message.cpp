// The message of a build that the host could not create.
#include "dialog/build_message.h"

#include <cstdio>

size_t FormatCreateFailure(char* out, size_t size, int32_t type, const char* name, int32_t width,
                           int32_t rows) {
  if (!out || size == 0) return 0;
  static const char* const kTypeNames[] = {"plane", "cylinder", "sphere"};
  const char* typeName = type >= 0 && type < 3 ? kTypeNames[type] : "primitive";
  const int n = std::snprintf(out, size,
                              "Could not create the %s for %s (%d x %d pixels): the host has no "
                              "memory for it.",
                              typeName, name ? name : "", int(width), int(rows));
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  return size_t(n) < size ? size_t(n) : size - 1;
}
