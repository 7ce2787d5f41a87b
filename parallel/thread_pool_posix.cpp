// The job's threads as std::thread.
#include <functional>
#include <thread>
#include <vector>

#include "parallel/thread_pool.h"
#include "parallel/thrown.h"

namespace parallel {

// Runs every index through one Thrown on this stack frame, which the helpers use by reference
// until they are joined.
void RunOnThreads(unsigned count, const std::function<void(unsigned index)>& work) {
  Thrown thrown;
  const auto guarded = [&](unsigned index) { thrown.Run(work, index); };
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(count > 0 ? count - 1 : 0);
    for (unsigned index = 1; index < count; ++index) helpers.emplace_back(guarded, index);
  } catch (const std::exception&) {
    // Those started do the job.
  }
  // An exception from work(0) is kept, so the joins are still reached; destroying a joinable
  // std::thread would end the process.
  guarded(0);
  for (std::thread& helper : helpers) helper.join();
  thrown.Rethrow();
}

}  // namespace parallel
