// The settings file "kovrel" in the temporary directory: the writer at deactivation and the
// restore while the dialog initialises; the format itself is settings_format's.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "dialog/extension_state.h"
#include "dialog/param_dialog.h"
#include "dialog/resource.h"
#include "dialog/settings.h"
#include "dialog/settings_format.h"
#include "dialog/window_placement.h"

namespace {

// The writer waits for the dialog thread's answer however long it is busy: the close that follows
// blocks the same way, and giving up would write some other dialog's type and position.
constexpr UINT kNoTimeout = INFINITE;

bool BuildSettingsPath(char* path, size_t size) {
  char temp[kNameChars + 1] = "";
  GetTempPathA(kNameChars, temp);
  return SettingsPath(path, size, temp);
}

// Shows the dialog with its normal position's top-left at (x, y) as GetWindowPlacement gave it: in
// workspace coordinates, which SetWindowPlacement takes back as they are. (SetWindowPos reads
// screen coordinates: with a work area that does not start at 0,0 every activation would move the
// dialog by the work area's offset.)
void PlaceDialogAt(HWND dialog, int32_t x, int32_t y) {
  WINDOWPLACEMENT placement;
  memset(&placement, 0, sizeof placement);
  placement.length = sizeof placement;
  if (!GetWindowPlacement(dialog, &placement)) return;
  RECT& normal = placement.rcNormalPosition;
  const NormalRect moved =
      NormalRectAt(NormalRect{normal.left, normal.top, normal.right, normal.bottom}, x, y);
  normal = RECT{moved.left, moved.top, moved.right, moved.bottom};
  placement.flags = 0;
  placement.showCmd = SW_SHOWNORMAL;
  SetWindowPlacement(dialog, &placement);
}

}  // namespace

void WriteSettingsFile() {
  char path[kTextBufferBytes];
  if (!BuildSettingsPath(path, sizeof path)) return;
  FILE* file = fopen(path, "w");
  if (!file) return;

  // The user may close the dialog while this runs: a query of a window that is gone fails, and by
  // then the dialog's destruction has kept its type and position, which are written instead. A
  // busy dialog thread is waited for, so the lines always describe the dialog being closed.
  SettingsRecord record;
  bool live = false;
  HWND dialog = gState.dialog;
  if (gState.dialogPhase == kDialogOpen) {
    HWND combo = GetDlgItem(dialog, IDC_TYPE_COMBO);
    DWORD_PTR selection = 0;
    WINDOWPLACEMENT placement;
    memset(&placement, 0, sizeof placement);
    placement.length = sizeof placement;
    if (combo &&
        SendMessageTimeoutA(combo, CB_GETCURSEL, 0, 0, SMTO_NORMAL, kNoTimeout, &selection) &&
        GetWindowPlacement(dialog, &placement)) {
      record.primitiveType = int32_t(selection);
      record.windowX = placement.rcNormalPosition.left;
      record.windowY = placement.rcNormalPosition.top;
      live = true;
    }
  }
  if (!live) {
    record.primitiveType = gState.lastType;
    record.windowX = gState.lastX;
    record.windowY = gState.lastY;
  }
  // The dialog thread stores these under the lock; copied under it, they are one consistent state,
  // and the shortened directory goes back to memory as the file has it.
  char directory[sizeof gState.baseDirectory];
  char name[sizeof gState.bitmapName];
  AcquireSRWLockExclusive(&gState.settingsLock);
  DropTrailingBackslash(gState.baseDirectory);
  record.tessellate = gState.tessellate;
  memcpy(directory, gState.baseDirectory, sizeof directory);
  memcpy(name, gState.bitmapName, sizeof name);
  ReleaseSRWLockExclusive(&gState.settingsLock);
  record.baseDirectory = directory;
  record.bitmapName = name;
  WriteSettings(file, record);
  fclose(file);
}

void RestoreSettingsIntoDialog(HWND dialog) {
  // The text buffer holds the path while the file is opened, as it later holds the messages.
  if (!BuildSettingsPath(gState.text, sizeof gState.text)) {
    ResetParamDialog(dialog);
    return;
  }
  FILE* file = fopen(gState.text, "r");
  if (!file) {
    ResetParamDialog(dialog);
    return;
  }
  RestoredSettings restored;
  const int accepted = RestoreSettings(file, &restored);
  // What was accepted before a refused line stays: the type until the reset puts plane back, the
  // Tessellate state for good.
  if (accepted >= 1) {
    gState.restoredType = restored.primitiveType;
    SendMessageA(GetDlgItem(dialog, IDC_TYPE_COMBO), CB_SETCURSEL, WPARAM(restored.primitiveType),
                 0);
  }
  if (accepted >= 2) {
    CheckDlgButton(dialog, IDC_TESSELLATE, restored.tessellate ? BST_CHECKED : BST_UNCHECKED);
    StoreTessellate(restored.tessellate);
  }
  if (accepted < kSettingsLines) {
    ResetParamDialog(dialog);
    fclose(file);
    return;
  }
  StoreBaseDirectory(restored.baseDirectory);
  gState.restoredX = restored.windowX;
  gState.restoredY = restored.windowY;
  PlaceDialogAt(dialog, gState.restoredX, gState.restoredY);
  LoadBitmapForDialog(dialog, kInitialisationEnding, restored.bitmapName);
  fclose(file);
}
