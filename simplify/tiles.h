// The grid cut into tiles that are simplified side by side: the lines the tiles share get their
// vertices first, by a one-dimensional greedy pass along each within the bound, so that both
// neighbours meet on the same border vertices; then greedy insertion runs inside every tile with
// its outline fixed, on as many threads as asked, and the tiles are joined into one triangulation.
// Data: tile boundaries as sorted parameter columns and rows, the first and last the grid's own.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "simplify/greedy.h"
#include "simplify/surface.h"

namespace simplify {

struct TileLayout {
  std::vector<int32_t> columns;  // tile i spans columns columns[i] .. columns[i + 1]
  std::vector<int32_t> rows;     // tile row j spans rows rows[j] .. rows[j + 1]
};

// Tiles about `side` parameter steps across (at least 1). The round types get at least six
// columns of tiles, so that no triangle spans half a turn.
TileLayout LayOutTiles(const Surface& s, int32_t side);

// The side a picture's tiles get when the caller names none: from its size alone, so that the
// mesh is the same on any number of threads.
int32_t DefaultTileSide(int32_t width, int32_t rows);

// The kept points strictly between a and b (on one parameter row or column) after a
// one-dimensional greedy pass within `bound`, in order from a.
std::vector<Point> SimplifyLine(const Surface& s, Point a, Point b, double bound);

// Greedy insertion within `bound` in every tile of `layout` on up to `threads` threads, joined
// into `greedy` (made for the same surface) in tile order, so the result does not depend on the
// thread count. `done`, when given, grows by each tile's pixels as the tile is finished. Before
// the join, `admit` is asked with the joined mesh's point and triangle counts; when it says no,
// nothing is joined and the result is false.
bool TiledGreedy(const Surface& s, const TileLayout& layout, double bound, unsigned threads,
                 std::atomic<uint64_t>* done,
                 const std::function<bool(uint64_t points, uint64_t triangles)>& admit,
                 Greedy* greedy);

}  // namespace simplify
