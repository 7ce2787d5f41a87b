// FileBytes over ReadFile: the file is read into one block of its size. Standard input is read
// into a block that grows as it fills, up to the largest picture; another stream is not opened.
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
  if (path == "-") {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == INVALID_HANDLE_VALUE || input == nullptr) return false;
    // One byte past the limit is read to tell a stream of just the limit from a longer one.
    const size_t limit = size_t(kLargestStreamBytes) + 1;
    size_t capacity = 0;
    for (;;) {
      if (size_ == capacity) {
        if (capacity == limit) {
          failure_ = "it is not a regular file and holds more than " +
                     std::to_string(kLargestStreamBytes) +
                     " bytes, the largest picture this tool reads";
          break;
        }
        const size_t grown =
            capacity == 0 ? size_t(1) << 20 : (capacity > limit / 2 ? limit : capacity * 2);
        void* more = std::realloc(data_, grown);
        if (more == nullptr) {
          failure_ = "not enough memory for more than " + std::to_string(capacity) + " bytes";
          break;
        }
        data_ = static_cast<uint8_t*>(more);
        capacity = grown;
      }
      DWORD n = 0;
      const DWORD ask = DWORD(std::min<size_t>(capacity - size_, DWORD(1) << 30));
      // A pipe whose writer has closed is at its end, as a file is when nothing more is read.
      if (!ReadFile(input, data_ + size_, ask, &n, nullptr) &&
          GetLastError() != ERROR_BROKEN_PIPE) {
        failure_ = "standard input could not be read";
        break;
      }
      if (n == 0) return true;
      size_ += n;
    }
    Close();
    return false;
  }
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
