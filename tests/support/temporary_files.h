// The temporary files a write through a temporary file leaves beside its output, found by their
// names: "." + the output's name + "." + a process id + ".tmp", in the output's folder.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

// The temporary file's name for `output` of the process `id` (names up to 239 bytes: kept whole).
inline std::filesystem::path TemporaryOf(const std::filesystem::path& output, uint64_t id) {
  return output.parent_path() /
         ("." + output.filename().string() + "." + std::to_string(id) + ".tmp");
}

// The same for this process.
inline std::filesystem::path OwnTemporaryOf(const std::filesystem::path& output) {
#if defined(_WIN32)
  return TemporaryOf(output, uint64_t(_getpid()));
#else
  return TemporaryOf(output, uint64_t(getpid()));
#endif
}

// Every temporary file of any process for `output` in its folder (none when the folder is missing).
inline std::vector<std::string> TemporariesBeside(const std::filesystem::path& output) {
  std::vector<std::string> found;
  const std::string prefix = "." + output.filename().string() + ".";
  std::error_code error;
  std::filesystem::path folder = output.parent_path();
  if (folder.empty()) folder = ".";
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > prefix.size() + 4 && name.rfind(prefix, 0) == 0 &&
        name.compare(name.size() - 4, 4, ".tmp") == 0)
      found.push_back(name);
  }
  return found;
}
