// The thread pool: every piece done once, and a throw on any thread reaching the caller after the
// join instead of ending the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "parallel/thread_pool.h"

namespace {

TEST(ForEachPiece, CoversTheRangeOnceInPiecesOfAtLeastTheGrain) {
  struct Row {
    const char* label;
    uint64_t count, grain;
  };
  const Row rows[] = {{"empty", 0, 1},
                      {"one", 1, 1},
                      {"smaller than the grain", 5, 100},
                      {"many pieces", 100000, 7},
                      {"grain 0 taken as 1", 33, 0},
                      {"not a multiple of the grain", 10, 7}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::atomic<int>> hits(row.count);
    std::mutex mutex;
    std::vector<uint64_t> lengths;
    parallel::ForEachPiece(row.count, row.grain, [&](uint64_t begin, uint64_t end) {
      for (uint64_t i = begin; i < end; ++i) ++hits[i];
      const std::lock_guard<std::mutex> lock(mutex);
      lengths.push_back(end - begin);
    });
    for (uint64_t i = 0; i < row.count; ++i) ASSERT_EQ(hits[i], 1) << "index " << i;
    for (uint64_t length : lengths) {
      if (lengths.size() > 1) {
        EXPECT_GE(length, std::max<uint64_t>(row.grain, 1));
      }
      EXPECT_GT(length, 0u);
    }
  }
}

TEST(RunOnThreads, AThrowOnAnyThreadReachesTheCallerAfterEveryThreadEnded) {
  const unsigned count = std::max(2u, parallel::WorkerCount());
  for (unsigned thrower = 0; thrower < count; ++thrower) {
    SCOPED_TRACE(thrower);
    std::atomic<unsigned> ended{0};
    EXPECT_THROW(parallel::RunOnThreads(count,
                                        [&](unsigned index) {
                                          if (index == thrower) throw std::bad_alloc();
                                          ++ended;
                                        }),
                 std::bad_alloc);
    // Every other thread ran to its end before the throw came back.
    EXPECT_EQ(ended, count - 1);
  }
}

TEST(ForEachPiece, AThrowFromAPieceReachesTheCallerAndStopsThePiecesNotYetTaken) {
  // 4 pieces a thread; the first throws at once, every other takes 50 ms. Had the job gone on, all
  // but the first would be done; stopped, each other thread finishes the one piece it holds.
  const uint64_t workers = parallel::WorkerCount();
  if (workers < 2) GTEST_SKIP() << "one thread: nothing runs beside the failing piece";
  std::atomic<uint64_t> done{0};
  EXPECT_THROW(parallel::ForEachPiece(1 << 20, 1,
                                      [&](uint64_t begin, uint64_t) {
                                        if (begin == 0) throw std::runtime_error("first piece");
                                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                        ++done;
                                      }),
               std::runtime_error);
  EXPECT_LE(done, 2 * workers - 1);
}

}  // namespace
