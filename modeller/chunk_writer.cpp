// Chunks made on a few threads, written in order by the calling thread.
#include "modeller/chunk_writer.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "modeller/parallel.h"

namespace modeller {
namespace {

bool Produce(const ChunkProducer& produce, uint64_t chunk, unsigned worker, ChunkBytes& bytes) {
  bytes.clear();
  try {
    return produce(chunk, worker, bytes);
  } catch (const std::exception&) {
    return false;
  }
}

bool Write(std::FILE* out, const ChunkBytes& bytes) {
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

// The chunks in flight: chunk i is made into slot i % slots.size() once chunk i - slots.size() is
// written, and written once it is made.
class Pipeline {
 public:
  Pipeline(std::FILE* out, uint64_t count, const ChunkProducer& produce, unsigned workers)
      : out_(out), count_(count), produce_(produce), slots_(2 * size_t(workers)) {}

  void Work(unsigned worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return failed_ || next_ >= count_ || next_ < written_ + slots_.size(); });
      if (failed_ || next_ >= count_) return;
      const uint64_t chunk = next_++;
      Slot& slot = slots_[chunk % slots_.size()];
      lock.unlock();
      const bool made = Produce(produce_, chunk, worker, slot.bytes);
      lock.lock();
      slot.done = true;
      if (!made) failed_ = true;
      changed_.notify_all();
    }
  }

  // On the calling thread, while the workers make the chunks.
  bool WriteAll() {
    std::unique_lock lock(mutex_);
    for (uint64_t chunk = 0; chunk < count_; ++chunk) {
      Slot& slot = slots_[chunk % slots_.size()];
      changed_.wait(lock, [&] { return failed_ || slot.done; });
      if (failed_) break;
      lock.unlock();
      const bool wrote = Write(out_, slot.bytes);
      lock.lock();
      slot.done = false;
      ++written_;
      if (!wrote) failed_ = true;
      changed_.notify_all();
    }
    return !failed_;
  }

 private:
  struct Slot {
    ChunkBytes bytes;
    bool done = false;  // made and not yet written
  };

  std::FILE* out_;
  uint64_t count_;
  const ChunkProducer& produce_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t next_ = 0;     // the next chunk to make
  uint64_t written_ = 0;  // chunks written so far
  bool failed_ = false;
};

}  // namespace

bool WriteChunks(std::FILE* out, uint64_t count, const ChunkProducer& produce) {
  const unsigned workers = unsigned(std::min<uint64_t>(WorkerCount(), count));
  Pipeline pipeline(out, count, produce, std::max(workers, 1u));
  std::vector<std::thread> threads;
  if (workers > 1) {
    threads.reserve(workers);
    for (unsigned worker = 0; worker < workers; ++worker) {
      try {
        threads.emplace_back([&pipeline, worker] { pipeline.Work(worker); });
      } catch (const std::system_error&) {
        break;  // the ones started make every chunk
      }
    }
  }
  if (threads.empty()) {
    ChunkBytes bytes;
    for (uint64_t chunk = 0; chunk < count; ++chunk) {
      if (!Produce(produce, chunk, 0, bytes) || !Write(out, bytes)) return false;
    }
    return true;
  }
  const bool ok = pipeline.WriteAll();
  for (std::thread& thread : threads) thread.join();
  return ok;
}

}  // namespace modeller
