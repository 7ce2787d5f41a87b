// tellumorph build's output is whole or absent: a disk that fills, a folder that cannot be written,
// an output that is the input and an interrupt during the write each end with one line naming the
// file and the reason, and neither the output nor its temporary file left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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
#include "tests/support/temporary_files.h"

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

// Starts the tool (or its test build `program`) on its own with stderr to `err` and stdout to
// `out`, SIGINT and SIGTERM at their default however the test runs (a background job starts with
// SIGINT ignored).
pid_t Spawn(const std::vector<std::string>& args, const fs::path& err,
            const char* program = "tellumorph", const fs::path& out = "/dev/null") {
  const std::string exe = std::string(TELLUMORPH_BINARY_DIR) + "/bin/" + program;
  std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
    const pid_t pid =
        Spawn({"build", "--type", "plane", (dir_ / "large.bmp").string(), "-o", output.string()},
              dir_ / "err.txt");
    ASSERT_GT(pid, 0);
    const fs::path temporary = TemporaryOf(output, uint64_t(pid));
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
// Waits for the spawned tool; its wait status.
int WaitFor(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

// The faults of an export, each put in by the tool's test build at one step of the write, or left
// by a run before: the output is whole or absent, the old file kept when it is absent, and the
// lines say what is on disk.
TEST_F(CliWriteFailures, ExportFaultsLeaveTheOutputWholeOrAbsent) {
  // Enough chunks of every format for the helper threads to make some: 160 by 160 for the full
  // build, 512 by 512 kept nearly whole for the simplified one.
  // Large enough that every section of every format (OBJ's vertices, texture vertices and faces
  // are three) is more than one chunk, so that a chunk's fault comes on a helper thread.
  WriteBytes(dir_ / "picture.bmp", Bmp24(200, 200, Varied));
  WriteBytes(dir_ / "large.bmp", Bmp24(512, 512, Varied));
  const std::string old = "old contents\n";
  enum class Ends { kWritten, kFailed, kSignalled };
  enum class Before { kNothing, kKilledRun, kDeadRunsName };
  struct Row {
    const char* label;
    Before before;
    const char* fault;  // TELLUMORPH_FAULT for the test build, or null: the tool itself
    bool simplified;
    Ends ends;
    int signal;
    const char* reason;  // the line's end, for kFailed and kSignalled
  } rows[] = {
      {"stale temporary of a run killed mid-write", Before::kKilledRun, nullptr, false,
       Ends::kWritten, 0, ""},
      {"stale temporary named as a dead run's", Before::kDeadRunsName, nullptr, false,
       Ends::kWritten, 0, ""},
      {"SIGINT between create and registration", Before::kNothing, "created:SIGINT", false,
       Ends::kSignalled, SIGINT, "interrupted (SIGINT)"},
      {"SIGTERM between create and registration", Before::kNothing, "created:SIGTERM", false,
       Ends::kSignalled, SIGTERM, "terminated (SIGTERM)"},
      {"SIGINT between rename and forget", Before::kNothing, "renamed:SIGINT", false,
       Ends::kWritten, 0, ""},
      {"SIGINT at the rename of a simplified build", Before::kNothing, "renamed:SIGINT", true,
       Ends::kWritten, 0, ""},
      {"allocation failure on a writer thread", Before::kNothing, "chunk:bad_alloc", false,
       Ends::kFailed, 0, "Cannot allocate memory"},
      {"allocation failure on a writer thread, simplified", Before::kNothing, "chunk:bad_alloc",
       true, Ends::kFailed, 0, "Cannot allocate memory"},
  };
  for (const Row& row : rows) {
    for (const char* format : kFormats) {
      SCOPED_TRACE(std::string(row.label) + ", " + format);
      fs::remove_all(dir_ / "out");
      fs::create_directory(dir_ / "out");
      const std::string name = std::string("mesh.") + format;
      const fs::path output = dir_ / "out" / name;
      const fs::path picture = dir_ / (row.simplified ? "large.bmp" : "picture.bmp");
      std::vector<std::string> args = {"build",          "--type", "plane",
                                       picture.string(), "-o",     output.string()};
      if (row.simplified) args.insert(args.end(), {"--max-error", "0.0001"});
      { std::ofstream(output) << old; }
      if (row.before == Before::kKilledRun) {
        setenv("TELLUMORPH_FAULT", "chunk:SIGKILL", 1);
        const pid_t killed = Spawn(args, dir_ / "err.txt", "tellumorph_faulty");
        unsetenv("TELLUMORPH_FAULT");
        ASSERT_GT(killed, 0);
        const int status = WaitFor(killed);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        ASSERT_TRUE(fs::exists(TemporaryOf(output, uint64_t(killed))))
            << "the killed run left its temporary file";
      } else if (row.before == Before::kDeadRunsName) {
        const pid_t gone = Spawn({"--version"}, dir_ / "err.txt");
        ASSERT_GT(gone, 0);
        ASSERT_EQ(WaitFor(gone), 0);
        { std::ofstream(TemporaryOf(output, uint64_t(gone))) << "part of a mesh"; }
      }
      if (row.fault != nullptr) setenv("TELLUMORPH_FAULT", row.fault, 1);
      const pid_t pid = Spawn(args, dir_ / "err.txt",
                              row.fault ? "tellumorph_faulty" : "tellumorph", dir_ / "stdout.txt");
      unsetenv("TELLUMORPH_FAULT");
      ASSERT_GT(pid, 0);
      const int status = WaitFor(pid);
      const std::string err = ReadText(dir_ / "err.txt");
      const std::string line =
          "tellumorph: cannot write " + output.string() + ": " + row.reason + "\n";
      switch (row.ends) {
        case Ends::kWritten:
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
          EXPECT_EQ(err, "");
          EXPECT_NE(ReadText(dir_ / "stdout.txt").find("-> " + output.string() + "\n"),
                    std::string::npos);
          EXPECT_NE(ReadText(output), old);
          EXPECT_GT(fs::file_size(output), uintmax_t(4096));
          break;
        case Ends::kFailed:
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
          EXPECT_EQ(err, line);
          EXPECT_EQ(ReadText(output), old);
          break;
        case Ends::kSignalled:
          EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal) << "status " << status;
          EXPECT_EQ(err, line);
          EXPECT_EQ(ReadText(output), old);
          break;
      }
      EXPECT_EQ(Listing(dir_ / "out"), std::vector<std::string>{name})
          << "no temporary file, this run's or an earlier one's";
    }
  }
}

// Output paths as a user means them: a read-only file stays read-only, a symbolic link is written
// through to the file it names, a name of 255 bytes (the longest a folder takes) is written.
TEST_F(CliWriteFailures, OutputPathsAreWrittenAsTheyName) {
  WriteBytes(dir_ / "picture.bmp", Bmp24(5, 4, Varied));
  fs::create_directory(dir_ / "real");
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    const std::string name = std::string("mesh.") + format;
    struct Row {
      const char* label;
      fs::path given;    // the -o path
      fs::path written;  // where the mesh must land
      fs::perms mode;    // the written file's mode before, when it exists (none: a new file)
    } rows[] = {
        {"read-only file", dir_ / "out" / name, dir_ / "out" / name,
         fs::perms::owner_read | fs::perms::group_read},
        {"file of mode 0600", dir_ / "out" / name, dir_ / "out" / name,
         fs::perms::owner_read | fs::perms::owner_write},
        {"symbolic link to a file", dir_ / "out" / ("link." + std::string(format)),
         dir_ / "real" / name, fs::perms::owner_read | fs::perms::owner_write},
        {"symbolic link to nothing yet", dir_ / "out" / ("dangling." + std::string(format)),
         dir_ / "real" / ("new." + std::string(format)), fs::perms::none},
        {"name of 255 bytes", dir_ / "out" / (std::string(251, 'n') + "." + format),
         dir_ / "out" / (std::string(251, 'n') + "." + format), fs::perms::none},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.label);
      fs::remove_all(dir_ / "out");
      fs::remove_all(dir_ / "real");
      fs::create_directory(dir_ / "out");
      fs::create_directory(dir_ / "real");
      if (row.mode != fs::perms::none) {
        { std::ofstream(row.written) << "old"; }
        fs::permissions(row.written, row.mode);
      }
      if (row.given != row.written) fs::create_symlink(row.written, row.given);
      const CliRun run = RunTellumorph(
          {"build", "--type", "plane", In("picture.bmp"), "-o", row.given.string()}, dir_);
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_GT(fs::file_size(row.written), uintmax_t(16));
      if (row.mode != fs::perms::none) {
        EXPECT_EQ(fs::status(row.written).permissions() & fs::perms::all, row.mode);
      }
      if (row.given != row.written) {
        EXPECT_TRUE(fs::is_symlink(row.given)) << "the link stays a link";
        EXPECT_EQ(fs::read_symlink(row.given), row.written);
        EXPECT_EQ(Listing(dir_ / "real"),
                  std::vector<std::string>{row.written.filename().string()});
      }
      EXPECT_EQ(TemporariesBeside(row.written), std::vector<std::string>{});
    }
  }
}

