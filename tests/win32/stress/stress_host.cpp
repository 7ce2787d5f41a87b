// The stress host's additions: its pacing of the test host, and the process's handle count.
#include "tests/win32/stress/stress_host.h"

namespace stresshost {
namespace {

// Set before main: the stress tests wait longer, look more often and keep their files apart.
[[maybe_unused]] const bool kPaced = [] {
  testhost::HostOptions& options = testhost::Options();
  options.patience = kPatience;
  options.pollSlice = 2;
  options.workDirectory = "tellumorph-stress";
  return true;
}();

}  // namespace

int HandleCount() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return int(count);
  // Wine answers 0 there: count the handle values that name an open handle instead. Handles are
  // multiples of 4 and handed out from the lowest free slot, so a long run of free ones ends the
  // table.
  int open = 0;
  int freeRun = 0;
  for (uintptr_t value = 4; freeRun < 4096; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++open;
      freeRun = 0;
    } else {
      ++freeRun;
    }
  }
  return open;
}

}  // namespace stresshost
