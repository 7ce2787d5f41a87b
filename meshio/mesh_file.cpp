// The temporary-file-and-rename around the format's writer (the writers are in write_*.cpp, the
// format table in mesh_format.cpp).
#include "meshio/mesh_file.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <vector>

#include "meshio/mesh_format.h"
#include "meshio/new_file.h"
#include "meshio/pending_output.h"
#include "meshio/write_steps.h"

namespace meshio {

namespace fs = std::filesystem;

bool IsMeshFileName(const std::string& path) { return FormatOfPath(path) != MeshFormat::kUnknown; }

namespace {

// "." + name + "." + up to 10 digits + ".tmp" fits in the 255 bytes a name may have.
constexpr size_t kNameRoom = 255 - 16;

size_t NameStart(const std::string& path) {
#if defined(_WIN32)
  const size_t slash = path.find_last_of("/\\:");
#else
  const size_t slash = path.rfind('/');
#endif
  return slash == std::string::npos ? 0 : slash + 1;
}

// The part of the name every run's temporary file for it starts with: the name cut to leave room,
// never inside a UTF-8 sequence.
std::string TemporaryPrefixOf(const std::string& path) {
  std::string name = path.substr(NameStart(path));
  if (name.size() > kNameRoom) {
    size_t cut = kNameRoom;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return "." + name + ".";
}

// The temporary files this process is writing: the only ones with its id that are not stale.
std::mutex gInUseMutex;
std::set<std::string> gInUse;

bool InUse(const std::string& temporary) {
  std::lock_guard lock(gInUseMutex);
  return gInUse.count(temporary) != 0;
}

// Follows a chain of symbolic links to the file it ends at (which need not exist yet); a loop is
// left for the create to refuse.
std::string ResolveLinks(const std::string& path) {
  fs::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(at, error) || error) break;
    const fs::path to = fs::read_symlink(at, error);
    if (error) break;
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  return at.string();
}

// Removes the temporary files for `target` that ended processes left: a name of the form
// TemporaryPathOf gives, with an id whose process has ended (or this process's own id, when this
// process is not writing it: a process before it had the id). Only regular files are removed;
// anything else is left for the create to refuse.
void RemoveStaleTemporaries(const std::string& target) {
  const std::string prefix = TemporaryPrefixOf(target);
  const std::string folder = target.substr(0, NameStart(target));
  std::error_code error;
  fs::directory_iterator entries(folder.empty() ? fs::path(".") : fs::path(folder), error);
  if (error) return;  // the create says why the folder cannot be written
  const uint32_t self = CurrentProcessId();
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
      continue;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const unsigned long long id = std::stoull(digits);
    if (id > 0xFFFFFFFFull) continue;
    const std::string stale = folder + name;
    const bool ended = uint32_t(id) == self ? !InUse(stale) : ProcessHasEnded(uint32_t(id));
    if (!ended || !entry.is_regular_file(error) || entry.is_symlink(error)) continue;
    std::remove(stale.c_str());
  }
}

}  // namespace

std::string TemporaryPathOf(const std::string& path) {
  return path.substr(0, NameStart(path)) + TemporaryPrefixOf(path) +
         std::to_string(CurrentProcessId()) + ".tmp";
}

MeshFileWriter::~MeshFileWriter() { Abandon(); }

void MeshFileWriter::Abandon() {
  if (temporary_.empty()) return;
  if (out_ != nullptr) std::fclose(out_);
  out_ = nullptr;
  {
    const InterruptHold hold;
    std::remove(temporary_.c_str());
    ClearPendingOutput();
  }
  std::lock_guard lock(gInUseMutex);
  gInUse.erase(temporary_);
  temporary_.clear();
}

int MeshFileWriter::Reserve(const std::string& path, int* error) {
  Abandon();
  *error = 0;
  path_ = path;
  if (FormatOfPath(path) == MeshFormat::kUnknown) return -1;
  target_ = ResolveLinks(path);
  std::error_code kind;
  if (fs::is_directory(target_, kind)) {
    *error = EISDIR;
    return -1;
  }
  const std::string temporary = TemporaryPathOf(target_);
  {
    std::lock_guard lock(gInUseMutex);
    if (!gInUse.insert(temporary).second) {
      *error = EEXIST;  // another writer of this process has this output reserved
      return -1;
    }
  }
  RemoveStaleTemporaries(target_);
  {
    // Created only where nothing stands (a file of the user's by that name is kept, and the write
    // refused), and registered before a handler can look, so that an interrupt from then on
    // removes it.
    const InterruptHold hold;
    errno = 0;
    out_ = CreateNewFile(temporary);
    if (out_ != nullptr) {
      AtWriteStep(WriteStep::kCreated);
      RegisterPendingOutput(temporary, path);
    }
  }
  if (out_ == nullptr) {
    *error = errno;
    std::lock_guard lock(gInUseMutex);
    gInUse.erase(temporary);
    return -1;
  }
  temporary_ = temporary;
  return 0;
}

int MeshFileWriter::Write(std::span<const MeshView> meshes, int* error, UpAxis up) {
  *error = 0;
  if (out_ == nullptr) {
    *error = EBADF;
    return -1;
  }
  const MeshFormatRow* format = RowOf(FormatOfPath(path_));
  bool ok = false;
  std::vector<char> buffer;
  errno = 0;
  try {
    buffer.resize(1 << 16);
    std::setvbuf(out_, buffer.data(), _IOFBF, buffer.size());
    ok = format->write(out_, meshes, up == UpAxis::kFormatDefault ? format->up : up);
    if (!ok) *error = errno;
  } catch (const std::bad_alloc&) {
    *error = ENOMEM;
  } catch (const std::exception&) {
  }
  if (ok) KeepModeOf(target_, out_);
  errno = 0;
  const bool closed = std::fclose(out_) == 0;
  out_ = nullptr;
  if (!closed && ok) {
    ok = false;
    *error = errno;
  }
  if (ok) {
    // The rename and the end of the registration are one to an interrupt: it comes before (and
    // removes the temporary file) or after (and finds the output in place).
    InterruptHold hold;
    *error = RenameOver(temporary_, target_);
    if (*error == 0) {
      AtWriteStep(WriteStep::kRenamed);
      ClearPendingOutput();
      hold.OutputPlaced();
    }
  }
  if (!ok || *error != 0) {
    Abandon();
    return -1;
  }
  std::lock_guard lock(gInUseMutex);
  gInUse.erase(temporary_);
  temporary_.clear();
  return 0;
}

int WriteMeshFile(const std::string& path, std::span<const MeshView> meshes, int* error,
                  UpAxis up) {
  int failure = 0;
  MeshFileWriter writer;
  int result = writer.Reserve(path, &failure);
  if (result == 0) result = writer.Write(meshes, &failure, up);
  if (error != nullptr) *error = result == 0 ? 0 : failure;
  return result;
}

}  // namespace meshio