// A failed write to standard output is a failure of the command, as GNU tools make it.
TEST_F(CliWriteFailures, FullStandardOutputIsAnError) {
  WriteBytes(dir_ / "picture.bmp", Bmp24(5, 4, Varied));
  const fs::path output = dir_ / "out" / "mesh.stl";
  struct Row {
    const char* label;
    std::vector<std::string> args;
  } rows[] = {
      {"build summary",
       {"build", "--type", "plane", (dir_ / "picture.bmp").string(), "-o", output.string()}},
      {"inspect", {"inspect", (dir_ / "picture.bmp").string()}},
      {"help", {"--help"}},
      {"version", {"--version"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const pid_t pid = Spawn(row.args, dir_ / "err.txt", "tellumorph", "/dev/full");
    ASSERT_GT(pid, 0);
    const int status = WaitFor(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(ReadText(dir_ / "err.txt"),
              "tellumorph: cannot write standard output: No space left on device\n");
  }
  EXPECT_GT(fs::file_size(output), 0u) << "the mesh itself was written";
}

#endif

TEST_F(CliWriteFailures, FilesNamedLikeTemporariesAreKeptAndTheWriteGoesThrough) {
  WriteBytes(dir_ / "picture.bmp", Bmp24(5, 4, Varied));
  const std::vector<uint8_t> kept = {'m', 'i', 'n', 'e', '\n'};
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    const std::string name = std::string("mesh.") + format;
    const fs::path output = dir_ / "out" / name;
    // The old fixed name, a hidden one without a process id, and one of a process that still runs
    // (this test's): none of them is a dead run's temporary file.
    const std::vector<fs::path> theirs = {dir_ / "out" / (name + ".tmp"),
                                          dir_ / "out" / ("." + name + ".tmp"),
                                          OwnTemporaryOf(output)};
    for (const fs::path& file : theirs) WriteBytes(file, kept);
    const CliRun run = RunTellumorph(
        {"build", "--type", "sphere", In("picture.bmp"), "-o", ToolPath(output)}, dir_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_GT(fs::file_size(output), kept.size());
    for (const fs::path& file : theirs) {
      SCOPED_TRACE(file.filename().string());
      const std::string text = ReadText(file);
      EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.end()), kept);
      fs::remove(file);
    }
    EXPECT_EQ(Listing(dir_ / "out"), std::vector<std::string>{name});
    fs::remove(output);
  }
  // A picture named as the old temporary file of the output is read, not written over.
  const std::vector<uint8_t> picture = Bmp24(5, 4, Varied);
  WriteBytes(dir_ / "out" / "mesh.obj.tmp", picture);
  const CliRun run = RunTellumorph(
      {"build", "--type", "plane", In(fs::path("out") / "mesh.obj.tmp"), "-o", In("out/mesh.obj")},
      dir_);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string text = ReadText(dir_ / "out" / "mesh.obj.tmp");
  EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.end()), picture);
}

TEST_F(CliWriteFailures, OutputThatIsTheInputIsRefusedBeforeAnythingIsWritten) {
  const std::vector<uint8_t> picture = Bmp24(5, 4, Varied);
  WriteBytes(dir_ / "picture.bmp", picture);
  struct Row {
    const char* label;
    std::string input, output, named;  // `named`: the file the refusal names
  };
  std::vector<Row> rows = {
      {"the same path", In("picture.bmp"), In("picture.bmp"), In("picture.bmp")},
      {"another spelling of it", In("picture.bmp"), In(fs::path("out") / ".." / "picture.bmp"),
       In(fs::path("out") / ".." / "picture.bmp")},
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
}

}  // namespace
