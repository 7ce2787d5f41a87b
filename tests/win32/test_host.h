// A test host for the real tellumorph.dll: loads it (and with it the stand-in tsxapi.dll), owns the
// main view on the test's thread, finds the extension's windows and plays the user through
// messages.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testhost {

constexpr int32_t kHostId = 4711;

// The control ids of the parameter dialog and the About box's version line, written out here (and
// only here) independently of dialog/resource.h, so a changed id there fails the tests.
constexpr int kCombo = 1000, kLoad = 1001, kCreate = 1002, kHelp = 1003, kName = 1004,
              kTessellate = 1005, kAbout = 1007, kCounts = 1008, kAboutVersion = 1010;

// What a test program may tune about the host; set before its first wait.
struct HostOptions {
  DWORD patience = 30000;  // how long a wait goes on before it counts as a hang (ms)
  DWORD pollSlice = 5;     // ms of messages served between two looks at a waited-for condition
  const char* workDirectory = "tellumorph-tests";  // under the temporary directory
};
HostOptions& Options();

struct Extension {
  HMODULE module;
  int32_t(__cdecl* getData)(void* record, int32_t hostExtensionId);
  int32_t(__cdecl* onLeftClick)();
  void(__cdecl* onRightClick)();
  void(__cdecl* deactivate)();
};

// Loads tellumorph.dll once for the process (never unloaded: builds may outlive a test).
const Extension& TheExtension();

// The host's main view: one visible window of the test's thread, handed to the stand-in host.
HWND MainView();

// How long a test serves messages to see that something does not happen (a dialog that must not
// open, a call or a restore that must not come, threads that settle): one figure for every such
// wait.
constexpr DWORD kQuietPeriod = 200;

// Serves this thread's messages for `ms` milliseconds.
void Pump(DWORD ms);
// Serves messages until `done` holds; false when it still does not after `timeout` ms.
bool PumpUntil(const std::function<bool()>& done, DWORD timeout = Options().patience);

// Top-level windows of this process only, optionally filtered by class, exact title and owner.
std::vector<HWND> OwnWindows(const char* className = nullptr, const char* title = nullptr,
                             HWND owner = nullptr);
// A visible one of them, or null after the patience.
HWND WaitForWindow(const char* className, const char* title, HWND owner);

std::string Text(HWND window);
std::string ItemText(HWND dialog, int id);
bool ItemEnabled(HWND dialog, int id);
std::vector<std::string> ComboItems(HWND combo);
std::vector<std::string> ChildTexts(HWND parent);  // in z (template) order

// The parameter dialog: "Tellumorph" or "Processing . . . ", owned by the main view.
std::vector<HWND> ParamDialogs();
// The visible one, or null after the patience.
HWND WaitForParamDialog();

// The forced clicks the stand-in host received (through its click handler), and their threads.
int ForcedClicks();
void ResetForcedClicks();
bool WaitForForcedClicks(int count, DWORD timeout = Options().patience);

// Host calls that a test holds: every later call of the host operation `call` (e.g.
// "tsxPolyhGetVxArray") waits on its calling thread until ReleaseHeldCalls, so "a build still
// running" is a state the test sets, not a race it hopes to win. The stand-in host's reset releases
// too.
void HoldCallsAt(const char* call);
// Serves messages until `count` calls are held; false after the patience.
bool WaitForHeldCalls(int count = 1);
void ReleaseHeldCalls();

struct Call {
  std::string text;
  uint32_t thread;
};
std::vector<Call> Calls();

// Threads of this process right now.
int ThreadCount();

// A 24-bit bitmap file in memory: `pixel(x, yFromTop)` gives 0xRRGGBB; rows stored bottom-up unless
// topDown (negative height).
std::vector<uint8_t> MakeBmp(int width, int height, const std::function<uint32_t(int, int)>& pixel,
                             bool topDown = false);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// A directory for this run's files under the temporary directory, without a trailing backslash.
std::string WorkDirectory();

// The settings file: the temporary directory + "kovrel".
std::string SettingsFile();
// The whole file, or "(missing)" when it cannot be opened.
std::string ReadAll(const std::string& path);

// Brightness of the test picture used by the build tests, at (x, yFromTop).
uint32_t PatternPixel(int x, int y);

// Drives the open-file chooser that "Load Bitmap" opens: types `path` and confirms, or cancels when
// `path` is null. Returns the chooser's title as seen, empty when no chooser came.
std::string UseChooser(HWND dialog, const char* path);
// Waits for a "Tellumorph Message" box owned by `owner`, returns its text and presses OK.
std::string AnswerMessageBox(HWND owner);
// Loads `path` through the chooser and waits until the load has ended, answering its message box;
// returns the message of a failure, "" on success, or a text in parentheses when something hung.
std::string LoadThroughChooser(HWND dialog, const std::string& path);

}  // namespace testhost
