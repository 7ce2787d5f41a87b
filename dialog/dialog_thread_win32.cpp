// The dialog thread: one per activation, holding a reference on the module while it runs.
#include <windows.h>

#include "api/tsxapi.h"
#include "dialog/dialog_thread.h"
#include "dialog/extension_state.h"
#include "dialog/module_reference.h"
#include "dialog/param_dialog.h"
#include "dialog/settings.h"

namespace {

// Waits for `handle` while serving messages that other threads send to this one: the dialog, owned
// by the host's main view, may need this thread while it is being created or closed.
void WaitServingSentMessages(HANDLE handle) {
  for (;;) {
    DWORD woken = MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_SENDMESSAGE);
    if (woken != WAIT_OBJECT_0 + 1) return;  // signalled, or the wait itself failed
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

// Waits for the dialog thread to end and releases its handles. Only called once its dialog is
// destroyed (or was never made), when the thread is leaving its loop.
void ReleaseDialogThread() {
  if (gState.dialogThread) {
    WaitServingSentMessages(gState.dialogThread);
    CloseHandle(gState.dialogThread);
    gState.dialogThread = nullptr;
  }
  if (gState.dialogCreated) {
    CloseHandle(gState.dialogCreated);
    gState.dialogCreated = nullptr;
  }
  InterlockedExchange(&gState.dialogPhase, kDialogNone);
}

// The dialog thread's work: create, show, and serve the dialog until it is destroyed.
void RunDialog() {
  HWND mainView = static_cast<HWND>(tsxGetMainViewHwnd());
  HWND dialog = CreateDialogParamA(gState.instance, "PARAM", mainView, ParamDialogProc, 0);
  if (dialog) gState.dialog = dialog;
  bool open = dialog && IsWindow(dialog);
  InterlockedExchange(&gState.dialogPhase, open ? kDialogOpen : kDialogClosed);
  SetEvent(gState.dialogCreated);
  if (!open) return;
  ShowWindow(dialog, SW_SHOW);
  UpdateWindow(dialog);
  // No dialog-message processing: Tab, Enter and Escape do nothing special. WM_DESTROY ends the
  // loop.
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Started with a reference on the module, which it gives back as its very last step.
DWORD WINAPI DialogThread(LPVOID) {
  RunDialog();
  ExitThreadReleasingModule(0);
}

}  // namespace

void OpenOrRaiseDialog() {
  if (gState.dialogThread) {
    LONG phase = gState.dialogPhase;
    if (phase == kDialogCreating || phase == kDialogOpen) {
      if (phase == kDialogOpen) {
        SetWindowPos(gState.dialog, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
      }
      return;
    }
    ReleaseDialogThread();
  }

  gState.dialogCreated = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  InterlockedExchange(&gState.dialogPhase, kDialogCreating);
  HMODULE reference = ReferenceOwnModule();
  gState.dialogThread = CreateThread(nullptr, 0, DialogThread, nullptr, 0, nullptr);
  if (!gState.dialogThread) {
    FreeLibrary(reference);
    ReleaseDialogThread();
  }
}

void CloseDialogAtDeactivation() {
  // A dialog still being created is closed once it exists, not left open with the extension
  // inactive.
  if (gState.dialogThread && gState.dialogCreated) WaitServingSentMessages(gState.dialogCreated);
  // The writer reads the live dialog's type and placement, so it runs before the close.
  WriteSettingsFile();
  if (gState.dialogPhase == kDialogOpen) SendMessageA(gState.dialog, WM_CLOSE, 0, 0);
  ReleaseDialogThread();
}
