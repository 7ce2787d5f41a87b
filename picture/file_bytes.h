// A whole input file as bytes, mapped rather than copied where the platform allows, so a large
// picture is not held twice while its reader fills the pixel block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class FileBytes {
 public:
  FileBytes() = default;
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // Opens and maps `path`; false when it cannot be opened or read (then it holds nothing).
  bool Open(const std::string& path);

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // Gives the bytes back (the mapping's pages no longer count for the process); holds nothing
  // after.
  void Close();

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  void* mapping_ = nullptr;  // the platform's mapping, or null for bytes copied into `copy_`
  uint8_t* copy_ = nullptr;
};
