// Threads that run the extension's code hold a reference on its module, so that a host unloading
// the extension meanwhile does not unmap code that a dialog or a build still runs.
#pragma once
#include <windows.h>

// Takes one more reference on the extension's module; give it back with FreeLibrary, or with
// ExitThreadReleasingModule from the thread that was started with it.
inline HMODULE ReferenceOwnModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCSTR>(&ReferenceOwnModule), &module);
  return module;
}

// Ends the calling thread and gives back the reference it was started with; the module may be
// unloaded only once no code of it runs on this thread any more.
[[noreturn]] inline void ExitThreadReleasingModule(DWORD code) {
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&ExitThreadReleasingModule), &module);
  FreeLibraryAndExitThread(module, code);
}
