// The progress line: its text and percent as a table, and, natively, the real command on a
// pseudo-terminal (util-linux's script) whose input is a pipe the test holds, so the command is
// still reading when the half second has passed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/progress_line.h"
#include "tests/support/cli_runner.h"

namespace fs = std::filesystem;

namespace {

TEST(ProgressLine, TextAndPercentOfEachStage) {
  const auto building = [](PrimitiveType type, bool created, int32_t row, int32_t column,
                           bool second) {
    ProgressState s;
    s.stage = ProgressStage::kBuilding;
    s.name = type == kPlane ? "plane" : type == kCylinder ? "cylinder" : "sphere";
    s.type = type;
    s.width = 200;
    s.rows = 100;
    s.created = created;
    s.row = row;
    s.column = column;
    s.secondPass = second;
    return s;
  };
  ProgressState reading;
  reading.name = "pictures/terrain.png";
  ProgressState rasterRows = reading;  // an elevation raster tells its rows as they are read
  rasterRows.name = "dem.tif";
  rasterRows.rowsRead = 5000;
  rasterRows.rowsTotal = 20000;
  ProgressState rasterRead = rasterRows;
  rasterRead.rowsRead = 20000;
  ProgressState writing;
  writing.stage = ProgressStage::kWriting;
  writing.name = "terrain.obj";
  writing.written = 630;
  writing.expected = 1000;
  ProgressState overshoot = writing;
  overshoot.written = 5000;  // an estimate that fell short never shows 100% or more
  ProgressState unknown = writing;
  unknown.expected = 0;
  ProgressState simplifying;
  simplifying.stage = ProgressStage::kSimplifying;
  simplifying.name = "sphere";
  simplifying.pixelsDone = 420;
  simplifying.pixelsTotal = 1000;
  ProgressState estimated = simplifying;
  estimated.secondsLeft = 12;
  ProgressState finished = estimated;
  finished.pixelsDone = 1000;  // the tiles are done; the join and the measure are not
  finished.secondsLeft = 0;
  struct Row {
    const char* label;
    ProgressState state;
    std::string text;
  } rows[] = {
      {"reading", reading, "tellumorph: reading pictures/terrain.png"},
      {"reading a raster's rows", rasterRows, "tellumorph: reading dem.tif: 25%"},
      {"every row read", rasterRead, "tellumorph: reading dem.tif: 99%"},
      {"not created yet", building(kPlane, false, 0, 0, false),
       "tellumorph: building the plane: 0%"},
      {"plane, first walk halfway", building(kPlane, true, 0, 100, false),
       "tellumorph: building the plane: 25%"},
      {"plane, second walk halfway", building(kPlane, true, 0, 100, true),
       "tellumorph: building the plane: 75%"},
      {"plane, displaced", building(kPlane, true, 99, 199, true),
       "tellumorph: building the plane: 99%"},
      {"cylinder, ring 40 of 100", building(kCylinder, true, 40, 0, false),
       "tellumorph: building the cylinder: 40%"},
      {"sphere, last ring", building(kSphere, true, 99, 0, false),
       "tellumorph: building the sphere: 99%"},
      {"writing", writing, "tellumorph: writing terrain.obj: 63%"},
      {"writing past the estimate", overshoot, "tellumorph: writing terrain.obj: 99%"},
      {"writing, nothing known", unknown, "tellumorph: writing terrain.obj: 0%"},
      {"simplifying, no estimate yet", simplifying, "tellumorph: simplifying the sphere: 42%"},
      {"simplifying with an estimate", estimated,
       "tellumorph: simplifying the sphere: 42%, about 12 s left"},
      {"simplifying, every tile done", finished,
       "tellumorph: simplifying the sphere: 99%, about 0 s left"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ProgressText(row.state), row.text);
  }
  // The binary formats' sizes are known to the byte: STL 84 + 50 per triangle; glTF's buffers.
  EXPECT_EQ(ExpectedFileBytes(MeshFormat::kStl, 10, 4, 16, 8), 84u + 50 * 8);
  EXPECT_EQ(ExpectedFileBytes(MeshFormat::kGlb, 10, 4, 16, 8), 1024u + 24 * 10 + 12 * 8);
}

TEST(ProgressLine, TimeLeftFollowsThePaceSoFar) {
  struct Row {
    const char* label;
    double elapsed;
    uint64_t done, total;
    int64_t left;
  } const rows[] = {
      {"nothing done yet", 5.0, 0, 1000, -1},  {"too early to tell", 0.2, 500, 1000, -1},
      {"a quarter in 3 s", 3.0, 250, 1000, 9}, {"rounded up", 1.0, 300, 1000, 3},
      {"all done", 7.0, 1000, 1000, 0},        {"a count past the total", 2.0, 1200, 1000, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(SecondsLeft(row.elapsed, row.done, row.total), row.left);
  }
}

#if !defined(_WIN32)
// The command on a pseudo-terminal: "script" gives it one, and prints what it wrote there.
std::string OnTerminal(const std::vector<std::string>& args, const fs::path& directory) {
  std::string command = "'" + std::string(TELLUMORPH_BINARY_DIR) + "/bin/tellumorph'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  const std::string line =
      "cd '" + directory.string() + "' && script -qefc \"" + command + "\" /dev/null </dev/null";
  std::string output;
  std::FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return "";
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  pclose(pipe);
  return output;
}

// Feeds `bytes` into the pipe once the command has opened it and a second has passed.
std::thread FeedLater(const fs::path& fifo, std::vector<uint8_t> bytes) {
  return std::thread([fifo, bytes] {
    const int fd = open(fifo.c_str(), O_WRONLY);  // waits for the command to open it
    if (fd < 0) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
    close(fd);
  });
}

// An interrupt while the line shows: its one line starts on a line of its own, below the
// progress line, not at the end of it. The command waits for a picture that never comes (a FIFO
// nobody writes), with the line up, when the signal arrives (SIGTERM: a shell's background job
// ignores SIGINT, and the command leaves an ignored signal ignored).
TEST(ProgressLine, AnInterruptsLineStartsBelowTheProgressLine) {
  const fs::path dir = TestDirectory("cli_progress_interrupt");
  ASSERT_EQ(mkfifo((dir / "picture.bmp").c_str(), 0600), 0);
  {
    std::ofstream script(dir / "run.sh");
    script << "'" << TELLUMORPH_BINARY_DIR << "/bin/tellumorph' build --type plane picture.bmp"
           << " -o out.obj &\nsleep 1.5\nkill -TERM $!\nwait $!\n";
  }
  const std::string line =
      "cd '" + dir.string() + "' && script -qefc 'sh run.sh' /dev/null </dev/null";
  std::string shown;
  std::FILE* pipe = popen(line.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) shown.append(chunk, n);
  pclose(pipe);
  ASSERT_NE(shown.find("\rtellumorph: reading picture.bmp"), std::string::npos) << shown;
  // What the terminal shows, line by line, once every return has moved the cursor back.
  std::string text;
  for (char c : shown) {
    if (c != '\r') text += c;
  }
  bool ownLine = false;
  std::istringstream lines(text);
  for (std::string one; std::getline(lines, one);) {
    if (one.rfind("tellumorph: cannot write out.obj: terminated (SIGTERM)", 0) == 0) ownLine = true;
  }
  EXPECT_TRUE(ownLine) << shown;
  EXPECT_FALSE(fs::exists(dir / "out.obj"));
}

TEST(ProgressLine, ShowsOnATerminalAfterHalfASecondAndIsClearedAtTheEnd) {
  const fs::path dir = TestDirectory("cli_progress");
  const std::vector<uint8_t> picture = Bmp24(40, 30, [](int32_t c, int32_t r) {
    return Rgba{uint8_t(5 * c), uint8_t(7 * r), 90, 255};
  });
  const fs::path fifo = dir / "picture.bmp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string cleared = "\r" + std::string(79, ' ') + "\r";

  std::thread feeder = FeedLater(fifo, picture);
  const std::string shown =
      OnTerminal({"build", "--type", "plane", "picture.bmp", "-o", "out.obj"}, dir);
  feeder.join();
  // The line, padded to 79 columns, while the picture is read; then cleared, then the summary.
  const std::string reading = "\rtellumorph: reading picture.bmp";
  const size_t at = shown.find(reading);
  ASSERT_NE(at, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(at + 1, 79).find_last_not_of(' '), reading.size() - 2)
      << "padded to 79 columns";
  EXPECT_EQ(shown.substr(at + 80, 1), "\r") << "the cursor back at the line's start: " << shown;
  const size_t clearedAt = shown.find(cleared, at);
  ASSERT_NE(clearedAt, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(clearedAt + cleared.size())
                .rfind("plane: 1200 vertices, 1131 faces -> out.obj", 0),
            0u)
      << shown;
  EXPECT_TRUE(fs::exists(dir / "out.obj"));

  // --quiet: nothing but the summary.
  feeder = FeedLater(fifo, picture);
  const std::string quiet =
      OnTerminal({"build", "--quiet", "--type", "plane", "picture.bmp", "-o", "quiet.obj"}, dir);
  feeder.join();
  EXPECT_EQ(quiet.find('\r'), quiet.find("\r\n")) << "no line drawn: " << quiet;
  EXPECT_EQ(quiet.find("tellumorph: reading"), std::string::npos) << quiet;
  EXPECT_NE(quiet.find("plane: 1200 vertices, 1131 faces"), std::string::npos) << quiet;

  // Not a terminal: stderr stays empty.
  feeder = FeedLater(fifo, picture);
  const CliRun piped =
      RunTellumorph({"build", "--type", "plane", "picture.bmp", "-o", "piped.obj"}, dir);
  feeder.join();
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.err, "");
}
#endif

}  // namespace
