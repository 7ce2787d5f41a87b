// The calling thread's id as the call log records it.
#pragma once
#include <cstdint>

namespace modeller {

// GetCurrentThreadId() on Windows; natively a small number given to each thread on its first call,
// stable for the thread's life and never given to another thread.
uint32_t CurrentThreadId();

}  // namespace modeller
