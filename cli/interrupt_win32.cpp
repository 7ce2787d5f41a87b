// The console control handler runs on a thread of its own, not in a signal context: it removes the
// temporary output and lets the default handler end the process.
#include <windows.h>

#include <cstdio>

#include "cli/interrupt.h"
#include "meshio/pending_output.h"

namespace {

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (const char* target = meshio::PendingOutputTarget()) {
    std::fprintf(stderr, "tellumorph: cannot write %s: %s\n", target,
                 event == CTRL_C_EVENT ? "interrupted (Ctrl+C)" : "interrupted");
    meshio::RemovePendingOutput();
  }
  return FALSE;
}

}  // namespace

void RemoveOutputOnInterrupt() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }
