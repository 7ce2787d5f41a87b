// The progress line: its text from a state, and the thread that redraws it.
#include "cli/progress_line.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Lock-free, so that the interrupt handler may read it.
std::atomic<bool> gShown{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

// Relaxed order is enough because the flag stands alone: no other data is read on the strength of
// its value.
bool ProgressLineShown() { return gShown.load(std::memory_order_relaxed); }

bool StderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

// Works from the last sampled state alone. It gives 0 until the primitive exists or while the size
// is unset, which also keeps both divisors below above zero.
int32_t BuildPercent(const ProgressState& s) {
  if (!s.created || s.width <= 0 || s.rows <= 0) return 0;
  if (s.row == s.rows - 1 && s.column == s.width - 1)
    return 99;  // displaced; the host post-processes
  int64_t done = 0, total = 1;
  // A plane 100 columns wide has a total of 200: column 50 gives 25% in the first walk and 150 /
  // 200 = 75% in the second.
  if (s.type == kPlane) {
    // Two walks over the columns: the grid, then the interior twins.
    done = int64_t(s.column) + (s.secondPass ? s.width : 0);
    total = 2 * int64_t(s.width);
  } else {
    done = s.row;
    total = s.rows;
  }
  const int64_t percent = 100 * done / total;
  return int32_t(percent < 0 ? 0 : percent > 99 ? 99 : percent);
}

int64_t SecondsLeft(double elapsed, uint64_t done, uint64_t total) {
  // Zero `done` would divide by zero, and `done` above `total` would wrap the unsigned subtraction
  // below. The negated comparison turns away a NaN time as well.
  if (done == 0 || !(elapsed >= 0.5) || done > total) return -1;
  // 25 of 100 done in 3 s gives 3 * 75 / 25 = 9 s. Rounding up keeps the figure at 1 or more until
  // everything is done.
  return int64_t(std::ceil(elapsed * double(total - done) / double(done)));
}

std::string ProgressText(const ProgressState& s) {
  char line[512];
  switch (s.stage) {
    case ProgressStage::kReading:
      // Without a row total there is no share to show, and the division below would be by zero.
      if (s.rowsTotal == 0) {
        std::snprintf(line, sizeof line, "tellumorph: reading %s", s.name.c_str());
      } else {
        const uint64_t percent = 100 * s.rowsRead / s.rowsTotal;
        std::snprintf(line, sizeof line, "tellumorph: reading %s: %d%%", s.name.c_str(),
                      int(percent > 99 ? 99 : percent));
      }
      break;
    case ProgressStage::kBuilding:
      std::snprintf(line, sizeof line, "tellumorph: building the %s: %d%%", s.name.c_str(),
                    BuildPercent(s));
      break;
    case ProgressStage::kSimplifying: {
      const uint64_t percent = s.pixelsTotal == 0 ? 0 : 100 * s.pixelsDone / s.pixelsTotal;
      // Stays empty while there is no estimate, so the last %s of the line prints nothing.
      char left[64] = "";
      if (s.secondsLeft >= 0)
        std::snprintf(left, sizeof left, ", about %lld s left",
                      static_cast<long long>(s.secondsLeft));
      std::snprintf(line, sizeof line, "tellumorph: simplifying the %s: %d%%%s", s.name.c_str(),
                    int(percent > 99 ? 99 : percent), left);
      break;
    }
    case ProgressStage::kWriting: {
      // `expected` is approximate, so the file can outgrow it; the cap at 99 below hides that.
      const uint64_t percent = s.expected == 0 ? 0 : 100 * s.written / s.expected;
      std::snprintf(line, sizeof line, "tellumorph: writing %s: %d%%", s.name.c_str(),
                    int(percent > 99 ? 99 : percent));
      break;
    }
  }
  return line;
}

// The name is set before the thread starts, so it needs no lock. Without a thread the other
// methods still record state, but nothing is drawn.
ProgressLine::ProgressLine(bool wanted, const std::string& input, int32_t delayMs) {
  state_.name = input;
  if (wanted && StderrIsTerminal()) thread_ = std::thread([this, delayMs] { Run(delayMs); });
}

// Leaves the stage alone, since a new state already starts as reading. The counter is polled on
// each redraw until Building or Simplifying drops the pointer.
void ProgressLine::Reading(const std::atomic<uint64_t>* done, uint64_t total) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.rowsTotal = total;
  rowsRead_ = done;
}

