// The job's threads as std::thread.
#include <functional>
#include <thread>
#include <vector>

#include "modeller/parallel.h"

namespace modeller {

void RunOnThreads(unsigned count, const std::function<void(unsigned index)>& work) {
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(count > 0 ? count - 1 : 0);
    for (unsigned index = 1; index < count; ++index) helpers.emplace_back(std::cref(work), index);
  } catch (const std::exception&) {
    // Those started do the job.
  }
  work(0);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace modeller
