// --max-error and --max-triangles: a triangle mesh of the picture with far fewer vertices than one
// per pixel, built straight from the pixels (the full mesh is never made), every kept vertex placed
// exactly where the full build places it, and the error measured afterwards at every pixel.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pixel_grid.h"
#include "modeller/polyhedron.h"

struct SimplifyRequest {
  const PixelGrid* grid;  // an accepted grid (3 by 3 or more)
  int32_t type;           // PrimitiveType
  double maxError;        // fraction of the full height range; 0 for none
  uint64_t maxTriangles;  // 0 for none
  // The options' height law (0: the extension's), --invert and --size (0: none), as the full build
  // applies them; the error is a fraction of the law's height range.
  double height = 0;
  double relief = 0;
  bool invert = false;
  double size = 0;
  int32_t threads = 0;  // threads for the scans; 0: parallel::WorkerCount()
  // A 16-bit picture's samples (blue, green, red per pixel, in the grid's row order), whose
  // brightness the law reads in place of the 8-bit pixels'; null for an 8-bit picture.
  const uint16_t* samples16 = nullptr;
  // An elevation raster's values (per pixel, in the grid's row order), read in place of both; NaN
  // where there is none (the plane only: those cells are left out, and the rim is then empty). The
  // grid then gives the size and row order, its pixels are not read (its bits may be null).
  const float* values = nullptr;
  // The true-scale law: z = value * perUnit, the values spanning valueLow .. valueHigh; 0: none.
  double perUnit = 0;
  double valueLow = 0, valueHigh = 0;
  // When given, grows to width * rows as the picture is done, for the progress line.
  std::atomic<uint64_t>* pixelsDone = nullptr;
};

struct SimplifiedMesh {
  // Triangles only, facing out (the plane: up, one-sided); the plane carries the full build's
  // vertex transform. Vertices in the full build's vertex-array order.
  std::unique_ptr<modeller::Polyhedron> polyhedron;
  // For each vertex, its index in the full build's vertex array.
  std::vector<uint32_t> fullIndex;
  // The plane's rim: its vertices counter-clockwise seen from above, from grid position (0, 0).
  std::vector<uint32_t> rim;
  // The largest error measured over every pixel, as a fraction of the full height range (radial
  // for the cylinder and the sphere); infinite when some pixel's ray meets no triangle.
  double largestError = 0;
};

// Greedy insertion into a Delaunay triangulation of the grid: the pixel worst fitted by the mesh is
// added until every pixel is within maxError or the next one would pass maxTriangles. The grid's
// corners are always kept; the cylinder and the sphere start from six columns round their top and
// bottom rings. Returns false with a one-line reason when maxTriangles is below that start, when
// the grid is too large for 32-bit vertex numbers, or when memory runs out.
bool SimplifyGrid(const SimplifyRequest& request, SimplifiedMesh* mesh, std::string* message);
