// The registered temporary file: two fixed buffers and a flag, written only while the flag is
// clear, so a handler that sees the flag set reads whole paths.
#include "meshio/pending_output.h"

#include <atomic>
#include <csignal>
#include <cstring>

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

}  // namespace

void RegisterPendingOutput(const std::string& temporary, const std::string& target) {
  gRegistered = 0;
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

}  // namespace meshio
