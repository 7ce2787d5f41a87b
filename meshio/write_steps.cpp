// The write steps' hook: one pointer, set before the write and only read during it.
#include "meshio/write_steps.h"

#include <atomic>

namespace meshio {
namespace {

std::atomic<WriteStepHook> gHook{nullptr};

}  // namespace

void SetWriteStepHook(WriteStepHook hook) { gHook = hook; }

void AtWriteStep(WriteStep step, unsigned worker) {
  if (const WriteStepHook hook = gHook.load(std::memory_order_relaxed)) hook(step, worker);
}

}  // namespace meshio
