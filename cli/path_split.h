// A picture's path split the way the extension keeps it: a directory and a file name.
#pragma once
#include <string>

struct SplitName {
  std::string directory;
  std::string name;
};

// Split at the last separator ('/', and '\\' on Windows); "." for a bare name.
SplitName SplitPath(const std::string& path);
