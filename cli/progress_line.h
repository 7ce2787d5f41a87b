// The one line that shows on a terminal where a long build stands: "tellumorph: reading IN",
// "tellumorph: building the plane: 42%", "tellumorph: writing OUT: 63%", updated in place and
// cleared at the end. It reads the builder's progress record and the size of the file being
// written; it never slows the build.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "builders/build_sequence.h"
#include "cli/build_size.h"

enum class ProgressStage { kReading, kBuilding, kSimplifying, kWriting };

// Where the command stands at one moment, as the line's text is made from it.
struct ProgressState {
  ProgressStage stage = ProgressStage::kReading;
  std::string name;  // reading: the input; building: the type's name; writing: the output
  PrimitiveType type = kPlane;  // building
  int32_t width = 0, rows = 0;  // building: the picture's size
  bool created = false;         // building: the host has made the primitive
  int32_t row = 0, column = 0;  // building: the builder's last note
  bool secondPass = false;      // building, plane: the builder walks the interior twins
  uint64_t written = 0;         // writing: bytes of the output so far, of about `expected`
  uint64_t expected = 0;
  uint64_t pixelsDone = 0, pixelsTotal = 0;  // simplifying: the share of the picture done
  int64_t secondsLeft = -1;                  // simplifying: the estimate, or -1 before there is one
  uint64_t rowsRead = 0, rowsTotal = 0;      // reading an elevation raster, when it tells
};

// The time left when `done` of `total` took `elapsed` seconds, at the same pace; -1 while nothing
// is done yet or less than half a second has passed.
int64_t SecondsLeft(double elapsed, uint64_t done, uint64_t total);

// How far the build is, 0 to 99: the displacement's walk (the plane's two passes over its columns,
// the rings of the cylinder and the sphere); 99 once it is done, until the writing begins.
int32_t BuildPercent(const ProgressState& state);

// The line for the state, e.g. "tellumorph: building the sphere: 57%".
std::string ProgressText(const ProgressState& state);

// Shows the line on stderr once the command has run `delayMs` (when stderr is a terminal and the
// line is wanted), redrawn five times a second; Stop (or the destructor) clears it.
class ProgressLine {
 public:
  ProgressLine(bool wanted, const std::string& input, int32_t delayMs);
  ~ProgressLine() { Stop(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The build begins: from now on the line reads `progress` (kept alive until Writing or Stop).
  void Building(const BuildProgress* progress, PrimitiveType type, const char* typeName,
                int32_t width, int32_t rows);
  // The simplification begins: the line shows the share of the picture's `total` pixels that
  // `done` counts, and the time left once it can tell.
  void Simplifying(const std::atomic<uint64_t>* done, uint64_t total, const char* typeName);
  // An elevation raster is read: the line shows the share of its `total` rows that `done` counts.
  void Reading(const std::atomic<uint64_t>* done, uint64_t total);
  // The write begins: the line follows the size of `temporary`, of about `expected` bytes.
  void Writing(const std::string& output, const std::string& temporary, uint64_t expected);
  void Stop();
  // Whether the line may show at all (stderr a terminal, the line wanted): what it alone reads
  // need not be worked out otherwise.
  bool Active() const { return thread_.joinable(); }

 private:
  void Run(int32_t delayMs);

  ProgressState state_;
  const BuildProgress* progress_ = nullptr;
  const std::atomic<uint64_t>* pixelsDone_ = nullptr;
  const std::atomic<uint64_t>* rowsRead_ = nullptr;
  std::chrono::steady_clock::time_point simplifyStart_;
  std::string temporary_;
  bool done_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

// True when stderr is a terminal.
// Whether a progress line stands on the terminal now, so that a line printed from outside the
// command's flow (the interrupt handler's) starts below it. Async-signal-safe.
bool ProgressLineShown();

bool StderrIsTerminal();
