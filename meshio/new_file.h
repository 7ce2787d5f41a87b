// A file created for writing only where nothing stands yet: the export's temporary file must never
// truncate a file of the user's that happens to have its name.
#pragma once
#include <cstdio>
#include <string>

namespace meshio {

// Creates `path` and opens it for binary writing. Null with errno set when that fails, EEXIST when
// something is already there (which is then left as it is).
std::FILE* CreateNewFile(const std::string& path);

}  // namespace meshio
