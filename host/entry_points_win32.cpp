// The four exports the host calls and the registration record.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "dialog/dialog_thread.h"
#include "dialog/extension_state.h"

namespace {

// Copied whole to the host. The last four bytes are the ids of the button bitmap (129) and of the
// version string (1), little-endian.
struct RegistrationRecord {
  char name[32];
  char author[32];
  uint8_t reserved[32];
  uint8_t resources[4];
};
static_assert(sizeof(RegistrationRecord) == 100, "the host copies exactly 100 bytes");

// An author of more than 31 characters does not compile.
const RegistrationRecord kRegistration = {
    "Tellumorph", TELLUMORPH_AUTHOR, {}, {0x81, 0x00, 0x01, 0x00}};

}  // namespace

extern "C" int32_t __cdecl tsxGetData(void* record, int32_t hostExtensionId) {
  memcpy(record, &kRegistration, sizeof kRegistration);
  gState.hostExtensionId = hostExtensionId;
  return 0;
}

extern "C" int32_t __cdecl tsxOnLeftClick(void) {
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&tsxOnLeftClick), &module);
  gState.instance = module;
  OpenOrRaiseDialog();
  gState.active = 1;
  return 1;
}

extern "C" void __cdecl tsxOnRightClick(void) {}

extern "C" void __cdecl tsxDeactivate(void) {
  if (!gState.active) return;
  gState.active = 0;
  CloseDialogAtDeactivation();
}
