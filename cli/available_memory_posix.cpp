// Memory the CLI can still take on Linux: MemAvailable, and the address space of a 32-bit build.
#include <cstdio>
#include <cstring>

#include "cli/build_size.h"

MemoryLimit AvailableMemory() {
  MemoryLimit limit = {0, "of memory available", false};
  if (std::FILE* info = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, info)) {
      unsigned long long kib = 0;
      if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
        limit = {kib * 1024, "of memory available", true};
        break;
      }
    }
    std::fclose(info);
  }
  if (sizeof(void*) == 4) {
    const unsigned long long space = 2ull << 30;
    if (!limit.known || limit.bytes > space) {
      limit = {space, "left of the 2.0 GiB address space of this 32-bit process", true};
    }
  }
  return limit;
}
