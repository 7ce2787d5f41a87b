// Reading an input file whole, natively: a file changed between taking its size and reading it is
// refused with its reason and nothing held; a stream is read up to the largest picture and no
// further; what cannot be opened says nothing of its own, so the caller names it.
#include "picture/file_bytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cli_runner.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
  return bytes;
}

// Clears the hook whatever a test's end, so no other test reads through it.
struct HookGuard {
  explicit HookGuard(void (*hook)(const std::string&)) { FileBytes::SetAfterSizeHook(hook); }
  ~HookGuard() { FileBytes::SetAfterSizeHook(nullptr); }
};

TEST(FileBytes, AFileChangedAfterItsSizeIsTakenIsRefused) {
  const fs::path dir = TestDirectory("picture_file_bytes");
  const std::vector<uint8_t> original = Pattern(100000);
  struct Row {
    const char* label;
    void (*change)(const std::string& path);
    bool ok;
  } rows[] = {
      {"unchanged", [](const std::string&) {}, true},
      {"cut to half", [](const std::string& p) { fs::resize_file(p, 50000); }, false},
      {"cut to nothing", [](const std::string& p) { fs::resize_file(p, 0); }, false},
      {"cut by one byte", [](const std::string& p) { fs::resize_file(p, 99999); }, false},
      {"grown by one byte",
       [](const std::string& p) { std::ofstream(p, std::ios::binary | std::ios::app) << 'x'; },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path file = dir / "t.png";
    WriteBytes(file, original);
    HookGuard guard(row.change);
    FileBytes bytes;
    ASSERT_EQ(bytes.Open(file.string()), row.ok);
    if (row.ok) {
      EXPECT_EQ(bytes.failure(), "");
      ASSERT_EQ(bytes.size(), original.size());
      EXPECT_EQ(std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size()), original);
    } else {
      EXPECT_EQ(bytes.failure(), "the file changed while it was read");
      EXPECT_EQ(bytes.data(), nullptr);
      EXPECT_EQ(bytes.size(), 0u);
    }
  }
}

TEST(FileBytes, StreamsAreReadUpToTheLargestPictureAndNoFurther) {
  const fs::path dir = TestDirectory("picture_file_bytes");
  // The endless writer learns of the reader's going by a failed write, not by the signal.
  struct IgnorePipe {
    void (*old)(int) = std::signal(SIGPIPE, SIG_IGN);
    ~IgnorePipe() { std::signal(SIGPIPE, old); }
  } ignorePipe;
  const std::vector<uint8_t> small = Pattern(300000);  // more than a pipe's buffer
  const std::string tooLong =
      "it is not a regular file and holds more than 2147483648 bytes, the "
      "largest picture this tool reads";
  struct Row {
    const char* label;
    bool fifo;         // a FIFO fed by a thread; else the path itself is read
    const char* path;  // the path read when it is not a FIFO
    size_t fed;        // bytes the thread writes, or 0 for endless zeros
    bool ok;
    std::string failure;
  } rows[] = {
      {"FIFO with a picture's bytes", true, "", small.size(), true, ""},
      {"empty FIFO", true, "", 0, true, ""},
      {"FIFO fed without end", true, "", SIZE_MAX, false, tooLong},
      {"/dev/zero", false, "/dev/zero", 0, false, tooLong},
      {"missing file", false, "", 0, false, ""},
      {"folder", false, ".", 0, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string path = row.path;
    if (std::string(row.label) == "missing file") path = (dir / "absent.png").string();
    std::thread writer;
    if (row.fifo) {
      path = (dir / "stream").string();
      fs::remove(path);
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      writer = std::thread([&path, &small, fed = row.fed] {
        std::ofstream out(path, std::ios::binary);
        if (fed == SIZE_MAX) {
          // Until the reader goes away: the write then fails and the stream is left.
          const std::vector<char> zeros(1 << 20);
          while (out.write(zeros.data(), std::streamsize(zeros.size()))) {
          }
        } else {
          out.write(reinterpret_cast<const char*>(small.data()), std::streamsize(fed));
        }
      });
    }
    FileBytes bytes;
    const bool ok = bytes.Open(path);
    const std::string failure = bytes.failure();
    const std::vector<uint8_t> got(bytes.data(), bytes.data() + bytes.size());
    bytes.Close();
    if (writer.joinable()) writer.join();
    EXPECT_EQ(ok, row.ok);
    EXPECT_EQ(failure, row.failure);
    if (row.fifo && row.ok) {
      EXPECT_EQ(got, std::vector<uint8_t>(small.begin(), small.begin() + ptrdiff_t(row.fed)));
    } else if (!row.ok) {
      EXPECT_TRUE(got.empty());
    }
  }
}

}  // namespace