void ProgressLine::Building(const BuildProgress* progress, PrimitiveType type, const char* typeName,
                            int32_t width, int32_t rows) {
  // Run holds this mutex whenever it is not waiting, so a redraw sees either the whole old stage
  // or the whole new one.
  std::lock_guard<std::mutex> lock(mutex_);
  state_.stage = ProgressStage::kBuilding;
  state_.name = typeName;
  state_.type = type;
  state_.width = width;
  state_.rows = rows;
  progress_ = progress;
  rowsRead_ = nullptr;
}

void ProgressLine::Simplifying(const std::atomic<uint64_t>* done, uint64_t total,
                               const char* typeName) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.stage = ProgressStage::kSimplifying;
  state_.name = typeName;
  state_.pixelsTotal = total;
  state_.secondsLeft = -1;
  // Once this returns, the thread no longer reads the build record, because the pointer changes
  // under the lock.
  progress_ = nullptr;
  pixelsDone_ = done;
  rowsRead_ = nullptr;
  // The pace behind the time left is counted from here, not from the start of the command.
  simplifyStart_ = std::chrono::steady_clock::now();
}

void ProgressLine::Writing(const std::string& output, const std::string& temporary,
                           uint64_t expected) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.stage = ProgressStage::kWriting;
  state_.name = output;
  state_.expected = expected;
  temporary_ = temporary;
  progress_ = nullptr;
  pixelsDone_ = nullptr;
}

void ProgressLine::Stop() {
  {
    // Setting the flag under the mutex keeps Run from missing the wake between testing it and
    // falling asleep. The lock must be released before the join, since Run needs it to finish.
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  // A second call, such as the destructor's after an explicit Stop, finds nothing to join.
  if (thread_.joinable()) thread_.join();
}

void ProgressLine::Run(int32_t delayMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A command that stops within the delay leaves the terminal untouched.
  if (wake_.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return done_; })) return;
  bool shown = false;
  while (!done_) {
    if (progress_ != nullptr) {
      const int32_t column = progress_->column.load(std::memory_order_relaxed);
      // The plane's second walk starts again at column 1.
      if (state_.type == kPlane && state_.created && column < state_.column)
        state_.secondPass = true;
      // Updated only after the comparison above, which needs the previous sample: a column falling
      // from 99 to 1 marks the second walk.
      state_.created = progress_->polyhedron.load() != nullptr;
      state_.row = progress_->row.load(std::memory_order_relaxed);
      state_.column = column;
    }
    if (rowsRead_ != nullptr) state_.rowsRead = rowsRead_->load(std::memory_order_relaxed);
    if (pixelsDone_ != nullptr) {
      state_.pixelsDone = pixelsDone_->load(std::memory_order_relaxed);
      const std::chrono::duration<double> elapsed =
          std::chrono::steady_clock::now() - simplifyStart_;
      state_.secondsLeft = SecondsLeft(elapsed.count(), state_.pixelsDone, state_.pixelsTotal);
    }
    if (state_.stage == ProgressStage::kWriting) {
      // With an error code the size query does not throw, and an exception leaving this thread
      // would end the program. A file that cannot be measured, for instance one not yet created,
      // counts as 0 bytes.
      std::error_code error;
      const uintmax_t size = std::filesystem::file_size(temporary_, error);
      state_.written = error ? 0 : uint64_t(size);
    }
    // The cursor goes back to the line's start, where the next redraw begins; a line printed from
    // outside the command's flow (the interrupt handler's) starts on a new line below it.
    std::fprintf(stderr, "\r%-79.79s\r", ProgressText(state_).c_str());
    std::fflush(stderr);
    shown = true;
    gShown = true;
    // The wait releases the mutex, which is when the stage methods get in; Stop cuts it short.
    wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return done_; });
  }
  if (shown) {
    // Pads an empty string to 79 blanks, the exact width each redraw fills, so no remnant is left.
    std::fprintf(stderr, "\r%79s\r", "");
    std::fflush(stderr);
    gShown = false;
  }
}
