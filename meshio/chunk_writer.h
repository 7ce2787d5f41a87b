// A file written in chunks that a few threads make while the calling thread writes the ones before:
// the export's writers format and write at once, in the file's order.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "parallel/uninitialised_allocator.h"

namespace meshio {

// One chunk's bytes; its producer sizes it (unset bytes, so sizing costs nothing) and fills it.
using ChunkBytes = std::vector<char, parallel::UninitialisedAllocator<char>>;

// produce(chunk, worker, bytes): the bytes of chunk `chunk` into `bytes` (empty on entry), on the
// thread numbered `worker` (0 .. WorkerCount() - 1, one chunk at a time each, so per-worker
// scratch needs no lock). False when the chunk cannot be made.
using ChunkProducer = std::function<bool(uint64_t chunk, unsigned worker, ChunkBytes& bytes)>;

// Makes chunks 0 .. count - 1 on up to WorkerCount() threads and writes each to `out` in order as
// soon as those before it are written; at most two chunks a thread are held at once. Returns false
// when a chunk could not be made (or its producer threw) or a write failed, with errno set as the
// failing step on its own thread left it (ENOMEM for std::bad_alloc); then no later chunk is
// written and the threads stop.
bool WriteChunks(std::FILE* out, uint64_t count, const ChunkProducer& produce);

// What the chunk writers of this process have spent so far, added up over their threads, in
// seconds: making chunks and writing them (the writes of one file never overlap). For timing a
// command.
struct ChunkTimes {
  double making = 0;
  double writing = 0;
};
ChunkTimes ChunkTimesSoFar();

}  // namespace meshio
