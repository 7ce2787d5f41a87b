// The call log's thread id in the Win32 build: the system's own.
#include <windows.h>

#include "modeller/thread_id.h"

namespace modeller {

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

}  // namespace modeller
