// The platform's half of the write through a temporary file: a file created only where nothing
// stands (the export's temporary file must never truncate a file of the user's that happens to
// have its name), the process's identity that names it, and the replace that puts it in place.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace meshio {

// Creates `path` and opens it for binary writing. Null with errno set when that fails, EEXIST when
// something is already there (which is then left as it is).
std::FILE* CreateNewFile(const std::string& path);

// This process's id, and whether the process of an id has ended (false when it runs, or when that
// cannot be told).
uint32_t CurrentProcessId();
bool ProcessHasEnded(uint32_t id);

// Gives the file open as `out` the permission bits of the existing `target`, so that a replaced
// read-only output stays read-only. Nothing when there is no target (a new file keeps the mode
// the umask gives) or the platform has no such bits to keep.
void KeepModeOf(const std::string& target, std::FILE* out);

// Renames `from` over `to`, replacing it in one step. 0, or the errno of the failure.
int RenameOver(const std::string& from, const std::string& to);

}  // namespace meshio
