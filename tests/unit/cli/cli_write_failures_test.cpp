// tellumorph build's output is whole or absent: a disk that fills, a folder that cannot be written,
// an output that is the input and an interrupt during the write each end with one line naming the
// file and the reason, and neither the output nor its temporary file left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

#include "tests/support/cli_runner.h"

namespace fs = std::filesystem;

namespace {

Rgba Varied(int32_t c, int32_t r) {
  return Rgba{uint8_t(23 * c + 7 * r), uint8_t(61 * r + 3), uint8_t(c * r * 13 % 256), 255};
}

const char* const kFormats[] = {"obj", "ply", "stl", "glb"};

class CliWriteFailures : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestDirectory("cli_write_failures");
    fs::create_directory(dir_ / "out");
  }
  std::string In(const fs::path& relative) { return ToolPath(dir_ / relative); }

  // The names in `folder`: after a failed write, none.
  static std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

#if !defined(_WIN32)
// A tmpfs mounted for the test and unmounted after it; only root may mount one.
class TmpfsMount {
 public:
  TmpfsMount(const fs::path& at, unsigned long flags, const char* options) : at_(at) {
    fs::create_directories(at);
    mounted_ = geteuid() == 0 &&
               mount("tmpfs", at.c_str(), "tmpfs", flags | MS_NOSUID | MS_NODEV, options) == 0;
  }
  ~TmpfsMount() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST_F(CliWriteFailures, DiskThatFillsDuringTheWriteLeavesNothing) {
  // 90 by 90: every format's file of the one-sheet plane is several times the 64 KiB there is
  // room for.
  WriteBytes(dir_ / "picture.bmp", Bmp24(90, 90, Varied));
  TmpfsMount small(dir_ / "small", 0, "size=64k");
  struct Way {
    const char* label;
    fs::path folder;
    std::string shellPrefix;
    const char* reason;
  };
  std::vector<Way> ways = {
      {"RLIMIT_FSIZE of 64 KiB", dir_ / "out", "ulimit -f 64 && ", "File too large"}};
  if (small.mounted()) {
    ways.push_back({"a tmpfs of 64 KiB", dir_ / "small", "", "No space left on device"});
  } else {
    std::printf(
        "not root or no mount allowed: the full disk is stood in for by RLIMIT_FSIZE only\n");
  }
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    const std::string name = std::string("terrain.") + format;
    // The same build succeeds where there is room, and needs more than the 64 KiB.
    ASSERT_EQ(RunTellumorph({"build", "--type", "plane", In("picture.bmp"), "-o", In(name)}, dir_)
                  .exitCode,
              0);
    ASSERT_GT(fs::file_size(dir_ / name), uintmax_t(4) * 65536);
    for (const Way& way : ways) {
      SCOPED_TRACE(way.label);
      const std::string output = ToolPath(way.folder / name);
      const CliRun run = RunTellumorph(
          {"build", "--type", "plane", In("picture.bmp"), "-o", output}, dir_, way.shellPrefix);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "tellumorph: cannot write " + output + ": " + way.reason + "\n");
      EXPECT_EQ(Listing(way.folder), std::vector<std::string>{})
          << "neither the output nor its temporary file";
    }
  }
}

TEST_F(CliWriteFailures, FolderThatCannotBeWrittenLeavesNothing) {
  WriteBytes(dir_ / "picture.bmp", Bmp24(5, 4, Varied));
  // Root writes into any folder whatever its mode: a read-only tmpfs stands in for one then.
  TmpfsMount readOnly(dir_ / "locked", MS_RDONLY, "size=64k");
  const bool root = geteuid() == 0;
  if (!root) fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  struct Row {
    const char* label;
    fs::path folder;
    const char* reason;
  };
  std::vector<Row> rows = {{"missing folder", dir_ / "absent", "No such file or directory"},
                           {"missing folder inside a missing one", dir_ / "absent" / "deeper",
                            "No such file or directory"}};
  if (!root) {
    rows.push_back({"folder without write permission", dir_ / "locked", "Permission denied"});
  } else if (readOnly.mounted()) {
    rows.push_back({"read-only file system", dir_ / "locked", "Read-only file system"});
  } else {
    std::printf("root without mount: no read-only folder to try\n");
  }
  for (const Row& row : rows) {
    for (const char* format : kFormats) {
      SCOPED_TRACE(std::string(row.label) + ", " + format);
      const std::string output = ToolPath(row.folder / (std::string("terrain.") + format));
      const CliRun run =
          RunTellumorph({"build", "--type", "cylinder", In("picture.bmp"), "-o", output}, dir_);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "tellumorph: cannot write " + output + ": " + row.reason + "\n");
      if (fs::exists(row.folder)) {
        EXPECT_EQ(Listing(row.folder), std::vector<std::string>{});
      }
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "absent"));
  if (!root) fs::permissions(dir_ / "locked", fs::perms::owner_all);
}

