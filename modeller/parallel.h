// Large jobs of the stand-in host spread over a few threads: filling a primitive's arrays,
// tessellating, and the export's chunks.
#pragma once
#include <cstdint>
#include <functional>

namespace modeller {

// The threads such a job uses, the calling one included: the processor's, at most 8 (the machines
// are shared, and past that the memory bus, not the cores, sets the pace).
unsigned WorkerCount();

// Calls body(begin, end) for consecutive pieces of [0, count) that together cover it once, each at
// least `grain` long (except a shorter whole), on up to WorkerCount() threads; returns when every
// piece is done. A thread that cannot be started leaves its pieces to the others. `body` must not
// throw.
void ForEachPiece(uint64_t count, uint64_t grain, const std::function<void(uint64_t, uint64_t)>& body);

}  // namespace modeller
