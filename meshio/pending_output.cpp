// The registered temporary file: two fixed buffers and a flag, written only while the flag is
// clear, so a handler that sees the flag set reads whole paths; and the hold that keeps a handler
// out of the steps that change them.
#include "meshio/pending_output.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace meshio {
namespace {

constexpr size_t kPathCapacity = 4096;
char gTemporary[kPathCapacity];
char gTarget[kPathCapacity];
volatile std::sig_atomic_t gRegistered = 0;

// Who has the registration: nobody, a hold, or a handler that is ending the process. Lock-free
// atomics are safe in a signal handler, which a mutex is not.
enum : int { kFree = 0, kHeld = 1, kHandled = 2 };
std::atomic<int> gHold{kFree};
std::atomic<int> gDeferred{0};     // a signal that came during a hold
std::atomic<bool> gPlaced{false};  // the last registered output was renamed into place
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

}  // namespace

void RegisterPendingOutput(const std::string& temporary, const std::string& target) {
  gRegistered = 0;
  gPlaced = false;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (temporary.size() >= kPathCapacity || target.size() >= kPathCapacity) return;
  std::memcpy(gTemporary, temporary.c_str(), temporary.size() + 1);
  std::memcpy(gTarget, target.c_str(), target.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gRegistered = 1;
}

void ClearPendingOutput() {
  gRegistered = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

const char* PendingOutputTarget() { return gRegistered ? gTarget : nullptr; }

void RemovePendingOutput() {
  if (!gRegistered) return;
#if defined(_WIN32)
  _unlink(gTemporary);  // from a console control handler's own thread, not a signal context
#else
  unlink(gTemporary);
#endif
  gRegistered = 0;
}

InterruptHold::InterruptHold() {
  // A handler that has the registration is ending the process; it does not give it back, except
  // when it drops the signal, which it does at once.
  for (int expected = kFree; !gHold.compare_exchange_strong(expected, kHeld); expected = kFree)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

InterruptHold::~InterruptHold() {
  gHold = kFree;
#if !defined(_WIN32)
  // Raised on this thread, so the handler runs before the hold's owner goes on.
  if (const int signal = gDeferred.exchange(0)) std::raise(signal);
#endif
}

void InterruptHold::OutputPlaced() { gPlaced = true; }

InterruptAction TakeInterrupt(int signal) {
  // Noted first: a hold that ends between the two steps then still finds it.
  gDeferred = signal;
  int expected = kFree;
  if (!gHold.compare_exchange_strong(expected, kHandled)) return InterruptAction::kDeferred;
  gDeferred = 0;
  if (gPlaced && !gRegistered) {
    gHold = kFree;
    return InterruptAction::kDropped;
  }
  return InterruptAction::kAct;
}

}  // namespace meshio