// Starts the tool on its own with stderr to `err`, SIGINT and SIGTERM at their default however the
// test runs (a background job starts with SIGINT ignored).
pid_t Spawn(const std::vector<std::string>& args, const fs::path& err) {
  const std::string exe = std::string(TELLUMORPH_BINARY_DIR) + "/bin/tellumorph";
  std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), &files, &attributes, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

TEST_F(CliWriteFailures, InterruptDuringALongWriteRemovesTheTemporaryFile) {
  // 1200 by 1200: an OBJ of about 100 MB, seconds of writing to catch it in.
  WriteBytes(dir_ / "large.bmp", Bmp24(1200, 1200, Varied));
  struct Row {
    const char* label;
    int signal;
    const char* reason;
  } rows[] = {{"SIGINT", SIGINT, "interrupted (SIGINT)"},
              {"SIGTERM", SIGTERM, "terminated (SIGTERM)"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path output = dir_ / "out" / "large.obj";
    const fs::path temporary = dir_ / "out" / "large.obj.tmp";
    const pid_t pid =
        Spawn({"build", "--type", "plane", (dir_ / "large.bmp").string(), "-o", output.string()},
              dir_ / "err.txt");
    ASSERT_GT(pid, 0);
    // Signalled once the write has begun: the temporary file exists and holds some of the mesh.
    bool writing = false;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 120000 && !writing && !ended; ++i) {
      std::error_code error;
      writing = fs::file_size(temporary, error) > 0 && !error;
      if (!writing) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    ASSERT_TRUE(writing) << "the write was never seen under way";
    kill(pid, row.signal);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // It ends as that signal ends a process, so a shell or make that ran it stops too.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal) << "status " << status;
    EXPECT_EQ(ReadText(dir_ / "err.txt"),
              "tellumorph: cannot write " + output.string() + ": " + row.reason + "\n");
    EXPECT_EQ(Listing(dir_ / "out"), std::vector<std::string>{})
        << "neither the output nor its temporary file";
  }
}
#endif

TEST_F(CliWriteFailures, AFileWhereTheTemporaryGoesIsKeptAndTheWriteRefused) {
  WriteBytes(dir_ / "picture.bmp", Bmp24(5, 4, Varied));
  const std::vector<uint8_t> kept = {'m', 'i', 'n', 'e', '\n'};
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    const fs::path output = dir_ / "out" / (std::string("mesh.") + format);
    const fs::path theirs = dir_ / "out" / (std::string("mesh.") + format + ".tmp");
    WriteBytes(theirs, kept);
    const CliRun run = RunTellumorph(
        {"build", "--type", "sphere", In("picture.bmp"), "-o", ToolPath(output)}, dir_);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tellumorph: cannot write " + ToolPath(output) + ": " + ToolPath(theirs) +
                           ", the file it is first written to, already exists (left as it is)\n");
    EXPECT_FALSE(fs::exists(output));
    const std::string text = ReadText(theirs);
    EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.end()), kept);
    fs::remove(theirs);
  }
}

TEST_F(CliWriteFailures, OutputThatIsTheInputIsRefusedBeforeAnythingIsWritten) {
  const std::vector<uint8_t> picture = Bmp24(5, 4, Varied);
  WriteBytes(dir_ / "picture.bmp", picture);
  // An input named like the temporary file of the output: writing that would truncate it.
  WriteBytes(dir_ / "mesh.obj.tmp", picture);
  struct Row {
    const char* label;
    std::string input, output, named;  // `named`: the file the refusal names
  };
  std::vector<Row> rows = {
      {"the same path", In("picture.bmp"), In("picture.bmp"), In("picture.bmp")},
      {"another spelling of it", In("picture.bmp"), In(fs::path("out") / ".." / "picture.bmp"),
       In(fs::path("out") / ".." / "picture.bmp")},
      {"the output's temporary file", In("mesh.obj.tmp"), In("mesh.obj"), In("mesh.obj.tmp")},
  };
#if !defined(_WIN32)
  fs::create_symlink(dir_ / "picture.bmp", dir_ / "link.bmp");
  fs::create_hard_link(dir_ / "picture.bmp", dir_ / "hard.bmp");
  rows.push_back({"a symbolic link to it", In("picture.bmp"), In("link.bmp"), In("link.bmp")});
  rows.push_back({"a hard link to it", In("picture.bmp"), In("hard.bmp"), In("hard.bmp")});
#endif
  const std::vector<std::string> before = Listing(dir_);
  const auto modified = fs::last_write_time(dir_ / "picture.bmp");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const CliRun run =
        RunTellumorph({"build", "--type", "plane", row.input, "-o", row.output}, dir_);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tellumorph: cannot write " + row.named + ": it is the input picture " +
                           row.input + "\n");
  }
  EXPECT_EQ(Listing(dir_), before) << "nothing written, nothing removed";
  EXPECT_EQ(fs::last_write_time(dir_ / "picture.bmp"), modified);
  const std::string text = ReadText(dir_ / "picture.bmp");
  EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.end()), picture);
  const std::string temporaryInput = ReadText(dir_ / "mesh.obj.tmp");
  EXPECT_EQ(std::vector<uint8_t>(temporaryInput.begin(), temporaryInput.end()), picture);
}

}  // namespace
