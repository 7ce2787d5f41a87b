// The one thread pool: large jobs spread over a few threads (filling a primitive's arrays,
// tessellating, the export's chunks).
#pragma once
#include <cstdint>
#include <functional>

namespace parallel {

// The threads such a job uses, the calling one included: every core the processor has, unless
// SetWorkerCount chose another number.
unsigned WorkerCount();

// Sets what WorkerCount returns from now on (at least 1); 0 goes back to every core. Set it before
// a job starts, not while one runs.
void SetWorkerCount(unsigned count);

// Runs work(0) on the calling thread and work(1) .. work(count - 1) on threads of their own, and
// returns when all have returned. A thread that cannot be started is left out, so `work` must get
// the job done with any of them missing but 0. When `work` throws on any thread (std::bad_alloc on
// a helper, say), the others still run to their end and then the first exception is thrown here.
void RunOnThreads(unsigned count, const std::function<void(unsigned index)>& work);

// Calls body(begin, end) for consecutive pieces of [0, count) that together cover it once, each at
// least `grain` long (except a shorter whole), on up to WorkerCount() threads; returns when every
// piece is done. An exception from `body` reaches the caller after every thread has stopped; the
// pieces not yet taken are then left undone.
void ForEachPiece(uint64_t count, uint64_t grain,
                  const std::function<void(uint64_t, uint64_t)>& body);

// The same on up to `threads` threads, the caller's count (0 or 1: the calling thread alone), in at
// most 4 * threads pieces.
void ForEachPiece(uint64_t count, uint64_t grain, unsigned threads,
                  const std::function<void(uint64_t, uint64_t)>& body);

}  // namespace parallel
