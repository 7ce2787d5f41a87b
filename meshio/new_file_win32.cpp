// CreateNewFile by _open(_O_CREAT | _O_EXCL): the C runtime's fopen has no exclusive mode here.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "meshio/new_file.h"

namespace meshio {

std::FILE* CreateNewFile(const std::string& path) {
  const int fd =
      _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    const int failure = errno;
    _close(fd);
    std::remove(path.c_str());
    errno = failure;
  }
  return file;
}

}  // namespace meshio
