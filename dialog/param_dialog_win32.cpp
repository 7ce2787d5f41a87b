// The parameter dialog: a switchboard over the messages and commands of the dialog "PARAM", the
// bitmap chooser, the two endings of the bitmap load, the Create command and the Help and About
// boxes.
#include <windows.h>
// after windows.h, which it needs
#include <commdlg.h>
// <windows.h> maps LoadBitmap to its own resource call; here it names the reader's.
#undef LoadBitmap

#include <cstddef>
#include <cstring>

#include "api/primitive.h"
#include "api/tsxapi.h"
#include "bitmap/bmp_reader.h"
#include "bitmap/mesh_estimate.h"
#include "dialog/build_message.h"
#include "dialog/build_threads.h"
#include "dialog/chooser_path.h"
#include "dialog/extension_state.h"
#include "dialog/param_dialog.h"
#include "dialog/preview.h"
#include "dialog/resource.h"
#include "dialog/settings.h"

namespace {

constexpr char kMessageCaption[] = TELLUMORPH_MESSAGE_CAPTION;
constexpr char kCaption[] = TELLUMORPH_CAPTION;
constexpr char kBuildingCaption[] = TELLUMORPH_BUILDING_CAPTION;
constexpr char kChooserTitle[] = "Open The Bitmap To Be Used To Create The Mesh . . . ";
constexpr char kChooserFilter[] = "Bitmaps (*.BMP)\0*.bmp\0";  // the literal adds the final NUL
constexpr UINT kMessageStyle = MB_SYSTEMMODAL | MB_ICONERROR | MB_OK;
constexpr WORD kSelectionChange = 1;  // CBN_SELCHANGE; no other control of the dialog sends it

// The record as the chooser's first version knew it, without the later extension fields.
constexpr DWORD kChooserRecordBytes = 76;
static_assert(offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR) == kChooserRecordBytes);
// OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NOLONGNAMES
constexpr DWORD kChooserFlags = 0x41800;
static_assert((OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NOLONGNAMES) == kChooserFlags);

void EnableControl(HWND dialog, int id, BOOL enable) {
  EnableWindow(GetDlgItem(dialog, id), enable);
}

// What a build locks and its end unlocks, always in this order: "Create", "Load Bitmap",
// "Tessellate", the type box.
void EnableBuildControls(HWND dialog, BOOL enable) {
  EnableControl(dialog, IDC_CREATE, enable);
  EnableControl(dialog, IDC_LOAD_BITMAP, enable);
  EnableControl(dialog, IDC_TESSELLATE, enable);
  EnableControl(dialog, IDC_TYPE_COMBO, enable);
}

int32_t SelectedType(HWND dialog) {
  return int32_t(SendMessageA(GetDlgItem(dialog, IDC_TYPE_COMBO), CB_GETCURSEL, 0, 0));
}

void ShowZeroCounts(HWND dialog) {
  char text[64];
  FormatCountText(text, sizeof text, 0, 0, 0, 0);
  SetDlgItemTextA(dialog, IDC_COUNT_TEXT, text);
}

// The load's own failure handling, the same for both callers: empty grid and no stored name (also
// for a deactivation while the message is up), blank preview, the message, then the dialog back in
// its "no bitmap" state.
void FailLoad(HWND dialog, LoadStatus status, const char* directory, const char* bitmapName) {
  gState.grid.width = 0;
  gState.grid.rows = 0;
  InvalidateRect(dialog, nullptr, FALSE);
  FormatLoadFailure(gState.text, sizeof gState.text, status, directory, bitmapName);
  StoreBitmapName("");
  MessageBoxA(dialog, gState.text, kMessageCaption, kMessageStyle);
  SetDlgItemTextA(dialog, IDC_BITMAP_NAME, gState.bitmapName);
  ShowZeroCounts(dialog);
  EnableControl(dialog, IDC_LOAD_BITMAP, TRUE);
  EnableControl(dialog, IDC_CREATE, FALSE);
}

BOOL OnInitDialog(HWND dialog) {
  InterlockedExchange(&gState.liveGeneration, InterlockedIncrement(&gState.dialogGeneration));
  gState.waitCursor = 0;  // an older dialog's build never restores this one
  HWND combo = GetDlgItem(dialog, IDC_TYPE_COMBO);
  for (int32_t type = 0; type < kPrimitiveTypeCount; ++type) {
    SendMessageA(combo, CB_ADDSTRING, 0, LPARAM(PrimitiveName(type)));
  }
  gState.grid.width = 0;
  gState.grid.rows = 0;
  RestoreSettingsIntoDialog(dialog);
  return TRUE;
}

void OnTypeChange(HWND dialog) {
  gState.primitiveType = SelectedType(dialog);
  ShowMeshEstimate(dialog, gState.primitiveType);
}

