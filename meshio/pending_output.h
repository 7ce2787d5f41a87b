// The temporary file an export is writing, known to a signal handler so that an interrupt removes
// it on the way out: the output is then whole (renamed into place) or absent, never half written.
// One write at a time is registered (the command writes one file).
#pragma once
#include <string>

namespace meshio {

// Registers `temporary` (being written for `target`) before it is created. Copies both into static
// storage that a signal handler may read at any moment; paths too long for it are not registered.
void RegisterPendingOutput(const std::string& temporary, const std::string& target);

// The write has ended: renamed into place or removed. Nothing is registered any more.
void ClearPendingOutput();

// For signal handlers: the registered target, or null when no write is under way.
// Async-signal-safe.
const char* PendingOutputTarget();

// For signal handlers: removes the registered temporary file (unlink only) and clears the
// registration. Async-signal-safe.
void RemovePendingOutput();

}  // namespace meshio
