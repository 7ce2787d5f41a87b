// How the writers cut a file into chunks, and what one writing thread holds at most because of it:
// the mesh-format table takes its memory column from here. Private to meshio/.
#pragma once
#include <algorithm>
#include <cstdint>

namespace meshio::chunking {

// Vertices a chunk: one range of NormalRanges, whose scratch is 64 bytes a vertex of running sums
// and 12 of normals.
constexpr uint64_t kVertices = 1 << 15;
constexpr uint64_t kNormalScratch = (64 + 12) * kVertices;
// Faces a chunk of each format's face list: about a megabyte or two of quads.
constexpr uint64_t kPlyFaces = 1 << 16;  // 17 bytes a quad
constexpr uint64_t kStlFaces = 1 << 14;  // 100 bytes a quad (two triangles)
constexpr uint64_t kObjFaces = 1 << 15;  // at most 46 bytes a quad, 92 with texture indices
constexpr uint64_t kGlbFaces = 1 << 16;  // 24 bytes a quad
// The longest "v" line: "v", three numbers of up to 15 characters with their spaces, "\n".
constexpr uint64_t kObjVertexLine = 1 + 3 * 16 + 1;
// The longest "vt" line: "vt", two numbers with their spaces, "\n".
constexpr uint64_t kObjTextureLine = 2 + 2 * 16 + 1;

// Two chunks (one being written, one being made) per thread, plus its scratch.
constexpr uint64_t kObjBytesPerWorker = 2 * std::max(kObjVertexLine * kVertices, 92 * kObjFaces);
// A PLY vertex is 32 bytes with its texture coordinates.
constexpr uint64_t kPlyBytesPerWorker =
    2 * std::max(32 * kVertices, 17 * kPlyFaces) + kNormalScratch;
constexpr uint64_t kStlBytesPerWorker = 2 * 100 * kStlFaces;
constexpr uint64_t kGlbBytesPerWorker =
    2 * std::max(12 * kVertices, 24 * kGlbFaces) + kNormalScratch;

}  // namespace meshio::chunking
