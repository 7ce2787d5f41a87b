// The main of every test executable of the Win32 tree. Under Wine a process that ends while one of
// its threads is still starting dies of SIGSEGV on the way out, after all its tests have passed.
// GoogleTest on Windows starts a thread of its own (it watches for the test thread's end) the first
// time a test touches its per-thread state, with SCOPED_TRACE or a failure; when such a test takes
// no time on a loaded machine, that thread can still be starting as the process ends. So it is
// started here, before the tests, and they run once it is up.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

HANDLE gThreadStarted = nullptr;

// Called on each new thread once Wine has set it up, before the thread's own procedure runs.
void NTAPI OnThreadAttach(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH && gThreadStarted != nullptr) SetEvent(gThreadStarted);
}

}  // namespace

// The loader calls the callbacks listed in the .CRT$XL* sections (between the C runtime's own).
extern "C" __attribute__((section(".CRT$XLY"), used))
const PIMAGE_TLS_CALLBACK kTellumorphThreadAttach = OnThreadAttach;

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  gThreadStarted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  { SCOPED_TRACE("first use of the per-thread state"); }
  // Bounded: should a later GoogleTest start no thread here, the tests still run.
  WaitForSingleObject(gThreadStarted, 60000);
  return RUN_ALL_TESTS();
}
