// The main view's scene drawing: meshes in world space, an orbit camera that frames their bounding
// box, perspective projection and flat shading with a fixed light, both faces of every polygon.
#pragma once
#include <cstdint>
#include <vector>

#include "modeller/program/rasteriser.h"

namespace viewer {

// One polyhedron as the view draws it: world-space vertices and polygons as index runs
// (face f is indices[faceStart[f]] .. indices[faceStart[f + 1] - 1]).
struct Mesh {
  std::vector<Vec3> vertices;
  std::vector<int32_t> indices;
  std::vector<int32_t> faceStart{0};
  uint32_t colour = 0xC8C8C8;
};

// Adds a polygon given by its vertex indices.
void AddFace(Mesh& mesh, const int32_t* indices, int32_t count);

// A host vertex transform, three rows of four floats: row i holds the i-th row of the linear part
// followed by the translation, so world_i = m[4i]*x + m[4i+1]*y + m[4i+2]*z + m[4i+3].
Vec3 ApplyTransform(const float transform12[12], const Vec3& v);

struct Box {
  Vec3 min, max;
  bool empty = true;
};
Box BoundingBox(const std::vector<Mesh>& meshes);

// Looks at `target` from `distance` away; yaw turns about the world's z axis, pitch lifts the eye
// above the xy plane (radians). fovY is the vertical field of view.
struct OrbitCamera {
  Vec3 target;
  float yaw = -0.9f;
  float pitch = 0.75f;
  float distance = 4.0f;
  float fovY = 0.6f;
};

// Centres the camera on the box and moves it back until the box's bounding sphere fits the
// narrower of the two fields of view of a width x height image; yaw and pitch are kept.
void FrameBox(OrbitCamera& camera, const Box& box, int width, int height);
// Turns by pixels dragged; pitch stays short of straight up and down.
void Orbit(OrbitCamera& camera, int dx, int dy);
// One wheel notch (120 units) in moves 15% closer; out moves away. The distance stays positive.
void Zoom(OrbitCamera& camera, int wheelDelta);

// Screen position of a world point: x, y in pixels, z the depth the z-buffer compares. Returns
// false when the point is not in front of the camera's near plane.
bool Project(const OrbitCamera& camera, int width, int height, const Vec3& world, Vec3& screen);

// Clears the image and draws every mesh, each polygon in one flat shade of its mesh's colour: a
// triangle or quad as a fan from its first corner, a larger polygon as a fan from its centroid. The
// light is fixed in the world (from high above) and lights either side of a polygon alike, so back
// faces are drawn and lit too.
void RenderScene(Image& image, const OrbitCamera& camera, const std::vector<Mesh>& meshes,
                 uint32_t background);

}  // namespace viewer
