// What the host program's window code and its script player share: private messages of the main
// window and the description of one scripted run.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "modeller/program/script.h"

namespace modeller_program {

// Posted by the forced-click handler (from the dialog or a builder thread); wParam: extension id.
constexpr UINT kForcedClickMessage = WM_APP + 1;
// Posted by the script player when it ends; wParam: the program's exit code.
constexpr UINT kScriptDoneMessage = WM_APP + 2;
// Posted, so it is handled after every message posted before it; lParam: StateQuery*.
constexpr UINT kStateQueryMessage = WM_APP + 3;
// Sent: renders the main view and writes it to the BMP file named by lParam (const char*).
// Returns 1 when the file was written.
constexpr UINT kViewShotMessage = WM_APP + 4;
// Sent: empties the scene, as File > New scene. Returns 1, or 0 while the tool is active.
constexpr UINT kNewSceneMessage = WM_APP + 5;

struct StateQuery {
  HANDLE answered = nullptr;  // set once the fields below are filled
  bool active = false;
};

struct ScriptRun {
  std::vector<viewer::Step> steps;
  std::string scriptDirectory;  // relative bitmap paths are taken from here
  std::string outDirectory;     // screenshots and relative export paths go here
  HWND mainWindow = nullptr;
  HWND toolButton = nullptr;
};

// Plays the steps on a thread of its own, one line on stdout per step, and posts
// kScriptDoneMessage with 0 when all passed or 1 after the first failure.
void StartScript(ScriptRun run);

}  // namespace modeller_program
