// FileBytes over a read-only file mapping of the Win32 API.
#include <windows.h>

#include "picture/file_bytes.h"

FileBytes::~FileBytes() { Close(); }

void FileBytes::Close() {
  if (mapping_ != nullptr) UnmapViewOfFile(mapping_);
  data_ = nullptr;
  size_ = 0;
  mapping_ = nullptr;
  copy_ = nullptr;
}

bool FileBytes::Open(const std::string& path) {
  Close();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER length = {};
  bool ok = GetFileSizeEx(file, &length) != 0 && uint64_t(length.QuadPart) <= SIZE_MAX;
  if (ok && length.QuadPart > 0) {
    HANDLE section = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    void* view = section ? MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (section) CloseHandle(section);  // the view keeps the section alive
    ok = view != nullptr;
    if (ok) {
      mapping_ = view;
      data_ = static_cast<const uint8_t*>(view);
      size_ = size_t(length.QuadPart);
    }
  }
  CloseHandle(file);
  return ok;
}
