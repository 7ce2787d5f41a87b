// The stress tests' host for the real tellumorph.dll: loads it (and with it the stand-in tsxapi.dll),
// owns the main view on the test's thread, finds the extension's windows, plays the user through
// messages, and counts the process's threads and handles.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace stresshost {

constexpr int32_t kHostId = 5150;
constexpr DWORD kPatience = 60000;  // how long any wait goes on before it counts as a hang (ms)

constexpr int kCombo = 1000, kLoad = 1001, kCreate = 1002, kHelp = 1003, kName = 1004,
              kTessellate = 1005, kAbout = 1007, kCounts = 1008;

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

// Serves this thread's messages for `ms` milliseconds.
void Pump(DWORD ms);
// Serves messages until `done` holds; false when it still does not after `timeout` ms.
bool PumpUntil(const std::function<bool()>& done, DWORD timeout = kPatience);

// Top-level windows of this process only, optionally filtered by class, exact title and owner.
std::vector<HWND> OwnWindows(const char* className = nullptr, const char* title = nullptr,
                             HWND owner = nullptr);
// A visible one of them, or null after kPatience.
HWND WaitForWindow(const char* className, const char* title, HWND owner);

std::string Text(HWND window);
std::string ItemText(HWND dialog, int id);
bool ItemEnabled(HWND dialog, int id);

// The parameter dialogs ("Tellumorph" or "Processing . . . ", owned by the main view) that exist.
std::vector<HWND> ParamDialogs();
// The visible one, or null after kPatience.
HWND WaitForParamDialog();

// The forced clicks the stand-in host received through its click handler.
int ForcedClicks();
// Called on the clicking thread at every forced click, after it is counted; null for none.
using ClickObserver = void (*)(int32_t hostExtensionId);
void ObserveForcedClicks(ClickObserver observer);

// Threads and open handles of this process right now.
int ThreadCount();
int HandleCount();

// A 24-bit bitmap file: `pixel(x, yFromTop)` gives 0xRRGGBB; rows stored bottom-up.
std::vector<uint8_t> MakeBmp(int width, int height, const std::function<uint32_t(int, int)>& pixel);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// A directory for this run's files under the temporary directory, without a trailing backslash.
std::string WorkDirectory();
// The settings file: the temporary directory + "kovrel".
std::string SettingsFile();
std::string ReadAll(const std::string& path);

// Drives the open-file chooser that "Load Bitmap" opens: types `path` and confirms. False when no
// chooser came or it did not go away.
bool UseChooser(HWND dialog, const std::string& path);
// Waits for a "Tellumorph Message" box owned by `owner`, returns its text and presses OK.
std::string AnswerMessageBox(HWND owner);
// Loads `path` through the chooser and waits until the load has ended, answering its message box;
// returns the message of a failure, "" on success, or a text in parentheses when the dialog hung.
std::string LoadThroughChooser(HWND dialog, const std::string& path);

}  // namespace stresshost