void OnCreate(HWND dialog) {
  EnableBuildControls(dialog, FALSE);
  SetWindowTextA(dialog, kBuildingCaption);
  gState.waitCursor = 1;
  gState.savedCursor = SetCursor(LoadCursorA(nullptr, (LPCSTR)IDC_WAIT));
  gState.primitiveType = SelectedType(dialog);
  if (!StartBuild(dialog, gState.primitiveType)) {
    // Nothing else would ever hand the dialog back: say so and unlock it here.
    MessageBoxA(dialog, "Error starting the build of the primitive.", kMessageCaption,
                kMessageStyle);
    RestoreDialogAfterBuild(dialog, gState.savedCursor);
  }
}

// The chooser works on buffers of its own, starting from the stored name: a name reaches the state
// only once it has loaded, and a cancelled or failed chooser leaves the state as it was.
void OnLoadBitmap(HWND dialog) {
  char fileTitle[kNameChars] = "";
  char path[sizeof gState.bitmapName];
  memcpy(path, gState.bitmapName, sizeof path);
  char initialDirectory[sizeof gState.baseDirectory];
  CopyBaseDirectory(initialDirectory);

  OPENFILENAMEA chooser;
  memset(&chooser, 0, sizeof chooser);
  chooser.lStructSize = kChooserRecordBytes;
  chooser.hwndOwner = dialog;
  chooser.lpstrFilter = kChooserFilter;
  chooser.nFilterIndex = 1;
  chooser.lpstrFile = path;
  chooser.nMaxFile = kNameChars;
  chooser.lpstrFileTitle = fileTitle;
  chooser.nMaxFileTitle = kNameChars;
  chooser.lpstrInitialDir = initialDirectory;
  chooser.lpstrTitle = kChooserTitle;
  chooser.Flags = kChooserFlags;
  if (GetOpenFileNameA(&chooser)) {
    // The directory is kept even if the load fails: the next chooser opens there.
    char directory[sizeof gState.baseDirectory];
    ChosenDirectory(directory, sizeof directory, path, chooser.nFileOffset);
    StoreBaseDirectory(directory);
    fileTitle[kNameChars - 1] = '\0';
    LoadBitmapForDialog(dialog, kChooserEnding, fileTitle);
    return;
  }
  gState.primitiveType = SelectedType(dialog);
  ShowMeshEstimate(dialog, gState.primitiveType);
  EnableControl(dialog, IDC_CREATE, IsEmpty(gState.grid) ? FALSE : TRUE);
  SetDlgItemTextA(dialog, IDC_BITMAP_NAME, gState.bitmapName);
}

void OnTessellate(HWND dialog) {
  StoreTessellate(gState.tessellate == 1 ? 0 : 1);
  CheckDlgButton(dialog, IDC_TESSELLATE, gState.tessellate ? BST_CHECKED : BST_UNCHECKED);
  gState.primitiveType = SelectedType(dialog);
  ShowMeshEstimate(dialog, gState.primitiveType);
}

void OnHelp(HWND dialog) { DialogBoxParamA(gState.instance, "HELP", dialog, HelpDialogProc, 0); }

void OnAbout(HWND dialog) { DialogBoxParamA(gState.instance, "ABOUT", dialog, AboutDialogProc, 0); }

// Tested in this order: the buttons act on a click only, the check box on any code but 1.
void OnCommand(HWND dialog, WPARAM wParam) {
  if (HIWORD(wParam) == kSelectionChange) {
    OnTypeChange(dialog);
  } else if (wParam == IDC_CREATE) {
    OnCreate(dialog);
  } else if (wParam == IDC_LOAD_BITMAP) {
    OnLoadBitmap(dialog);
  } else if (wParam == IDC_HELP_BUTTON) {
    OnHelp(dialog);
  } else if (wParam == IDC_ABOUT_BUTTON) {
    OnAbout(dialog);
  } else if (LOWORD(wParam) == IDC_TESSELLATE) {
    OnTessellate(dialog);
  }
}

void OnClose(HWND dialog) {
  tsxForceLeftClick(gState.hostExtensionId);
  DestroyWindow(dialog);
}

// The dialog is going: keep what the settings writer needs without it, let running builds know,
// and end the dialog thread's loop.
void OnDestroy(HWND dialog) {
  gState.lastType = SelectedType(dialog);
  WINDOWPLACEMENT placement;
  memset(&placement, 0, sizeof placement);
  placement.length = sizeof placement;
  if (GetWindowPlacement(dialog, &placement)) {
    gState.lastX = placement.rcNormalPosition.left;
    gState.lastY = placement.rcNormalPosition.top;
  }
  InterlockedExchange(&gState.liveGeneration, 0);
  InterlockedExchange(&gState.dialogPhase, kDialogClosed);
  PostQuitMessage(0);
}

