// Chunks made on a few threads and written in order.
#include "meshio/chunk_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>

#include "meshio/write_steps.h"
#include "parallel/thread_pool.h"

namespace meshio {

using parallel::RunOnThreads;
using parallel::WorkerCount;
namespace {

std::atomic<int64_t> gMakingNanoseconds{0};
std::atomic<int64_t> gWritingNanoseconds{0};

// Adds the time since `from` to `total` when it goes out of scope.
class Spent {
 public:
  explicit Spent(std::atomic<int64_t>& total)
      : total_(total), from_(std::chrono::steady_clock::now()) {}
  ~Spent() {
    total_ += std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now() - from_)
                  .count();
  }
  Spent(const Spent&) = delete;
  Spent& operator=(const Spent&) = delete;

 private:
  std::atomic<int64_t>& total_;
  std::chrono::steady_clock::time_point from_;
};

// False with the errno to report in *error (0 when there is none) when the chunk cannot be made.
bool Produce(const ChunkProducer& produce, uint64_t chunk, unsigned worker, ChunkBytes& bytes,
             int* error) {
  const Spent spent(gMakingNanoseconds);
  bytes.clear();
  errno = 0;
  try {
    AtWriteStep(WriteStep::kChunk, worker);
    if (produce(chunk, worker, bytes)) return true;
    *error = errno;
  } catch (const std::bad_alloc&) {
    *error = ENOMEM;
  } catch (const std::exception&) {
    *error = 0;
  }
  return false;
}

// The chunks in flight. Chunk i is made into slot i % slots.size() once chunk i - slots.size() is
// written. Every thread does what is due: it writes the next chunk when that is made and nobody
// writes, else makes the next chunk when a slot is free, else waits. So the file is written in
// order, one chunk at a time, whichever threads there are.
// False with the errno in *error when the bytes could not all be written.
bool WriteBytes(std::FILE* out, const ChunkBytes& bytes, int* error) {
  const Spent spent(gWritingNanoseconds);
  errno = 0;
  if (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size()) return true;
  *error = errno;
  return false;
}

class Pipeline {
 public:
  Pipeline(std::FILE* out, uint64_t count, const ChunkProducer& produce, unsigned workers)
      : out_(out), count_(count), produce_(produce), slots_(2 * size_t(workers)) {}

  void Work(unsigned worker) {
    std::unique_lock lock(mutex_);
    while (!failed_ && written_ < count_) {
      Slot& due = slots_[written_ % slots_.size()];
      if (due.made && !writing_) {
        writing_ = true;
        lock.unlock();
        int error = 0;
        const bool wrote = WriteBytes(out_, due.bytes, &error);
        lock.lock();
        writing_ = false;
        due.made = false;
        ++written_;
        if (!wrote) Fail(error);
        changed_.notify_all();
      } else if (next_ < count_ && next_ < written_ + slots_.size()) {
        const uint64_t chunk = next_++;
        Slot& slot = slots_[chunk % slots_.size()];
        lock.unlock();
        int error = 0;
        const bool made = Produce(produce_, chunk, worker, slot.bytes, &error);
        lock.lock();
        slot.made = true;
        if (!made) Fail(error);
        changed_.notify_all();
      } else {
        changed_.wait(lock);
      }
    }
  }

  bool Failed() const { return failed_; }
  // The errno of the first failure, on whichever thread it came.
  int Error() const { return error_; }

 private:
  void Fail(int error) {
    if (!failed_) error_ = error;
    failed_ = true;
  }

  struct Slot {
    ChunkBytes bytes;
    bool made = false;  // and not yet written
  };

  std::FILE* out_;
  uint64_t count_;
  const ChunkProducer& produce_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t next_ = 0;     // the next chunk to make
  uint64_t written_ = 0;  // chunks written so far
  bool writing_ = false;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace

ChunkTimes ChunkTimesSoFar() {
  return {gMakingNanoseconds.load() * 1e-9, gWritingNanoseconds.load() * 1e-9};
}

bool WriteChunks(std::FILE* out, uint64_t count, const ChunkProducer& produce) {
  const unsigned workers = unsigned(std::clamp<uint64_t>(count, 1, WorkerCount()));
  Pipeline pipeline(out, count, produce, workers);
  RunOnThreads(workers, [&](unsigned worker) { pipeline.Work(worker); });
  if (!pipeline.Failed()) return true;
  errno = pipeline.Error();
  return false;
}

}  // namespace meshio
