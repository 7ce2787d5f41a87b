// The three surfaces the simplifier fits: the plane, the cylinder and the sphere over the picture's
// parameter grid. Data: a Surface holds the picture (as a PixelGrid view), each brightness's wanted
// height or radius (a 766-entry table), and per column and row the ray directions that the error is
// measured along; parameter points are integer (column, mesh row) pairs, columns 0 .. lastColumn
// (the round types repeat column 0 as column W) and rows firstRow .. lastRow (the sphere's poles
// are rows -1 and H). A raster's real values replace the pixels where given, NaN a hole: the plane
// then keeps only the cells whose four corners have values, and the finite corners of the others
// (the boundary points, sorted by row, then column) are vertices from the start.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "api/ring_trig.h"
#include "api/tsxapi.h"
#include "bitmap/pixel_grid.h"
#include "builders/height_law.h"
#include "builders/sampling.h"

namespace simplify {

constexpr double kPi = 3.14159265358979323846;
// The error of a pixel under a triangle that does not stand for the surface there (no area, or
// folded over the axis): larger than any real error, so such pixels go in first.
constexpr double kUnfit = 1e6;

struct Surface {
  int32_t type = kPlane;
  const PixelGrid* grid = nullptr;
  int32_t w = 0, h = 0;               // the picture
  int32_t lastColumn = 0;             // parameter columns 0 .. lastColumn
  int32_t firstRow = 0, lastRow = 0;  // parameter rows
  double range = 1;                   // the full height (or radius) range
  double value[766] = {};  // wanted height or radius of each brightness (the plane: as stored)
  bool reshaped = false;   // a law other than the extension's moves the built vertices
  HeightLaw law;
  bool invert = false;
  const uint16_t* samples16 = nullptr;  // a 16-bit picture's samples, which the law reads instead
  const float* values = nullptr;        // a raster's values, read instead of either; NaN: no value
  bool fromTable = true;                // neither: the 8-bit pixels through `value`
  bool holes = false;                   // some value is NaN
  // The finite pixels that are a corner of a cell with a NaN corner, by row, then column; row n's
  // columns are boundaryC[boundaryRow[n] .. boundaryRow[n + 1]).
  std::vector<int32_t> boundaryC;
  std::vector<size_t> boundaryRow;
  std::vector<double> cosColumn, sinColumn;   // ray direction per parameter column
  std::vector<ring_trig::CosSin> ringColumn;  // the full build's column cosines and sines
  std::vector<double> rowZ;           // cylinder: the ring's z; sphere: cos of the polar angle
  std::vector<double> rowSin;         // sphere: sin of the polar angle
  std::vector<float> planeX, planeY;  // plane: the grid's x per column and y per row
  float poleZ[2] = {};                // sphere: z of pole 0 and pole 1

  bool Wraps() const { return type != kPlane; }
  int32_t PixelColumn(int32_t c) const { return c == w ? 0 : c; }
  const uint8_t* Row(int32_t n) const {
    const int32_t memoryRow = type == kSphere ? TopDownRow(*grid, n) : BottomUpRow(*grid, n);
    return grid->bits + int64_t(memoryRow) * RowStride(*grid);
  }
  int32_t MemoryRow(int32_t n) const {
    return type == kSphere ? TopDownRow(*grid, n) : BottomUpRow(*grid, n);
  }
  // The raster's value at pixel column pc of mesh row n.
  float Value(int32_t n, int32_t pc) const {
    return values[size_t(MemoryRow(n)) * size_t(w) + size_t(pc)];
  }
  // True for a pixel with no value (only a raster has them).
  bool Hole(int32_t c, int32_t n) const { return holes && std::isnan(Value(n, PixelColumn(c))); }
  // True for the plane's cell with corners (c, n) .. (c + 1, n + 1) when all four have values.
  bool CellKept(int32_t c, int32_t n) const {
    return !Hole(c, n) && !Hole(c + 1, n) && !Hole(c, n + 1) && !Hole(c + 1, n + 1);
  }
  // The brightness the extension's own displacement reads: a raster's values are then whole
  // numbers 0 .. 765 (otherwise the law places every vertex).
  int32_t Brightness(int32_t c, int32_t n) const {
    if (values != nullptr) return int32_t(Value(n, PixelColumn(c)));
    const uint8_t* p = Row(n) + 3 * int64_t(PixelColumn(c));
    return int32_t(p[0]) + int32_t(p[1]) + int32_t(p[2]);
  }
  // The wanted height or radius of pixel column pc of mesh row n, whose 8-bit pixel is at p: from
  // the table, or from the 16-bit samples or the raster's values through the law; NaN at a hole.
  double WantedAt(int32_t n, int32_t pc, const uint8_t* p) const {
    if (fromTable) return value[p[0] + p[1] + p[2]];
    return WantedRead(n, pc);
  }
  double WantedRead(int32_t n, int32_t pc) const;
  double Wanted(int32_t c, int32_t n) const {
    const int32_t pc = PixelColumn(c);
    return WantedAt(n, pc, Row(n) + 3 * int64_t(pc));
  }
};

// Fills `s` for the grid, type and law: the tables above and, for the sphere, the poles.
// `values`, when given, replaces the pixels and samples16.
void SetUp(Surface& s, const PixelGrid& grid, int32_t type, const HeightLaw& law, bool invert,
           const uint16_t* samples16, const float* values = nullptr);
// Index in the full build's vertex array of parameter point (c, n).
uint32_t FullIndex(const Surface& s, int32_t c, int32_t n);
// The vertex the full build places at parameter point (c, n), before any vertex transform.
tsxVertex PlacedVertex(const Surface& s, int32_t c, int32_t n);

}  // namespace simplify
