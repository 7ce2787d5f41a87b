// The host program's scripted mode: a text file of user actions, one per line, parsed into steps.
#pragma once
#include <string>
#include <vector>

namespace viewer {

enum class Action {
  kActivate,    // click the extension's button while the tool is released
  kDeactivate,  // click it again while the tool is active
  kSelect,      // pick a primitive type in the dialog's combo box; number = 0, 1, 2
  kTessellate,  // click "Tessellate"; with "on"/"off" (number 1/0) only when the box differs
  kLoad,        // "Load Bitmap" and the open-file dialog; argument = path
  kCreate,      // click "Create"
  kWait,        // until the build has ended and the scene has grown
  kScreenshot,  // the dialog and the main view into pictures; argument = name
  kExport,      // the scene into a mesh file; argument = path
  kSleep,       // number = milliseconds
  kAwait,       // until a file of that name appears in the output directory: the cue of a program
                // that drives the view from outside, once its input has been handled
  kClose,       // the dialog's close box
  kExpect,      // argument "active", "inactive" or "scene" (number = object count)
  kNewScene,    // empty the scene (File > New scene); only while the tool is released
};

struct Step {
  int number = 0;    // 1-based among the script's actions
  std::string text;  // the line as written, trimmed
  Action action = Action::kActivate;
  int value = -1;  // type index, on/off, milliseconds or object count; -1 when not given
  std::string argument;
};

struct Script {
  std::vector<Step> steps;
  std::string error;  // empty when every line parsed; else "step N (TEXT): what is wrong"
};

// Blank lines and lines starting with '#' are skipped; leading and trailing blanks (and a CR) are
// ignored. A path or name is the rest of the line after the action word and may hold blanks.
Script ParseScript(const std::string& text);

// A DOS path relative to `base` unless it is absolute already ("X:...", "\..." or "/..."); forward
// slashes become backslashes.
std::string ResolvePath(const std::string& base, const std::string& path);
// The directory part of a path, without the final separator; "." when there is none.
std::string DirectoryOf(const std::string& path);
// The file name after the last separator.
std::string FileNameOf(const std::string& path);

}  // namespace viewer
