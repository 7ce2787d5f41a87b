// The test host: the real extension DLL, a main view, window lookup and the user's gestures.
#include "tests/win32/test_host.h"

#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "modeller/tsxapi_probe.h"
#include "tests/support/bmp_builder.h"

namespace testhost {
namespace {

// The window class Windows gives its dialog boxes, so searches by it also match message boxes and
// file choosers; title and owner tell them apart.
constexpr char kDialogClass[] = "#32770";
// Put into the name field before a load, so that any other text there means the load has written
// it. The escape ends at "p", which is not a hex digit.
constexpr char kPending[] = "\x01pending";

std::atomic<int> gClicks{0};

void TSXAPI CountClick(int32_t, void*) { ++gClicks; }

// The cast is unchecked: T has to match the export's real signature and calling convention. A
// missing export throws here instead of leaving a null pointer to be called later.
template <typename T>
T Entry(HMODULE module, const char* name) {
  FARPROC address = GetProcAddress(module, name);
  if (!address) throw std::runtime_error(std::string("tellumorph.dll lacks ") + name);
  return reinterpret_cast<T>(reinterpret_cast<void*>(address));
}

LRESULT CALLBACK MainViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// The filters and results of one enumeration, passed through the callback's LPARAM. A null filter
// matches everything.
struct Search {
  const char* className;
  const char* title;
  HWND owner;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
  Search* search = reinterpret_cast<Search*>(context);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // TRUE means "go on" to EnumWindows, so a rejected window must return it as well; FALSE would
  // end the search early.
  if (pid != GetCurrentProcessId()) return TRUE;
  if (search->className) {
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    if (strcmp(name, search->className) != 0) return TRUE;
  }
  if (search->title && Text(window) != search->title) return TRUE;
  if (search->owner && GetWindow(window, GW_OWNER) != search->owner) return TRUE;
  search->found.push_back(window);
  return TRUE;
}

BOOL CALLBACK CollectChildText(HWND child, LPARAM context) {
  reinterpret_cast<std::vector<std::string>*>(context)->push_back(Text(child));
  return TRUE;
}

// Types `path` into the chooser and confirms, or cancels when it is null. False when the chooser
// did not go away.
bool FillChooser(HWND chooser, const char* path) {
  if (path) {
    // The old-style dialog's edit first, else the Explorer-style file name box.
    HWND field = GetDlgItem(chooser, 0x480);
    if (!field) field = GetDlgItem(chooser, 0x47c);
    // Sent, not posted, so the path is in the field before the click posted next is handled.
    SendMessageA(field, WM_SETTEXT, 0, LPARAM(path));
    PostMessageA(GetDlgItem(chooser, IDOK), BM_CLICK, 0, 0);
  } else {
    PostMessageA(GetDlgItem(chooser, IDCANCEL), BM_CLICK, 0, 0);
  }
  return PumpUntil([&] { return !IsWindow(chooser); });
}

// The click is posted because a sent one would not return before its handler did. The chooser is
// then recognised by its owner, `dialog`, whatever its title.
HWND OpenChooser(HWND dialog) {
  PostMessageA(GetDlgItem(dialog, kLoad), BM_CLICK, 0, 0);
  return WaitForWindow(kDialogClass, nullptr, dialog);
}

}  // namespace

// The timeout defaults in the header read this object at each call, so a changed patience applies
// to later waits.
HostOptions& Options() {
  static HostOptions options;
  return options;
}

const Extension& TheExtension() {
  // Runs once, on the first call. If it throws, the static stays uninitialised and the next call
  // tries again.
  static Extension extension = [] {
    Extension e{};
    // Beside this exe in bin/, like tsxapi.dll, which the extension imports.
    e.module = LoadLibraryA("tellumorph.dll");
    if (!e.module) throw std::runtime_error("cannot load tellumorph.dll");
    e.getData = Entry<decltype(e.getData)>(e.module, "tsxGetData");
    e.onLeftClick = Entry<decltype(e.onLeftClick)>(e.module, "tsxOnLeftClick");
    e.onRightClick = Entry<decltype(e.onRightClick)>(e.module, "tsxOnRightClick");
    e.deactivate = Entry<decltype(e.deactivate)>(e.module, "tsxDeactivate");
    // Forced clicks are counted only from here on, so a test must have called TheExtension before
    // it expects any.
    tsxProbeSetClickHandler(CountClick, nullptr);
    return e;
  }();
  return extension;
}

HWND MainView() {
  // The window belongs to the thread that makes the first call, and only that thread's pumping
  // serves its messages.
  static HWND view = [] {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = MainViewProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    wc.lpszClassName = "TellumorphTestMainView";
    RegisterClassA(&wc);
    HWND window = CreateWindowA(wc.lpszClassName, "Main view", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                0, 900, 700, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) throw std::runtime_error("no main view: is DISPLAY set?");
    tsxProbeSetMainView(window);
    return window;
  }();
  return view;
}

// Empties the queue before looking at the clock, so even Pump(0) serves what is already waiting.
void Pump(DWORD ms) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
    // ms.
    DWORD spent = GetTickCount() - start;
    if (spent >= ms) return;
    // Sleeps until input arrives, for at most 20 ms: with 50 ms left it waits 20, with 7 left it
    // waits 7. The return above keeps the subtraction from going below zero.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - spent > 20 ? 20 : ms - spent, QS_ALLINPUT);
  }
}

