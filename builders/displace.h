// The three displacements over a host vertex array (x, y, z floats per vertex), pure geometry.
#pragma once
#include <atomic>
#include <cstdint>

#include "bitmap/pixel_grid.h"

// Height scale of the plane: 1/765 rounded to single precision (bits 0x3AAB5601).
extern const float kHeightScale;
// Radius scale of the cylinder and the sphere: 1/766 rounded to single precision (bits 0x3AAB1CBE).
extern const float kRadiusScale;

// Where a displacement stands, for whoever shows progress; either pointer may be null. Written once
// per outer loop step, not per vertex.
struct DisplaceProgress {
  std::atomic<int32_t>* row;
  std::atomic<int32_t>* column;
};

// Vertex counts of the host's primitives for a grid of `width` by `rows` pixels.
uint64_t PlaneVertexCount(int32_t width, int32_t rows);     // W*H + (W-2)*(H-2)
uint64_t CylinderVertexCount(int32_t width, int32_t rows);  // W*H
uint64_t SphereVertexCount(int32_t width, int32_t rows);    // 2 + W*H

// Each takes a grid for which CanSample holds and the vertex array of the primitive created for it,
// with the count above; it writes only what its rule writes, in place.

// Plane: z of every grid vertex (column by column) and of every interior twin from its pixel's
// brightness times kHeightScale; x and y untouched.
void DisplacePlane(const PixelGrid& grid, float* vertices, DisplaceProgress progress = {});

// Cylinder: (x, y) of every ring vertex scaled to the radius (brightness + 1) * kRadiusScale,
// keeping its direction from the axis; z untouched. A vertex on the axis (x = y = 0) keeps its
// position.
void DisplaceCylinder(const PixelGrid& grid, float* vertices, DisplaceProgress progress = {});

// Sphere: every ring vertex moved along its ray from the origin to the radius
// (brightness + 1) * kRadiusScale (a vertex at the origin keeps its position), then pole 0's z set
// to the mean z of ring 0 and pole 1's z to the mean z of ring H - 2; x and y of the poles
// untouched.
void DisplaceSphere(const PixelGrid& grid, float* vertices, DisplaceProgress progress = {});
