// The simplifier's plain-array interface: a picture's samples in, a triangle mesh out whose every
// vertex lies exactly where the full build places it. Data: the caller owns the input arrays; the
// output holds vertices as x, y, z floats, triangles as three vertex numbers each, and per vertex
// its index in the full build's vertex array. Nothing here knows of files, the host or the CLI.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "parallel/uninitialised_allocator.h"

namespace simplify {

struct Input {
  // 8-bit pixels, blue, green, red; memory row r starts at pixels + r * stride. Mesh row 0 of the
  // plane and the cylinder is the picture's bottom row, of the sphere its top one.
  const uint8_t* pixels = nullptr;
  int64_t stride = 0;
  bool topDown = false;  // memory row 0 is the picture's top row
  int32_t width = 0;     // at least 3 by 3
  int32_t rows = 0;
  // A 16-bit picture's samples (blue, green, red at (memory row * width + column) * 3), whose
  // brightness the height law reads in place of the 8-bit pixels'; null for an 8-bit picture.
  const uint16_t* samples16 = nullptr;
  // A raster's values (at memory row * width + column, rows as `pixels`'), the brightness the law
  // reads in place of the pixels' and samples16: any real number (0 .. 765 for a levelled raster,
  // metres under perUnit), NaN where there is none (the plane only). With values, `pixels` may be
  // null and is not read. The plane then keeps the cells whose four corners have values; every
  // pixel with a value must be a corner of one.
  const float* values = nullptr;
  // The true-scale law (the plane): z = value * perUnit, the values spanning valueLow ..
  // valueHigh; perUnit 0 for none. `invert` does not apply under it.
  double perUnit = 0;
  double valueLow = 0, valueHigh = 0;
  int32_t type = 0;           // 0 plane, 1 cylinder, 2 sphere
  double height = 0;          // the plane's white-over-black height; 0: the extension's law
  double relief = 0;          // the round types' relief, 0 < D <= 1; 0: the extension's law
  bool invert = false;        // brightness s read as 765 - s
  double maxError = 0;        // bound, a fraction of the law's height range; 0 for none
  uint64_t maxTriangles = 0;  // 0 for none
  double size = 0;            // the longer horizontal side after scaling, as --size; 0: none
  unsigned threads = 1;       // threads, the caller's own included; the mesh does not depend on
                              // their number
  // Under an error bound and no triangle limit the grid is simplified in tiles about this many
  // pixels across, side by side; 0: a side from the picture's size. The mesh depends on it.
  int32_t tileSide = 0;
  // When given, grows to width * rows as the picture is done (tile by tile), for a progress line
  // read on another thread.
  std::atomic<uint64_t>* pixelsDone = nullptr;
  // Memory the process can still take when the simplification starts; 0: unknown, not checked.
  // Once the tiles are done and the mesh's size is known, a mesh that would need more is refused.
  uint64_t freeBytes = 0;
};

// Why a simplification failed, for a caller that words it its own way.
enum class Failure : int32_t {
  kNone,
  kUnusable,            // not a 3 by 3 grid of a known type
  kTooLarge,            // the mesh is too large for 32-bit vertex and triangle numbers
  kLimitBelowCoarsest,  // maxTriangles below the coarsest mesh (coarsestTriangles)
  kCannotScale,         // no horizontal extent, or not finite once scaled to `size`
  kNoMemory,
};

// Vertex numbers, not zeroed when sized: a caller's mesh of the same type can take them over.
using Indices = std::vector<uint32_t, parallel::UninitialisedAllocator<uint32_t>>;

struct Output {
  std::vector<float> vertices;      // x, y, z per vertex, in the full build's vertex order
  Indices triangles;                // three vertex numbers per triangle, facing out (plane: up)
  std::vector<uint32_t> fullIndex;  // per vertex, its index in the full build's vertex array
  std::vector<uint32_t> rim;        // plane: the rim's vertices counter-clockwise from (0, 0)
  // The plane over a raster's holes: triangles were left out there (then `rim` is empty).
  bool holes = false;
  bool halfTurn = false;  // the plane: written with the full build's half turn about z
  double largestError =
      0;  // over every pixel with a value, a fraction of the height range (radial for the
          // round types); infinite when some pixel's ray meets no triangle
  Failure failure = Failure::kNone;
  uint64_t coarsestTriangles = 0;  // with kLimitBelowCoarsest
  uint64_t neededBytes = 0;        // with kNoMemory when it was known: what the mesh would need
};

// Whether a grid's points can be numbered in 32 bits, so that the simplifier can take it at all; a
// caller can ask from the picture's size alone, before decoding it. Whether its mesh fits is known
// only once its tiles are done (Failure::kTooLarge, or the memory it needs against freeBytes).
constexpr bool SizeFits(int64_t width, int64_t rows) {
  return width >= 0 && rows >= 0 && width < (int64_t(1) << 31) && rows < (int64_t(1) << 31) &&
         (uint64_t(width) + 1) * (uint64_t(rows) + 2) <= uint64_t(INT32_MAX);
}

// Greedy insertion into a Delaunay triangulation of the grid until every pixel is within the bound
// or the next insertion would pass the triangle limit; without a limit, in tiles on every thread
// given, joined into one mesh without cracks. False with a one-line reason (no program
// name) when the input cannot be simplified, the limit is below the coarsest mesh, the mesh is too
// large for 32-bit numbers or for the free memory (the reason then says how much it needs and how
// much is free), memory runs out or the mesh cannot be scaled.
bool Simplify(const Input& input, Output* output, std::string* reason);

}  // namespace simplify
