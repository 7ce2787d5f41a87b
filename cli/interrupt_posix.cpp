// The interrupt handler: async-signal-safe calls only (write, unlink, raise). SA_RESETHAND puts
// the default action back on entry, so the raise at the end ends the process with the signal's
// own status once the handler returns, as the shell and make expect of an interrupted command.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "cli/interrupt.h"
#include "meshio/pending_output.h"

namespace {

void WriteText(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= size_t(n);
  }
}

extern "C" void OnInterrupt(int signal) {
  if (const char* target = meshio::PendingOutputTarget()) {
    WriteText("tellumorph: cannot write ");
    WriteText(target);
    WriteText(signal == SIGINT    ? ": interrupted (SIGINT)\n"
              : signal == SIGTERM ? ": terminated (SIGTERM)\n"
                                  : ": hung up (SIGHUP)\n");
    meshio::RemovePendingOutput();
  }
  raise(signal);
}

}  // namespace

void RemoveOutputOnInterrupt() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old = {};
    // A signal ignored when the command started (nohup, a background job) stays ignored.
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  // Past RLIMIT_FSIZE a write then fails with EFBIG, and the write's own error path removes the
  // temporary file and names the reason.
  signal(SIGXFSZ, SIG_IGN);
}