// The condition is tested before the clock, so one that already holds returns without serving
// messages, and one met during the last slice still counts.
bool PumpUntil(const std::function<bool()>& done, DWORD timeout) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeout) return false;
    Pump(Options().pollSlice);
  }
  return true;
}

void HoldCallsAt(const char* call) { tsxProbeHoldAt(call); }

bool WaitForHeldCalls(int count) {
  return PumpUntil([&] { return tsxProbeHeldCount() >= count; });
}

void ReleaseHeldCalls() { tsxProbeRelease(); }

std::vector<HWND> OwnWindows(const char* className, const char* title, HWND owner) {
  Search search{className, title, owner, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForWindow(const char* className, const char* title, HWND owner) {
  HWND found = nullptr;
  PumpUntil([&] {
    for (HWND w : OwnWindows(className, title, owner)) {
      // Hidden windows are passed over; if several are visible, the last one enumerated wins.
      if (IsWindowVisible(w)) found = w;
    }
    return found != nullptr;
  });
  return found;
}

std::string Text(HWND window) {
  // Starts empty, so a window without text or a failed call gives "". Longer texts are cut to 2047
  // characters.
  char text[2048] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string ItemText(HWND dialog, int id) { return Text(GetDlgItem(dialog, id)); }

bool ItemEnabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

std::vector<std::string> ComboItems(HWND combo) {
  std::vector<std::string> items;
  LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
  // An error from CB_GETCOUNT is negative, so the loop is skipped and the list stays empty.
  for (LRESULT i = 0; i < count; ++i) {
    char text[256] = "";
    SendMessageA(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
    items.push_back(text);
  }
  return items;
}

std::vector<std::string> ChildTexts(HWND parent) {
  std::vector<std::string> texts;
  EnumChildWindows(parent, CollectChildText, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// Titles are matched exactly, so each of the two needs its own search.
std::vector<HWND> ParamDialogs() {
  std::vector<HWND> dialogs = OwnWindows(kDialogClass, "Tellumorph", MainView());
  for (HWND w : OwnWindows(kDialogClass, "Processing . . . ", MainView())) dialogs.push_back(w);
  return dialogs;
}

// WaitForWindow takes a single title; polling ParamDialogs finds the dialog under either one, even
// if the title changes during the wait.
HWND WaitForParamDialog() {
  HWND found = nullptr;
  PumpUntil([&] {
    for (HWND w : ParamDialogs()) {
      if (IsWindowVisible(w)) found = w;
    }
    return found != nullptr;
  });
  return found;
}

int ForcedClicks() { return gClicks.load(); }
void ResetForcedClicks() { gClicks = 0; }
bool WaitForForcedClicks(int count, DWORD timeout) {
  return PumpUntil([&] { return gClicks.load() >= count; }, timeout);
}

std::vector<Call> Calls() {
  std::vector<Call> calls;
  // The count is read once, so calls recorded while the loop runs are left out.
  int32_t count = tsxProbeCallCount();
  for (int32_t i = 0; i < count; ++i) {
    char text[1024] = "";
    uint32_t thread = 0;
    if (tsxProbeCallAt(i, text, sizeof text, &thread) == 0) calls.push_back({text, thread});
  }
  return calls;
}

int ThreadCount() {
  // The thread snapshot covers the whole system whatever process id is passed, hence the owner
  // check in the loop.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry;
  // Thread32First fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

std::vector<uint8_t> MakeBmp(int width, int height, const std::function<uint32_t(int, int)>& pixel,
                             bool topDown) {
  return bmptest::MakeBmp(width, topDown ? -height : height, [&](int32_t x, int32_t yFromTop) {
    const uint32_t rgb = pixel(x, yFromTop);
    // Each cast keeps the low byte: 0x112233 becomes blue 0x33, green 0x22, red 0x11.
    return bmptest::Bgr{uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)};
  });
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path);
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
}

std::string WorkDirectory() {
  char temp[MAX_PATH] = "";
  GetTempPathA(sizeof temp, temp);
  std::string directory = std::string(temp) + Options().workDirectory;
  // Fails harmlessly when the directory exists, so repeated calls return the same path.
  CreateDirectoryA(directory.c_str(), nullptr);
  return directory;
}

std::string SettingsFile() {
  char temp[MAX_PATH] = "";
  GetTempPathA(sizeof temp, temp);
  std::string path = temp;
  // Drops the trailing backslash GetTempPathA leaves, so that the one added below is not doubled.
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path + "\\kovrel";
}

std::string ReadAll(const std::string& path) {
  std::string bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return "(missing)";
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  fclose(file);
  return bytes;
}

// Packs 0xRRGGBB, as MakeBmp's callback expects. At (2, 3) blue is 107, green 190 and red 85,
// giving 0x55BE6B.
uint32_t PatternPixel(int x, int y) {
  const uint32_t blue = uint32_t(x * 37 + y * 11) % 256;
  const uint32_t green = uint32_t(x * 5 + y * 60) % 256;
  const uint32_t red = uint32_t(x * y * 13 + 7) % 256;
  return (red << 16) | (green << 8) | blue;
}

std::string UseChooser(HWND dialog, const char* path) {
  HWND chooser = OpenChooser(dialog);
  if (!chooser) return "";
  // Read before the chooser is answered, since its window is gone afterwards.
  std::string title = Text(chooser);
  FillChooser(chooser, path);
  return title;
}

std::string AnswerMessageBox(HWND owner) {
  HWND box = WaitForWindow(kDialogClass, "Tellumorph Message", owner);
  if (!box) return "(no message box)";
  // 0xFFFF is the id of a message box's text control.
  std::string text = ItemText(box, 0xFFFF);
  PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  if (!PumpUntil([&] { return !IsWindow(box); })) return "(the message box stayed)";
  return text;
}

// The load has ended when the name field no longer holds kPending or a message box is up. No box
// means success. With a box, its text is kept, OK is pressed, and the name must still change
// before the failure counts as finished.
std::string LoadThroughChooser(HWND dialog, const std::string& path) {
  SetDlgItemTextA(dialog, kName, kPending);
  HWND chooser = OpenChooser(dialog);
  if (!chooser || !FillChooser(chooser, path.c_str())) return "(no chooser)";
  const auto boxUp = [&] {
    return !OwnWindows(kDialogClass, "Tellumorph Message", dialog).empty();
  };
  if (!PumpUntil([&] { return ItemText(dialog, kName) != kPending || boxUp(); }))
    return "(the load hung)";
  if (!boxUp()) return "";
  std::string message = AnswerMessageBox(dialog);
  if (!PumpUntil([&] { return ItemText(dialog, kName) != kPending; }))
    return "(the failed load hung)";
  return message;
}

}  // namespace testhost
