// The steps of a write through a temporary file at which a test build makes a fault happen (a
// signal, a failed allocation), to show what the write does then. Nothing is called unless a hook
// is set; the tool itself never sets one.
#pragma once

namespace meshio {

enum class WriteStep {
  kCreated,  // the temporary file exists and is not yet registered (inside the hold)
  kRenamed,  // the file is in place and still registered (inside the hold)
  kChunk,    // a chunk of the file is being made, on thread `worker` of the chunk writer
};

using WriteStepHook = void (*)(WriteStep step, unsigned worker);

// Sets the hook (null: none). Set before a write starts; it is called from the writing threads.
void SetWriteStepHook(WriteStepHook hook);

// Calls the hook, when one is set.
void AtWriteStep(WriteStep step, unsigned worker = 0);

}  // namespace meshio
