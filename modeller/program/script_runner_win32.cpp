// The script player of modeller.exe: plays user actions against the extension's real dialog from a
// thread of its own, so the main window keeps pumping. It owns no window, so its waits need not
// pump; everything the main window must do is posted or sent to it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dialog/resource.h"
#include "modeller/program/program_win32.h"
#include "modeller/program/screenshot_bmp.h"
#include "modeller/tsxapi_probe.h"

namespace modeller_program {

namespace {

using viewer::Action;
using viewer::Step;

constexpr DWORD kStepTimeoutMs = 30000;
constexpr DWORD kPollMs = 20;
// How long a load must show its result without an error box before it counts as done: the box of
// a failed load appears within the same command, well inside this.
constexpr DWORD kLoadSettleMs = 400;

// Controls of the extension's dialog.
constexpr int kTypeCombo = IDC_TYPE_COMBO;
constexpr int kLoadButton = IDC_LOAD_BITMAP;
constexpr int kCreateButton = IDC_CREATE;
constexpr int kNameField = IDC_BITMAP_NAME;
constexpr int kTessellateBox = IDC_TESSELLATE;
// The open-file dialog's file name field: the old-style edit, or the Explorer-style combo.
constexpr int kChooserEdit = 0x480;
constexpr int kChooserCombo = 0x47c;
constexpr int kMessageText = 0xFFFF;
constexpr char kMessageCaption[] = TELLUMORPH_MESSAGE_CAPTION;

class Deadline {
 public:
  Deadline() : start_(GetTickCount()) {}
  bool Passed() const { return GetTickCount() - start_ > kStepTimeoutMs; }

 private:
  DWORD start_;
};

BOOL CALLBACK CollectOwnWindow(HWND window, LPARAM list) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId())
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// Top-level windows of this process only: other programs on the display are not ours to drive.
std::vector<HWND> OwnTopLevelWindows() {
  std::vector<HWND> windows;
  EnumWindows(CollectOwnWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// The window's text; a window of another thread is asked with a timeout, so a stuck thread cannot
// stall the player.
std::string TextOf(HWND window) {
  char text[1024] = {};
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                           SMTO_ABORTIFHUNG, 2000, &result))
    return {};
  return text;
}

bool IsVisibleDialog(HWND window) { return IsWindowVisible(window) && ClassOf(window) == "#32770"; }

HWND FindParamDialog() {
  for (HWND window : OwnTopLevelWindows())
    if (IsVisibleDialog(window) && GetDlgItem(window, kCreateButton) &&
        GetDlgItem(window, kTypeCombo))
      return window;
  return nullptr;
}

HWND FindMessageBox() {
  for (HWND window : OwnTopLevelWindows())
    if (IsVisibleDialog(window) && GetDlgItem(window, kMessageText) &&
        TextOf(window) == kMessageCaption)
      return window;
  return nullptr;
}

HWND FindChooser() {
  for (HWND window : OwnTopLevelWindows())
    if (IsVisibleDialog(window) &&
        (GetDlgItem(window, kChooserEdit) || GetDlgItem(window, kChooserCombo)))
      return window;
  return nullptr;
}

HWND FindPopupOwnedBy(HWND owner) {
  for (HWND window : OwnTopLevelWindows())
    if (IsVisibleDialog(window) && GetWindow(window, GW_OWNER) == owner) return window;
  return nullptr;
}

// Presses OK (or the only button) of a message box and waits until it is gone.
void DismissBox(HWND box) {
  HWND ok = GetDlgItem(box, IDOK);
  if (ok != nullptr)
    PostMessageA(ok, BM_CLICK, 0, 0);
  else
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  const Deadline deadline;
  while (IsWindow(box) && !deadline.Passed()) Sleep(kPollMs);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The window's pixels as on screen (0x00RRGGBB, rows top down), frame and caption included.
// Read from the window's own device context, so windows in front of it do not matter.
bool CaptureWindow(HWND window, std::vector<uint32_t>& pixels, int& width, int& height) {
  // Paint everything afresh and let the window's own thread finish it: a redraw asked for from
  // this thread is done by that thread's loop, the children after the parent.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 2000) {
    Sleep(kPollMs);
    bool pending = GetUpdateRect(window, nullptr, FALSE) != 0;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr && !pending;
         child = GetWindow(child, GW_HWNDNEXT))
      pending = GetUpdateRect(child, nullptr, FALSE) != 0;
    if (!pending && GetTickCount() - start >= 200) break;
  }
  RECT rect;
  if (!GetWindowRect(window, &rect)) return false;
  width = rect.right - rect.left;
  height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) return false;
  HDC source = GetWindowDC(window);
  HDC memory = CreateCompatibleDC(source);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const bool copied = BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY) != 0;
  GdiFlush();
  pixels.assign(static_cast<const uint32_t*>(bits),
                static_cast<const uint32_t*>(bits) + size_t(width) * height);
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(window, source);
  DeleteObject(bitmap);
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return copied;
}

