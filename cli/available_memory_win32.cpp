// Memory the CLI can still take on Windows: free physical memory and, for this 32-bit process, what
// is left of its 2 GiB address space, whichever is less.
#include <windows.h>

#include "cli/build_size.h"

MemoryLimit AvailableMemory() {
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return {0, "of memory available", false};
  if (status.ullAvailVirtual < status.ullAvailPhys) {
    return {status.ullAvailVirtual,
            "left of the " + FormatBytes(status.ullTotalVirtual) +
                " address space of this 32-bit process",
            true};
  }
  return {status.ullAvailPhys, "of memory available", true};
}
