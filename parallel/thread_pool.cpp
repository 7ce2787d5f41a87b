// Pieces of a range over a few threads.
#include "parallel/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace parallel {

namespace {

unsigned Cores() {
  static const unsigned count = std::max(std::thread::hardware_concurrency(), 1u);
  return count;
}

std::atomic<unsigned> chosen{0};  // 0: every core

}  // namespace

unsigned WorkerCount() {
  const unsigned count = chosen.load(std::memory_order_relaxed);
  return count > 0 ? count : Cores();
}

void SetWorkerCount(unsigned count) { chosen.store(count, std::memory_order_relaxed); }

void ForEachPiece(uint64_t count, uint64_t grain,
                  const std::function<void(uint64_t, uint64_t)>& body) {
  ForEachPiece(count, grain, WorkerCount(), body);
}

void ForEachPiece(uint64_t count, uint64_t grain, unsigned workers,
                  const std::function<void(uint64_t, uint64_t)>& body) {
  if (count == 0) return;
  grain = std::max<uint64_t>(grain, 1);
  workers = std::max(workers, 1u);
  const uint64_t pieces = std::clamp<uint64_t>(count / grain, 1, 4 * uint64_t(workers));
  const unsigned threads = unsigned(std::min<uint64_t>(pieces, workers));
  if (threads <= 1) {
    body(0, count);
    return;
  }
  // Several pieces a thread, taken in turn, so that one slow thread does not hold up the end.
  std::atomic<uint64_t> next{0};
  RunOnThreads(threads, [&](unsigned) {
    try {
      for (uint64_t i = next++; i < pieces; i = next++)
        body(count * i / pieces, count * (i + 1) / pieces);
    } catch (...) {
      next = pieces;  // the others stop after their current piece: the job has failed
      throw;
    }
  });
}

}  // namespace parallel
