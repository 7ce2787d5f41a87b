// Directory and name of a path, for the commands that report or store them like the extension.
#include "cli/path_split.h"

namespace {

bool IsSeparator(char c) {
#if defined(_WIN32)
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

}  // namespace

SplitName SplitPath(const std::string& path) {
  size_t cut = std::string::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsSeparator(path[i])) cut = i;
  }
  if (cut == std::string::npos) return {".", path};
  return {path.substr(0, cut), path.substr(cut + 1)};
}
