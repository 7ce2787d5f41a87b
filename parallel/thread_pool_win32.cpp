// The job's threads as plain Win32 threads. The callers include the extension's builder threads,
// which end by giving back their module reference: with std::thread helpers started from those,
// the 200 cycles of the Win32 stress test left a thread and two handles behind under Wine; plain
// threads leave nothing.
#include <windows.h>

#include <vector>

#include "parallel/thread_pool.h"
#include "parallel/thrown.h"

namespace parallel {
namespace {

struct Helper {
  const std::function<void(unsigned)>* work;
  unsigned index;
  Thrown* thrown;
};

DWORD WINAPI RunHelper(void* argument) {
  const Helper* helper = static_cast<const Helper*>(argument);
  helper->thrown->Run(*helper->work, helper->index);
  return 0;
}

}  // namespace

void RunOnThreads(unsigned count, const std::function<void(unsigned index)>& work) {
  Thrown thrown;
  std::vector<Helper> helpers;
  std::vector<HANDLE> threads;
  try {
    helpers.reserve(count);
    threads.reserve(count);
    for (unsigned index = 1; index < count; ++index) helpers.push_back({&work, index, &thrown});
  } catch (const std::exception&) {
    helpers.clear();
  }
  for (Helper& helper : helpers) {
    HANDLE thread = CreateThread(nullptr, 0, RunHelper, &helper, 0, nullptr);
    if (thread == nullptr) break;
    threads.push_back(thread);
  }
  thrown.Run(work, 0);
  for (HANDLE thread : threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  thrown.Rethrow();
}

}  // namespace parallel