class Player {
 public:
  explicit Player(ScriptRun run) : run_(std::move(run)) {}

  int Play() {
    for (const Step& step : run_.steps) {
      const std::string problem = Perform(step);
      if (!problem.empty()) {
        std::printf("step %d (%s): %s\n", step.number, step.text.c_str(), problem.c_str());
        std::fflush(stdout);
        return 1;
      }
      std::printf("step %d (%s): ok%s\n", step.number, step.text.c_str(), note_.c_str());
      std::fflush(stdout);
    }
    return 0;
  }

 private:
  // SendMessage with the step's timeout: a window whose thread is stuck fails the step instead of
  // hanging the run. Returns the message's result, 0 after a timeout.
  LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, kStepTimeoutMs,
                             &result)) {
      if (GetLastError() == ERROR_TIMEOUT || GetLastError() == 0) stalled_ = true;
      return 0;
    }
    return LRESULT(result);
  }

  std::string Perform(const Step& step) {
    const std::string problem = PerformAction(step);
    if (stalled_) return "a window did not answer within 30 s";
    return problem;
  }

  std::string PerformAction(const Step& step) {
    note_.clear();
    switch (step.action) {
      case Action::kActivate:
        return Activate();
      case Action::kDeactivate:
        return Deactivate();
      case Action::kSelect:
        return Select(step.value);
      case Action::kTessellate:
        return Tessellate(step.value);
      case Action::kLoad:
        return Load(viewer::ResolvePath(run_.scriptDirectory, step.argument));
      case Action::kCreate:
        return Create();
      case Action::kWait:
        return Wait();
      case Action::kScreenshot:
        return Screenshot(step.argument);
      case Action::kExport:
        return Export(viewer::ResolvePath(run_.outDirectory, step.argument));
      case Action::kSleep:
        Sleep(DWORD(step.value));
        return {};
      case Action::kAwait:
        return Await(viewer::ResolvePath(run_.outDirectory, step.argument));
      case Action::kClose:
        return Close();
      case Action::kExpect:
        return Expect(step);
      case Action::kNewScene:
        return NewScene();
    }
    return "unknown action";
  }

  // The tool state as the main window sees it once it has handled every message posted so far.
  bool ToolActive() {
    auto* query = new StateQuery;
    query->answered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    PostMessageA(run_.mainWindow, kStateQueryMessage, 0, reinterpret_cast<LPARAM>(query));
    if (WaitForSingleObject(query->answered, kStepTimeoutMs) != WAIT_OBJECT_0) {
      // The main window is stuck: the query is left to it, since it may still answer; the run ends.
      stalled_ = true;
      return false;
    }
    CloseHandle(query->answered);
    const bool active = query->active;
    delete query;
    return active;
  }

  // The dialog of the current activation, looked up again if it is not known yet.
  HWND Dialog() {
    if (dialog_ == nullptr || !IsWindow(dialog_)) dialog_ = FindParamDialog();
    return dialog_;
  }

  std::string NeedDialog(HWND& dialog) {
    dialog = Dialog();
    return dialog == nullptr ? "the Tellumorph dialog is not open" : "";
  }

  std::string NeedEnabled(HWND dialog, int id, const char* what, HWND& control) {
    control = GetDlgItem(dialog, id);
    if (control == nullptr) return std::string("the dialog has no ") + what;
    if (!IsWindowEnabled(control)) return std::string(what) + " is disabled";
    return {};
  }

  std::string Activate() {
    if (ToolActive()) return "the tool is already active";
    if (HWND old = FindParamDialog())
      return "a Tellumorph dialog is still open (" + TextOf(old) + ")";
    dialog_ = nullptr;
    Send(run_.toolButton, BM_CLICK, 0, 0);
    const Deadline deadline;
    DWORD settledSince = 0;
    while (!deadline.Passed()) {
      // A stored bitmap that no longer loads shows its error while the dialog opens (the dialog
      // is already visible then): a user reads it and presses OK, and so does the player, keeping
      // the text as a note. The dialog counts as open once no such box has come for a while.
      if (HWND box = FindMessageBox()) {
        note_ += " (dismissed: " + TextOf(GetDlgItem(box, kMessageText)) + ")";
        DismissBox(box);
        settledSince = 0;
        continue;
      }
      if (HWND dialog = FindParamDialog()) {
        dialog_ = dialog;
        if (settledSince == 0) settledSince = GetTickCount();
        if (GetTickCount() - settledSince >= kLoadSettleMs) return {};
      }
      Sleep(kPollMs);
    }
    return "the Tellumorph dialog did not open within 30 s";
  }

  std::string Deactivate() {
    if (!ToolActive()) return "the tool is not active";
    Send(run_.toolButton, BM_CLICK, 0, 0);
    return {};
  }

  std::string Select(int type) {
    HWND dialog, combo;
    std::string problem = NeedDialog(dialog);
    if (problem.empty()) problem = NeedEnabled(dialog, kTypeCombo, "the type box", combo);
    if (!problem.empty()) return problem;
    Send(combo, CB_SETCURSEL, WPARAM(type), 0);
    Send(dialog, WM_COMMAND, MAKEWPARAM(kTypeCombo, CBN_SELCHANGE),
         reinterpret_cast<LPARAM>(combo));
    const LRESULT now = Send(combo, CB_GETCURSEL, 0, 0);
    if (now != type) return "the type box shows item " + std::to_string(now);
    return {};
  }

  std::string Tessellate(int wanted) {
    HWND dialog, box;
    std::string problem = NeedDialog(dialog);
    if (problem.empty()) problem = NeedEnabled(dialog, kTessellateBox, "Tessellate", box);
    if (!problem.empty()) return problem;
    const bool before = Send(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (wanted >= 0 && before == (wanted == 1)) return {};
    Send(box, BM_CLICK, 0, 0);
    const bool after = Send(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (after == before) return "the Tessellate box did not change";
    note_ = after ? " (ticked)" : " (cleared)";
    return {};
  }

  std::string Load(const std::string& path) {
    HWND dialog, button;
    std::string problem = NeedDialog(dialog);
    if (problem.empty()) problem = NeedEnabled(dialog, kLoadButton, "Load Bitmap", button);
    if (!problem.empty()) return problem;
    // Posted: the click runs the open-file dialog's modal loop on the dialog's thread.
    PostMessageA(button, BM_CLICK, 0, 0);
    const Deadline deadline;
    HWND chooser = nullptr;
    while (chooser == nullptr) {
      if (deadline.Passed()) return "the open-file dialog did not appear within 30 s";
      Sleep(kPollMs);
      chooser = FindChooser();
    }
    HWND field = GetDlgItem(chooser, kChooserEdit);
    if (field == nullptr) field = GetDlgItem(chooser, kChooserCombo);
    Send(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageA(GetDlgItem(chooser, IDOK), BM_CLICK, 0, 0);

    const std::string expectedName = Lower(viewer::FileNameOf(path));
    DWORD settledSince = 0;
    while (!deadline.Passed()) {
      Sleep(kPollMs);
      if (HWND box = FindMessageBox()) {
        const std::string text = TextOf(GetDlgItem(box, kMessageText));
        DismissBox(box);
        return text;
      }
      if (IsWindow(chooser)) {
        // The chooser refuses a path itself (no such file) with a box of its own.
        if (HWND refusal = FindPopupOwnedBy(chooser)) {
          const std::string text = TextOf(GetDlgItem(refusal, kMessageText));
          DismissBox(refusal);
          PostMessageA(GetDlgItem(chooser, IDCANCEL), BM_CLICK, 0, 0);
          return "the open-file dialog refused " + path + (text.empty() ? "" : ": " + text);
        }
        continue;
      }
      const bool loaded = Lower(TextOf(GetDlgItem(dialog, kNameField))) == expectedName &&
                          IsWindowEnabled(GetDlgItem(dialog, kCreateButton));
      if (!loaded) {
        settledSince = 0;
        continue;
      }
      if (settledSince == 0) settledSince = GetTickCount();
      if (GetTickCount() - settledSince >= kLoadSettleMs) return {};
    }
    return "the bitmap did not load within 30 s";
  }

  std::string Create() {
    HWND dialog, button;
    std::string problem = NeedDialog(dialog);
    if (problem.empty()) problem = NeedEnabled(dialog, kCreateButton, "Create", button);
    if (!problem.empty()) return problem;
    sceneBeforeCreate_ = tsxProbeSceneCount();
    Send(button, BM_CLICK, 0, 0);
    return {};
  }

  std::string Wait() {
    if (sceneBeforeCreate_ < 0) return "no build was started";
    const Deadline deadline;
    while (!deadline.Passed()) {
      const bool grown = tsxProbeSceneCount() > sceneBeforeCreate_;
      // The end of a build releases the tool, which closes the dialog: gone counts as restored. The
      // restore comes just before the build's forced click, so the build has ended once the tool
      // is released too; a script's next "activate" would otherwise find it still active.
      const bool restored =
          dialog_ == nullptr || !IsWindow(dialog_) || TextOf(dialog_) == TELLUMORPH_CAPTION;
      if (grown && restored && !ToolActive()) {
        sceneBeforeCreate_ = -1;
        note_ = " (" + std::to_string(tsxProbeSceneCount()) + " objects in the scene)";
        return {};
      }
      Sleep(kPollMs);
    }
    return "the build did not end within 30 s";
  }

  std::string Screenshot(const std::string& name) {
    HWND dialog = Dialog();
    if (dialog != nullptr) {
      std::vector<uint32_t> pixels;
      int width = 0, height = 0;
      const std::string path = viewer::ResolvePath(run_.outDirectory, name + "-dialog.bmp");
      if (CaptureWindow(dialog, pixels, width, height)) {
        if (!viewer::WriteBmp24(path, pixels.data(), width, height, pixels.size()))
          return "cannot write " + path;
        note_ += " (" + path + ")";
      } else if (IsWindow(dialog)) {
        return "the dialog could not be captured";
      }
      // Otherwise it closed while it was being captured (the end of a build releases the tool,
      // which closes the dialog): there is no dialog to picture.
    }
    const std::string path = viewer::ResolvePath(run_.outDirectory, name + "-view.bmp");
    if (Send(run_.mainWindow, kViewShotMessage, 0, reinterpret_cast<LPARAM>(path.c_str())) != 1)
      return "cannot write " + path;
    note_ += " (" + path + ")";
    return {};
  }

  std::string Await(const std::string& path) {
    const Deadline deadline;
    while (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      if (deadline.Passed()) return "no " + path + " within 30 s";
      Sleep(kPollMs);
    }
    return {};
  }

  std::string Export(const std::string& path) {
    if (tsxProbeExportScene(path.c_str()) != 0) return "the scene could not be written to " + path;
    note_ = " (" + path + ")";
    return {};
  }

  std::string Close() {
    HWND dialog;
    std::string problem = NeedDialog(dialog);
    if (!problem.empty()) return problem;
    // What the close box does: the system command, which the dialog turns into WM_CLOSE.
    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    const Deadline deadline;
    while (IsWindow(dialog)) {
      if (deadline.Passed()) return "the dialog did not close within 30 s";
      Sleep(kPollMs);
    }
    return {};
  }

  std::string Expect(const Step& step) {
    if (step.argument == "scene") {
      const int32_t count = tsxProbeSceneCount();
      return count == step.value ? "" : "the scene holds " + std::to_string(count) + " objects";
    }
    const bool wanted = step.argument == "active";
    const Deadline deadline;
    while (ToolActive() != wanted) {
      if (deadline.Passed())
        return std::string("the tool is still ") + (wanted ? "inactive" : "active");
      Sleep(kPollMs);
    }
    return {};
  }

  std::string NewScene() {
    // Emptying the scene frees every polyhedron, also one a builder may still be writing.
    if (sceneBeforeCreate_ >= 0) return "a build may still be running: wait for it first";
    if (Send(run_.mainWindow, kNewSceneMessage, 0, 0) != 1) return "the tool is active";
    return {};
  }

  ScriptRun run_;
  HWND dialog_ = nullptr;
  int32_t sceneBeforeCreate_ = -1;
  std::string note_;
  bool stalled_ = false;
};

}  // namespace

void StartScript(ScriptRun run) {
  std::thread([run = std::move(run)]() mutable {
    const HWND main = run.mainWindow;
    Player player(std::move(run));
    const int code = player.Play();
    PostMessageA(main, kScriptDoneMessage, WPARAM(code), 0);
    // The main window closes the program; should its thread be stuck (the step that failed may
    // have been waiting for it), the run still ends with its exit code.
    Sleep(15000);
    ExitProcess(UINT(code == 0 ? 1 : code));
  }).detach();
}

}  // namespace modeller_program
