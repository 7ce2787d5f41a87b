// The parameter dialog's procedures: the dialog "PARAM", the Help and About boxes, the bitmap load
// and the end-of-build restore.
#pragma once
#include <windows.h>

#include <cstdint>

// The switchboard of the parameter dialog made from the template "PARAM".
INT_PTR CALLBACK ParamDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The Help and About boxes: they close on WM_CLOSE only.
INT_PTR CALLBACK HelpDialogProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);

// The two callers of the bitmap load; they differ in what follows a success.
enum LoadEnding { kChooserEnding, kInitialisationEnding };

// Loads the base directory + `bitmapName` into the grid for `dialog`. On success the name becomes
// the stored bitmap name and the caller's ending runs (counts, name field, "Create" enabled); on
// failure the stored name is emptied and the load's own failure handling runs, with its message
// box. A failed name never reaches the stored one, so a settings writer running meanwhile never
// stores it.
void LoadBitmapForDialog(HWND dialog, LoadEnding ending, const char* bitmapName);

// The dialog's empty state: plane, no bitmap, no names, "Create" disabled, Tessellate box from the
// flag.
void ResetParamDialog(HWND dialog);

// Sets the count field (1008) for `type`, the Tessellate flag and the grid; the zero count text for
// an empty grid.
void ShowMeshEstimate(HWND dialog, int32_t type);

// The end-of-build restore: enables 1002, 1001, 1005, 1000 in this order, puts the caption back and
// sets `cursor`; the wait cursor's answer to WM_SETCURSOR ends with it.
void RestoreDialogAfterBuild(HWND dialog, HCURSOR cursor);

// What a build tells its dialog as it ends.
struct BuildOutcome {
  HCURSOR savedCursor;  // the cursor Create saved
  int32_t created;      // 0 when the host gave no polyhedron or no vertex array
  int32_t type;
  int32_t width;
  int32_t rows;
  const char* bitmapName;  // the bitmap the build was started over
};

// Sent by a builder thread to its dialog: wParam the dialog generation the build belongs to, lParam
// the build's BuildOutcome. The dialog thread runs the whole restore as one message, so a click on
// the just-enabled "Create" is served before or after it, never between its steps; a dialog of
// another generation (a newer dialog that reuses the window handle) ignores it. A build that
// created nothing then says so in a message box owned by the dialog.
constexpr UINT kRestoreAfterBuildMessage = WM_APP + 1;
