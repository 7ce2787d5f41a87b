// CreateNewFile by open(O_CREAT | O_EXCL), the rest by kill(2), fchmod(2) and rename(2).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "meshio/new_file.h"

namespace meshio {

// Backs the write through a temporary file with POSIX calls, handing failures to create or rename
// back as errno values.
std::FILE* CreateNewFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    // close and unlink may overwrite errno, and the caller needs the one fdopen set.
    const int failure = errno;
    close(fd);
    unlink(path.c_str());
    errno = failure;
  }
  return file;
}

uint32_t CurrentProcessId() { return uint32_t(getpid()); }

// Signal 0 delivers nothing and only checks that the process exists; an id that is 0 or negative
// as pid_t would address process groups instead.
bool ProcessHasEnded(uint32_t id) {
  // EPERM: it runs, as another user.
  return id != 0 && pid_t(id) > 0 && kill(pid_t(id), 0) != 0 && errno == ESRCH;
}

void KeepModeOf(const std::string& target, std::FILE* out) {
  struct stat existing = {};
  // A device or directory as target lends no mode.
  if (stat(target.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return;
  fchmod(fileno(out), existing.st_mode & 07777);
}

int RenameOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace meshio
