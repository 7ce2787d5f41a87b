// The call log's thread id natively: a counter, so that ids are small, stable and never reused.
#include <atomic>

#include "modeller/thread_id.h"

namespace modeller {

uint32_t CurrentThreadId() {
  static std::atomic<uint32_t> next{1};
  thread_local const uint32_t id = next.fetch_add(1);
  return id;
}

}  // namespace modeller
