// The console control handler runs on a thread of its own, not in a signal context: it removes the
// temporary output and lets the default handler end the process. While the write holds it off (a
// create and its registration, a rename and its end) it waits; once the output is in place it has
// nothing to undo, and the command goes on to its end.
#include <windows.h>

#include <cstdio>

#include "cli/interrupt.h"
#include "cli/progress_line.h"
#include "meshio/pending_output.h"

namespace {

BOOL WINAPI OnConsoleControl(DWORD event) {
  meshio::InterruptAction action;
  while ((action = meshio::TakeInterrupt(int(event) + 1)) == meshio::InterruptAction::kDeferred)
    Sleep(1);
  if (action == meshio::InterruptAction::kDropped) return TRUE;
  if (const char* target = meshio::PendingOutputTarget()) {
    if (ProgressLineShown()) std::fputc('\n', stderr);  // below the progress line
    std::fprintf(stderr, "tellumorph: cannot write %s: %s\n", target,
                 event == CTRL_C_EVENT ? "interrupted (Ctrl+C)" : "interrupted");
    meshio::RemovePendingOutput();
  }
  return FALSE;
}

}  // namespace

void RemoveOutputOnInterrupt() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }
