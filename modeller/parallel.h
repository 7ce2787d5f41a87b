// Large jobs of the stand-in host spread over a few threads: filling a primitive's arrays,
// tessellating, and the export's chunks.
#pragma once
#include <cstdint>
#include <functional>

namespace modeller {

// The threads such a job uses, the calling one included: the processor's, at most 8 (the machines
// are shared, and past that the memory bus, not the cores, sets the pace).
unsigned WorkerCount();

// Runs work(0) on the calling thread and work(1) .. work(count - 1) on threads of their own, and
// returns when all have returned. A thread that cannot be started is left out, so `work` must get
// the job done with any of them missing but 0. `work` must not throw.
void RunOnThreads(unsigned count, const std::function<void(unsigned index)>& work);

// Calls body(begin, end) for consecutive pieces of [0, count) that together cover it once, each at
// least `grain` long (except a shorter whole), on up to WorkerCount() threads; returns when every
// piece is done. `body` must not throw.
void ForEachPiece(uint64_t count, uint64_t grain, const std::function<void(uint64_t, uint64_t)>& body);

}  // namespace modeller
