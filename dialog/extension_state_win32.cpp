// The one ExtensionState of the loaded extension, zero at load, and the locked stores of the fields
// the settings writer reads.
#include "dialog/extension_state.h"

#include <cstring>

ExtensionState gState;

namespace {

void CopyName(char* field, const char* text) {
  const size_t length = strnlen(text, kNameChars);
  memcpy(field, text, length);
  field[length] = '\0';
}

}  // namespace

void StoreTessellate(int32_t tessellate) {
  AcquireSRWLockExclusive(&gState.settingsLock);
  gState.tessellate = tessellate;
  ReleaseSRWLockExclusive(&gState.settingsLock);
}

void StoreBaseDirectory(const char* directory) {
  AcquireSRWLockExclusive(&gState.settingsLock);
  CopyName(gState.baseDirectory, directory);
  ReleaseSRWLockExclusive(&gState.settingsLock);
}

void StoreBitmapName(const char* name) {
  AcquireSRWLockExclusive(&gState.settingsLock);
  CopyName(gState.bitmapName, name);
  ReleaseSRWLockExclusive(&gState.settingsLock);
}

void CopyBaseDirectory(char* directory) {
  AcquireSRWLockShared(&gState.settingsLock);
  memcpy(directory, gState.baseDirectory, sizeof gState.baseDirectory);
  ReleaseSRWLockShared(&gState.settingsLock);
}
