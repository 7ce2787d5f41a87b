// Parsing of the scripted mode's action lines and the path helpers it needs.
#include "modeller/program/script.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "api/primitive.h"

namespace viewer {

namespace {

// Turns script text into a list of steps and handles the paths that go with them. ParseScript cuts
// the text into trimmed lines, looks the first word up in kWords and lets ParseArguments check the
// rest and store it in the step. Problems travel as strings, with an empty one meaning success,
// and the first problem ends the parsing. The path helpers work on the text alone and do not look
// at the disk.
std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(blanks);
  return s.substr(first, last - first + 1);
}

// A whole non-negative decimal number that fits an int, or -1.
int ParseCount(const std::string& s) {
  // The digits are checked first because strtol would also take leading blanks and a sign; "+5"
  // gives -1 here.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return -1;
  errno = 0;
  const long value = std::strtol(s.c_str(), nullptr, 10);
  // Where long has 32 bits, as on Windows, a number too large shows in errno; where it is wider,
  // the comparison catches it.
  if (errno != 0 || value > INT_MAX) return -1;
  return int(value);
}

struct Word {
  const char* name;
  Action action;
};

constexpr Word kWords[] = {
    {"activate", Action::kActivate}, {"deactivate", Action::kDeactivate},
    {"select", Action::kSelect},     {"tessellate", Action::kTessellate},
    {"load", Action::kLoad},         {"create", Action::kCreate},
    {"wait", Action::kWait},         {"screenshot", Action::kScreenshot},
    {"export", Action::kExport},     {"sleep", Action::kSleep},
    {"close", Action::kClose},       {"expect", Action::kExpect},
    {"new", Action::kNewScene},      {"await", Action::kAwait},
};

// Fills the step's value and argument from the text after the action word; returns what is wrong
// with it, or an empty string.
std::string ParseArguments(Step& step, const std::string& rest) {
  switch (step.action) {
    case Action::kActivate:
    case Action::kDeactivate:
    case Action::kCreate:
    case Action::kWait:
    case Action::kClose:
    case Action::kNewScene:
      return rest.empty() ? "" : "takes no argument";
    case Action::kSelect:
      for (int32_t type = 0; type < kPrimitiveTypeCount; ++type) {
        if (rest == PrimitiveName(type)) {
          step.value = type;
          return "";
        }
      }
      return "the type must be plane, cylinder or sphere";
    case Action::kTessellate:
      // -1 records that no state was named, apart from 1 for on and 0 for off.
      if (rest.empty())
        step.value = -1;
      else if (rest == "on")
        step.value = 1;
      else if (rest == "off")
        step.value = 0;
      else
        return "takes nothing, on or off";
      return "";
    case Action::kLoad:
    case Action::kExport:
      if (rest.empty()) return "needs a path";
      step.argument = rest;
      return "";
    case Action::kScreenshot:
    case Action::kAwait:
      if (rest.empty()) return "needs a name";
      // These are the characters Windows does not allow in a file name; the separators are among
      // them, so a path is refused.
      if (rest.find_first_of("\\/:*?\"<>|") != std::string::npos)
        return "the name must be a plain file name";
      step.argument = rest;
      return "";
    case Action::kSleep:
      step.value = ParseCount(rest);
      return step.value < 0 ? "needs a number of milliseconds" : "";
    case Action::kExpect: {
      const size_t blank = rest.find_first_of(" \t");
      // Without a blank the position is npos and the whole text is taken. "scene 3" splits into
      // "scene" and "3", while "active 1" is refused for its extra word.
      const std::string what = rest.substr(0, blank);
      const std::string count = blank == std::string::npos ? "" : Trim(rest.substr(blank));
      if ((what == "active" || what == "inactive") && count.empty()) {
        step.argument = what;
        return "";
      }
      if (what == "scene") {
        step.argument = what;
        step.value = ParseCount(count);
        return step.value < 0 ? "expect scene needs an object count" : "";
      }
      return "expects active, inactive or scene N";
    }
  }
  return "unknown action";
}

}  // namespace

Script ParseScript(const std::string& text) {
  Script script;
  size_t at = 0;
  int number = 0;
  while (at <= text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line =
        Trim(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    // Going one past the end stops the loop after a last line without a newline: in "a\nb" the
    // starts are 0 and 2, then 4, which exceeds the size of 3.
    at = end == std::string::npos ? text.size() + 1 : end + 1;
    if (line.empty() || line[0] == '#') continue;
    Step step;
    // Blank lines and comments were skipped above and do not count, so this is the number of the
    // action and not of the line.
    step.number = ++number;
    step.text = line;
    const size_t blank = line.find_first_of(" \t");
    const std::string word = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? "" : Trim(line.substr(blank));
    const Word* found = nullptr;
    for (const Word& w : kWords)
      if (word == w.name) found = &w;
    std::string problem = "unknown action '" + word + "'";
    if (found != nullptr) {
      step.action = found->action;
      problem = ParseArguments(step, rest);
    }
    if (!problem.empty()) {
      script.error = "step " + std::to_string(step.number) + " (" + line + "): " + problem;
      // A script with an error yields no steps, so it cannot be played halfway.
      script.steps.clear();
      return script;
    }
    script.steps.push_back(step);
  }
  return script;
}

std::string ResolvePath(const std::string& base, const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '/') c = '\\';
  // A drive letter or a leading backslash makes the path stand alone. Otherwise base "out/" and
  // path "a/b.obj" give "out\a\b.obj".
  const bool absolute = (p.size() >= 2 && p[1] == ':') || (!p.empty() && p[0] == '\\');
  if (absolute || base.empty()) return p;
  std::string b = base;
  for (char& c : b)
    if (c == '/') c = '\\';
  if (b.back() == '\\') b.pop_back();
  return b + "\\" + p;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  // The slash of a root is kept: "/a" gives "/", while "d/a" gives "d".
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  // A path that ends in a slash gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace viewer
