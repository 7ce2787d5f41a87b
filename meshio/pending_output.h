// The temporary file an export is writing, known to a signal handler so that an interrupt removes
// it on the way out: the output is then whole (renamed into place) or absent, never half written.
// One write at a time is registered (the command writes one file).
#pragma once
#include <string>

namespace meshio {

// Registers `temporary` (being written for `target`). Copies both into static storage that a
// signal handler may read at any moment; paths too long for it are not registered. Call it inside
// an InterruptHold, together with the step that created the file.
void RegisterPendingOutput(const std::string& temporary, const std::string& target);

// The write has ended: renamed into place or removed. Nothing is registered any more.
void ClearPendingOutput();

// For signal handlers: the registered target, or null when no write is under way.
// Async-signal-safe.
const char* PendingOutputTarget();

// For signal handlers: removes the registered temporary file (unlink only) and clears the
// registration. Async-signal-safe.
void RemovePendingOutput();

// Holds off the interrupt handler while it lives, whichever thread the signal comes to, so that the
// handler sees a step and its registration as one: a temporary file created and registered, or
// renamed into place (or removed) and forgotten. A signal that comes meanwhile is taken up when
// the hold ends (raised again on POSIX; on Windows the handler's thread waits for it).
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;

  // The output is complete and in place: an interrupt from now on has nothing to undo, so it is
  // dropped and the command ends as it would have (until the next registration).
  void OutputPlaced();
};

enum class InterruptAction {
  kAct,       // nothing is held: report what is pending, remove it and end the process
  kDeferred,  // a hold is under way and takes the signal up when it ends
  kDropped,   // the output is in place: nothing to undo, the command goes on
};

// For the interrupt handler, first thing. Async-signal-safe.
InterruptAction TakeInterrupt(int signal);

}  // namespace meshio
