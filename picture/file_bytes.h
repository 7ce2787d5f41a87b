// A whole input file as bytes in memory, read once: a file cut short or grown while it is read is
// refused rather than faulting, and a stream (a pipe, a device) is read no further than the largest
// picture the tool takes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The most a stream is read before it is refused: the pixel block of the largest picture the
// extension's reader and the decoders accept stays under 2^31 bytes.
constexpr uint64_t kLargestStreamBytes = uint64_t(1) << 31;

class FileBytes {
 public:
  FileBytes() = default;
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // Reads `path` whole; "-" is standard input, read as a stream. False when it cannot be opened or
  // read (then it holds nothing): failure() is then empty when the file could not be opened at all
  // or is a folder, else the reason it was refused, e.g. "the file changed while it was read".
  bool Open(const std::string& path);

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  const std::string& failure() const { return failure_; }

  // Gives the bytes back; holds nothing after.
  void Close();

  // For tests: called with the path once the size of a regular file is taken and before its bytes
  // are read, so that a test can change the file in that window. Null (the default) for none.
  static void SetAfterSizeHook(void (*hook)(const std::string& path));

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t reserved_ = 0;  // bytes of the anonymous mapping a stream is read into; 0 for a heap block
  std::string failure_;
};
