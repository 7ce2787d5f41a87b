// The interrupt handler: async-signal-safe calls only (write, unlink, sigaction, raise). It puts
// the default action back before the raise at the end, which ends the process with the signal's own
// status once the handler returns, as the shell and make expect of an interrupted command. While
// the write holds it off (a create and its registration, a rename and its end) the signal waits
// for the hold to end; once the output is in place there is nothing to undo, and it is dropped.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/interrupt.h"
#include "cli/progress_line.h"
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
  const int saved = errno;
  if (meshio::TakeInterrupt(signal) != meshio::InterruptAction::kAct) {
    errno = saved;
    return;
  }
  if (const char* target = meshio::PendingOutputTarget()) {
    if (ProgressLineShown()) WriteText("\n");  // below the progress line, not over its end
    WriteText("tellumorph: cannot write ");
    WriteText(target);
    WriteText(signal == SIGINT    ? ": interrupted (SIGINT)\n"
              : signal == SIGTERM ? ": terminated (SIGTERM)\n"
                                  : ": hung up (SIGHUP)\n");
    meshio::RemovePendingOutput();
  }
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

}  // namespace

void RemoveOutputOnInterrupt() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESTART;
  // One handler at a time on a thread: a second signal waits for the first one's end.
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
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
