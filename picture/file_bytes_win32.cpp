// FileBytes over ReadFile: the file is read into one block of its size. A stream has no size to
// take and is not opened, as before.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "picture/file_bytes.h"

namespace {

void (*gAfterSize)(const std::string& path) = nullptr;

// Reads until `capacity` bytes are in or the end; false on an error.
bool ReadUpTo(HANDLE file, uint8_t* into, size_t capacity, size_t* got) {
  *got = 0;
  while (*got < capacity) {
    const DWORD ask = DWORD(std::min<size_t>(capacity - *got, DWORD(1) << 30));
    DWORD n = 0;
    if (!ReadFile(file, into + *got, ask, &n, nullptr)) return false;
    if (n == 0) break;
    *got += n;
  }
  return true;
}

}  // namespace

void FileBytes::SetAfterSizeHook(void (*hook)(const std::string& path)) { gAfterSize = hook; }

FileBytes::~FileBytes() { Close(); }

void FileBytes::Close() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  reserved_ = 0;
}

bool FileBytes::Open(const std::string& path) {
  Close();
  failure_.clear();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER length = {};
  bool ok = GetFileSizeEx(file, &length) != 0 && uint64_t(length.QuadPart) < SIZE_MAX;
  if (ok) {
    const size_t expected = size_t(length.QuadPart);
    if (gAfterSize != nullptr) gAfterSize(path);
    // One byte more asked for than the size taken: a file that grew or was cut short since is
    // refused.
    data_ = static_cast<uint8_t*>(std::malloc(expected + 1));
    size_t got = 0;
    const bool read = data_ != nullptr && ReadUpTo(file, data_, expected + 1, &got);
    ok = read && got == expected;
    if (data_ == nullptr) {
      failure_ = "not enough memory for its " + std::to_string(expected) + " bytes";
    } else if (read && got != expected) {
      failure_ = "the file changed while it was read";
    }
    size_ = ok ? expected : 0;
  }
  CloseHandle(file);
  if (!ok) Close();
  return ok;
}
