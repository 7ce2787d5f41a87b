// Orbit camera, projection and flat shading of the main view.
#include "modeller/program/view_render.h"

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

struct Basis {
  Vec3 eye, right, up, forward;
};

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Normalise(const Vec3& v) {
  const float length = std::sqrt(Dot(v, v));
  return length > 0 ? Vec3{v.x / length, v.y / length, v.z / length} : Vec3{};
}

Basis CameraBasis(const OrbitCamera& camera) {
  const float cp = std::cos(camera.pitch), sp = std::sin(camera.pitch);
  const float cy = std::cos(camera.yaw), sy = std::sin(camera.yaw);
  Basis basis;
  const Vec3 back{cp * cy, cp * sy, sp};  // from the target towards the eye
  basis.eye = {camera.target.x + camera.distance * back.x,
               camera.target.y + camera.distance * back.y,
               camera.target.z + camera.distance * back.z};
  basis.forward = {-back.x, -back.y, -back.z};
  // The eye never reaches the poles (Orbit clamps pitch), so forward and z are never parallel.
  basis.right = Normalise(Cross(basis.forward, Vec3{0, 0, 1}));
  basis.up = Cross(basis.right, basis.forward);
  return basis;
}

float NearPlane(const OrbitCamera& camera) { return camera.distance * 0.01f; }

bool ProjectWith(const Basis& basis, float nearPlane, float scale, int width, int height,
                 const Vec3& world, Vec3& screen) {
  const Vec3 d = Sub(world, basis.eye);
  const float depth = Dot(d, basis.forward);
  if (!(depth >= nearPlane)) return false;
  screen.x = width * 0.5f + Dot(d, basis.right) * scale / depth;
  screen.y = height * 0.5f - Dot(d, basis.up) * scale / depth;
  // Affine in 1/depth, so interpolating it linearly across a triangle on screen is exact.
  screen.z = 1.0f - nearPlane / depth;
  return true;
}

// Pixels per unit of view-space height at depth 1.
float ProjectionScale(const OrbitCamera& camera, int height) {
  return (height * 0.5f) / std::tan(camera.fovY * 0.5f);
}

uint32_t Shade(uint32_t colour, float intensity) {
  intensity = std::clamp(intensity, 0.0f, 1.0f);
  const auto channel = [&](int shift) {
    return uint32_t(std::lround(float((colour >> shift) & 0xFF) * intensity)) << shift;
  };
  return channel(16) | channel(8) | channel(0);
}

}  // namespace

void AddFace(Mesh& mesh, const int32_t* indices, int32_t count) {
  mesh.indices.insert(mesh.indices.end(), indices, indices + std::max(count, 0));
  mesh.faceStart.push_back(int32_t(mesh.indices.size()));
}

Vec3 ApplyTransform(const float m[12], const Vec3& v) {
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3], m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7],
          m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]};
}

Box BoundingBox(const std::vector<Mesh>& meshes) {
  Box box;
  for (const Mesh& mesh : meshes) {
    for (const Vec3& v : mesh.vertices) {
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) continue;
      if (box.empty) {
        box.min = box.max = v;
        box.empty = false;
        continue;
      }
      box.min = {std::min(box.min.x, v.x), std::min(box.min.y, v.y), std::min(box.min.z, v.z)};
      box.max = {std::max(box.max.x, v.x), std::max(box.max.y, v.y), std::max(box.max.z, v.z)};
    }
  }
  return box;
}

void FrameBox(OrbitCamera& camera, const Box& box, int width, int height) {
  if (box.empty) {
    camera.target = {};
    camera.distance = 4.0f;
    return;
  }
  camera.target = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                   (box.min.z + box.max.z) * 0.5f};
  float radius = std::sqrt(Dot(Sub(box.max, box.min), Sub(box.max, box.min))) * 0.5f;
  if (!(radius > 1e-6f)) radius = 1e-6f;
  const float aspect = height > 0 ? float(width) / float(height) : 1.0f;
  const float halfY = camera.fovY * 0.5f;
  const float halfX = std::atan(std::tan(halfY) * std::min(aspect, 1.0f));
  const float half = std::min(halfY, halfX);
  // A sphere of this radius seen from this distance subtends exactly the half angle; a margin of
  // 5% keeps its silhouette off the border.
  camera.distance = radius / std::sin(half) * 1.05f;
}

