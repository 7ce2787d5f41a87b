// CreateNewFile by open(O_CREAT | O_EXCL).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "meshio/new_file.h"

namespace meshio {

std::FILE* CreateNewFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int failure = errno;
    close(fd);
    unlink(path.c_str());
    errno = failure;
  }
  return file;
}

}  // namespace meshio