// Painting between BeginPaint and EndPaint: the background is erased before the picture is drawn,
// never after it, and the update region ends validated.
void OnPaint(HWND dialog) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(dialog, &paint);
  if (dc) PaintPreview(dc);
  EndPaint(dialog, &paint);
}

// The class's arrow would replace the wait cursor at the first mouse move: while a build runs, the
// dialog (and every control in it, whose WM_SETCURSOR comes here first) answers with the wait
// cursor.
INT_PTR OnSetCursor(HWND dialog) {
  if (!gState.waitCursor) return FALSE;
  SetCursor(LoadCursorA(nullptr, (LPCSTR)IDC_WAIT));
  SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
  return TRUE;
}

// The restore, then for a build that the host could not create (no polyhedron, no vertex array:
// a 32-bit host out of memory) a message naming the bitmap and its size instead of silence.
void OnBuildEnded(HWND dialog, const BuildOutcome& outcome) {
  RestoreDialogAfterBuild(dialog, outcome.savedCursor);
  if (outcome.created) return;
  FormatCreateFailure(gState.text, sizeof gState.text, outcome.type, outcome.bitmapName,
                      outcome.width, outcome.rows);
  MessageBoxA(dialog, gState.text, kMessageCaption, kMessageStyle);
}

INT_PTR CloseOnlyBoxProc(HWND box, UINT message) {
  if (message == WM_CLOSE) {
    EndDialog(box, 1);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void LoadBitmapForDialog(HWND dialog, LoadEnding ending, const char* bitmapName) {
  char directory[sizeof gState.baseDirectory];
  CopyBaseDirectory(directory);
  LoadStatus status = LoadBitmap(&gState.grid, directory, bitmapName, KeepOrFreePixelBlock);
  if (status != LoadStatus::kOk) {
    FailLoad(dialog, status, directory, bitmapName);
    return;
  }
  StoreBitmapName(bitmapName);
  int32_t type = gState.restoredType;
  if (ending == kChooserEnding) {
    // During the initialisation the first paint shows the picture anyway.
    InvalidateRect(dialog, nullptr, FALSE);
    type = SelectedType(dialog);
  }
  gState.primitiveType = type;
  ShowMeshEstimate(dialog, type);
  SetDlgItemTextA(dialog, IDC_BITMAP_NAME, gState.bitmapName);
  EnableControl(dialog, IDC_CREATE, TRUE);
}

void ResetParamDialog(HWND dialog) {
  gState.grid.width = 0;
  gState.grid.rows = 0;
  StoreBaseDirectory("");
  StoreBitmapName("");
  ShowZeroCounts(dialog);
  SetDlgItemTextA(dialog, IDC_BITMAP_NAME, gState.bitmapName);
  SendMessageA(GetDlgItem(dialog, IDC_TYPE_COMBO), CB_SETCURSEL, 0, 0);
  EnableControl(dialog, IDC_CREATE, FALSE);
  // The flag outlives the dialog; a new dialog's box starts unticked. Make them agree.
  CheckDlgButton(dialog, IDC_TESSELLATE, gState.tessellate ? BST_CHECKED : BST_UNCHECKED);
}

void ShowMeshEstimate(HWND dialog, int32_t type) {
  char text[64];
  FormatCountText(text, sizeof text, type, gState.tessellate, gState.grid.width, gState.grid.rows);
  SetDlgItemTextA(dialog, IDC_COUNT_TEXT, text);
}

void RestoreDialogAfterBuild(HWND dialog, HCURSOR cursor) {
  EnableBuildControls(dialog, TRUE);
  SetWindowTextA(dialog, kCaption);
  gState.waitCursor = 0;
  SetCursor(cursor);
}

INT_PTR CALLBACK ParamDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog(dialog);
    case WM_COMMAND:
      OnCommand(dialog, wParam);
      return TRUE;
    case WM_PAINT:
      OnPaint(dialog);
      return FALSE;
    case WM_PRINTCLIENT:
      PaintPreview(reinterpret_cast<HDC>(wParam));
      return TRUE;
    case WM_CLOSE:
      OnClose(dialog);
      return TRUE;
    case WM_DESTROY:
      OnDestroy(dialog);
      return FALSE;
    case WM_SETCURSOR:
      return OnSetCursor(dialog);
    case kRestoreAfterBuildMessage:
      if (LONG(wParam) == gState.liveGeneration) {
        OnBuildEnded(dialog, *reinterpret_cast<const BuildOutcome*>(lParam));
      }
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK HelpDialogProc(HWND box, UINT message, WPARAM, LPARAM) {
  return CloseOnlyBoxProc(box, message);
}

INT_PTR CALLBACK AboutDialogProc(HWND box, UINT message, WPARAM, LPARAM) {
  return CloseOnlyBoxProc(box, message);
}
