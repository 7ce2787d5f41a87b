// Linked into tellumorph_faulty only (a test build of the tool): TELLUMORPH_FAULT=STEP:WHAT makes a
// fault happen at that step of the write. STEP is created (the temporary file exists, not yet
// registered), renamed (the file is in place, still registered) or chunk (a chunk made on a helper
// thread of the chunk writer); WHAT is SIGINT, SIGTERM, SIGKILL or bad_alloc.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "meshio/write_steps.h"
#include "parallel/thread_pool.h"

namespace {

meshio::WriteStep gStep;
int gSignal = 0;  // 0: throw std::bad_alloc

std::atomic<bool> gHelperFaulted{false};

void AtStep(meshio::WriteStep step, unsigned worker) {
  if (step != gStep) return;
  if (step == meshio::WriteStep::kChunk && worker == 0 && parallel::WorkerCount() > 1) {
    // The calling thread leaves the chunks to the helpers until one of them has had the fault,
    // so that it comes on a helper thread however the threads are scheduled.
    for (int waited = 0; waited < 5000 && !gHelperFaulted; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return;
  }
  gHelperFaulted = true;
  if (gSignal == 0) throw std::bad_alloc();
  std::raise(gSignal);
}

const bool gInstalled = [] {
  const char* fault = std::getenv("TELLUMORPH_FAULT");
  if (fault == nullptr) return false;
  const char* what = std::strchr(fault, ':');
  if (what == nullptr) return false;
  const std::size_t length = std::size_t(what - fault);
  ++what;
  if (std::strncmp(fault, "created", length) == 0) {
    gStep = meshio::WriteStep::kCreated;
  } else if (std::strncmp(fault, "renamed", length) == 0) {
    gStep = meshio::WriteStep::kRenamed;
  } else if (std::strncmp(fault, "chunk", length) == 0) {
    gStep = meshio::WriteStep::kChunk;
  } else {
    return false;
  }
  gSignal = std::strcmp(what, "SIGINT") == 0    ? SIGINT
            : std::strcmp(what, "SIGTERM") == 0 ? SIGTERM
            : std::strcmp(what, "SIGKILL") == 0 ? SIGKILL
                                                : 0;
  meshio::SetWriteStepHook(AtStep);
  return true;
}();

}  // namespace