void Orbit(OrbitCamera& camera, int dx, int dy) {
  constexpr float kRadiansPerPixel = 0.01f;
  constexpr float kPitchLimit = 1.55f;
  camera.yaw -= float(dx) * kRadiansPerPixel;
  camera.pitch = std::clamp(camera.pitch + float(dy) * kRadiansPerPixel, -kPitchLimit, kPitchLimit);
}

void Zoom(OrbitCamera& camera, int wheelDelta) {
  const float notches = float(wheelDelta) / 120.0f;
  camera.distance *= std::pow(0.85f, notches);
  camera.distance = std::clamp(camera.distance, 1e-4f, 1e7f);
}

bool Project(const OrbitCamera& camera, int width, int height, const Vec3& world, Vec3& screen) {
  return ProjectWith(CameraBasis(camera), NearPlane(camera), ProjectionScale(camera, height), width,
                     height, world, screen);
}

void RenderScene(Image& image, const OrbitCamera& camera, const std::vector<Mesh>& meshes,
                 uint32_t background) {
  ClearImage(image, background);
  const Basis basis = CameraBasis(camera);
  const float nearPlane = NearPlane(camera);
  const float scale = ProjectionScale(camera, image.height);
  // A fixed light, high above the scene and off to one side, so that height reads as brightness
  // from every side the camera orbits to.
  const Vec3 light = Normalise(Vec3{-0.55f, -0.35f, 0.55f});
  std::vector<Vec3> screen;
  std::vector<char> visible;
  for (const Mesh& mesh : meshes) {
    const int32_t vertexCount = int32_t(mesh.vertices.size());
    screen.resize(mesh.vertices.size());
    visible.resize(mesh.vertices.size());
    for (int32_t v = 0; v < vertexCount; ++v)
      visible[v] = ProjectWith(basis, nearPlane, scale, image.width, image.height, mesh.vertices[v],
                               screen[v]);
    for (size_t f = 0; f + 1 < mesh.faceStart.size(); ++f) {
      const int32_t begin = mesh.faceStart[f], end = mesh.faceStart[f + 1];
      if (end - begin < 3) continue;
      bool drawable = true;
      Vec3 normal{};  // Newell's normal: sound for any simple polygon, also a non-planar one
      for (int32_t i = begin; i < end && drawable; ++i) {
        const int32_t a = mesh.indices[i], b = mesh.indices[i + 1 < end ? i + 1 : begin];
        if (a < 0 || a >= vertexCount || b < 0 || b >= vertexCount || !visible[a]) {
          drawable = false;
          break;
        }
        const Vec3& p = mesh.vertices[a];
        const Vec3& q = mesh.vertices[b];
        normal.x += (p.y - q.y) * (p.z + q.z);
        normal.y += (p.z - q.z) * (p.x + q.x);
        normal.z += (p.x - q.x) * (p.y + q.y);
      }
      if (!drawable) continue;  // a face crossing the near plane is left out rather than clipped
      const float lit = std::fabs(Dot(Normalise(normal), light));
      const uint32_t colour = Shade(mesh.colour, 0.2f + 0.8f * lit);
      if (end - begin <= 4) {
        const Vec3& first = screen[mesh.indices[begin]];
        for (int32_t i = begin + 1; i + 1 < end; ++i)
          FillTriangle(image, first, screen[mesh.indices[i]], screen[mesh.indices[i + 1]], colour);
        continue;
      }
      // A larger polygon (a displaced cylinder's cap) is star-shaped about its centre but seldom
      // about a corner, so it is fanned from its centroid.
      Vec3 centre{};
      for (int32_t i = begin; i < end; ++i) {
        const Vec3& p = mesh.vertices[mesh.indices[i]];
        centre = {centre.x + p.x, centre.y + p.y, centre.z + p.z};
      }
      const float n = float(end - begin);
      Vec3 middle;
      if (!ProjectWith(basis, nearPlane, scale, image.width, image.height,
                       Vec3{centre.x / n, centre.y / n, centre.z / n}, middle))
        continue;
      for (int32_t i = begin; i < end; ++i)
        FillTriangle(image, middle, screen[mesh.indices[i]],
                     screen[mesh.indices[i + 1 < end ? i + 1 : begin]], colour);
    }
  }
}

}  // namespace viewer
