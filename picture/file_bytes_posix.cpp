// FileBytes over read(2): a regular file into one block of its size, a stream into a reservation of
// the largest size it may have, of which only what is read is ever touched.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "picture/file_bytes.h"

namespace {

void (*gAfterSize)(const std::string& path) = nullptr;

// Reads until `capacity` bytes are in or the end; the count read, or -1 on an error.
ssize_t ReadUpTo(int fd, uint8_t* into, size_t capacity) {
  size_t got = 0;
  while (got < capacity) {
    const ssize_t n = read(fd, into + got, capacity - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += size_t(n);
  }
  return ssize_t(got);
}

}  // namespace

void FileBytes::SetAfterSizeHook(void (*hook)(const std::string& path)) { gAfterSize = hook; }

FileBytes::~FileBytes() { Close(); }

void FileBytes::Close() {
  if (reserved_ != 0) {
    munmap(data_, reserved_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  reserved_ = 0;
}

bool FileBytes::Open(const std::string& path) {
  Close();
  failure_.clear();
  // Standard input through a descriptor of its own, so that it is closed like any file's.
  const int fd =
      path == "-" ? fcntl(0, F_DUPFD_CLOEXEC, 0) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info = {};
  bool ok = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
  if (ok && S_ISREG(info.st_mode)) {
    const size_t expected = size_t(info.st_size);
    if (gAfterSize != nullptr) gAfterSize(path);
    // One block of the size taken, and one byte more asked for: a file that grew or was cut short
    // since is not the picture its header describes.
    data_ = static_cast<uint8_t*>(std::malloc(expected + 1));
    const ssize_t got = data_ ? ReadUpTo(fd, data_, expected + 1) : -1;
    ok = got >= 0 && size_t(got) == expected;
    if (data_ == nullptr) {
      failure_ = "not enough memory for its " + std::to_string(expected) + " bytes";
    } else if (got >= 0 && size_t(got) != expected) {
      failure_ = "the file changed while it was read";
    }
    size_ = ok ? expected : 0;
  } else if (ok) {
    // A pipe or a device has no size to take: read up to one byte past the limit, into pages that
    // are only backed as they are written.
    const size_t reserve = size_t(kLargestStreamBytes) + 1;
    void* map = mmap(nullptr, reserve, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ok = map != MAP_FAILED;
    if (ok) {
      data_ = static_cast<uint8_t*>(map);
      reserved_ = reserve;
      const ssize_t got = ReadUpTo(fd, data_, reserve);
      ok = got >= 0 && size_t(got) < reserve;
      if (got >= 0 && size_t(got) == reserve) {
        failure_ = "it is not a regular file and holds more than " +
                   std::to_string(kLargestStreamBytes) +
                   " bytes, the largest picture this tool reads";
      }
      size_ = ok ? size_t(got) : 0;
    }
  }
  close(fd);
  if (!ok) Close();
  return ok;
}
