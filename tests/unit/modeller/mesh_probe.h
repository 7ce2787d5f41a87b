// Test helpers over the stand-in host's C API: a polyhedron read back whole, primitives created as
// the builders create them, and the closed-surface and adjacency checks.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "api/tsxapi.h"
#include "modeller/tsxapi_probe.h"

namespace mesh_probe {

enum Type { kPlane = 0, kCylinder = 1, kSphere = 2 };
inline const char* TypeName(int type) {
  return type == kPlane ? "plane" : type == kCylinder ? "cylinder" : "sphere";
}

// The create call that a build for a W x H picture makes.
inline tsxPolyhedron* CreateForPicture(int type, int32_t w, int32_t h) {
  switch (type) {
    case kPlane:
      return tsxCreatePlane(w - 1, h - 1);
    case kCylinder:
      return tsxCreateCylinder(w, h, 1.0f, 1.0f, 2.0f);
    default:
      return tsxCreateSphere(w, h + 1, 1.0f);
  }
}

struct Mesh {
  std::vector<tsxVertex> vertices;
  std::vector<std::vector<int32_t>> faces;
  std::vector<std::vector<int32_t>> neighbours;  // empty when adjacency is not computed
};

// Everything the probe shows of a polyhedron.
inline Mesh Read(tsxPolyhedron* p) {
  Mesh mesh;
  const int32_t v = tsxProbeVertexCount(p);
  const tsxVertex* vertices = tsxProbeVertices(p);
  if (vertices != nullptr) mesh.vertices.assign(vertices, vertices + v);
  const int32_t f = tsxProbeFaceCount(p);
  bool adjacency = f > 0 && tsxProbeFaceNeighbours(p, 0, nullptr, 0) >= 0;
  for (int32_t i = 0; i < f; ++i) {
    const int32_t size = tsxProbeFaceVertices(p, i, nullptr, 0);
    std::vector<int32_t> face(size > 0 ? size : 0);
    tsxProbeFaceVertices(p, i, face.data(), size);
    mesh.faces.push_back(std::move(face));
    if (adjacency) {
      std::vector<int32_t> across(size > 0 ? size : 0);
      EXPECT_EQ(tsxProbeFaceNeighbours(p, i, across.data(), size), size) << "face " << i;
      mesh.neighbours.push_back(std::move(across));
    }
  }
  return mesh;
}

// Every corner names an existing vertex and no face repeats a vertex.
inline void ExpectIndicesInRange(const Mesh& mesh) {
  const int32_t count = static_cast<int32_t>(mesh.vertices.size());
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    ASSERT_GE(mesh.faces[f].size(), 3u) << "face " << f;
    for (size_t i = 0; i < mesh.faces[f].size(); ++i) {
      ASSERT_GE(mesh.faces[f][i], 0) << "face " << f;
      ASSERT_LT(mesh.faces[f][i], count) << "face " << f;
      for (size_t j = 0; j < i; ++j) ASSERT_NE(mesh.faces[f][i], mesh.faces[f][j]) << "face " << f;
    }
  }
}

// Directed edge a->b of every face, with the faces that have it.
inline std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> DirectedEdges(const Mesh& mesh) {
  std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> edges;
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    const auto& face = mesh.faces[f];
    for (size_t e = 0; e < face.size(); ++e) {
      edges[{face[e], face[(e + 1) % face.size()]}].push_back(static_cast<int32_t>(f));
    }
  }
  return edges;
}

// Closed and consistently wound: every edge is used by exactly two faces, once in each direction.
inline void ExpectClosed(const Mesh& mesh) {
  const auto edges = DirectedEdges(mesh);
  for (const auto& [edge, faces] : edges) {
    ASSERT_EQ(faces.size(), 1u) << "edge " << edge.first << "->" << edge.second
                                << " used twice in one direction";
    const auto twin = edges.find({edge.second, edge.first});
    ASSERT_NE(twin, edges.end()) << "edge " << edge.first << "-" << edge.second
                                 << " has only one face";
  }
}

// The adjacency against the faces themselves: the neighbour across a->b is the face that has b->a,
// and that face names this one back across the same vertex pair.
inline void ExpectAdjacencyMatches(const Mesh& mesh) {
  ASSERT_EQ(mesh.neighbours.size(), mesh.faces.size()) << "adjacency not computed";
  const auto edges = DirectedEdges(mesh);
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    const auto& face = mesh.faces[f];
    for (size_t e = 0; e < face.size(); ++e) {
      const int32_t a = face[e], b = face[(e + 1) % face.size()];
      const auto twin = edges.find({b, a});
      const int32_t expected = twin == edges.end() ? -1 : twin->second.front();
      const int32_t g = mesh.neighbours[f][e];
      ASSERT_EQ(g, expected) << "face " << f << " edge " << e;
      if (g < 0) continue;
      const auto& other = mesh.faces[g];
      bool back = false;
      for (size_t k = 0; k < other.size(); ++k) {
        if (other[k] == b && other[(k + 1) % other.size()] == a) {
          back = true;
          EXPECT_EQ(mesh.neighbours[g][k], static_cast<int32_t>(f))
              << "face " << g << " edge " << k;
        }
      }
      EXPECT_TRUE(back) << "face " << g << " has no edge back to face " << f;
    }
  }
}

// Newell's normal of a face (not normalised).
inline void FaceNormal(const Mesh& mesh, const std::vector<int32_t>& face, double n[3]) {
  n[0] = n[1] = n[2] = 0;
  for (size_t i = 0; i < face.size(); ++i) {
    const tsxVertex& p = mesh.vertices[face[i]];
    const tsxVertex& q = mesh.vertices[face[(i + 1) % face.size()]];
    n[0] += (double(p.y) - q.y) * (double(p.z) + q.z);
    n[1] += (double(p.z) - q.z) * (double(p.x) + q.x);
    n[2] += (double(p.x) - q.x) * (double(p.y) + q.y);
  }
}

inline void FaceCentroid(const Mesh& mesh, const std::vector<int32_t>& face, double c[3]) {
  c[0] = c[1] = c[2] = 0;
  for (int32_t i : face) {
    c[0] += mesh.vertices[i].x;
    c[1] += mesh.vertices[i].y;
    c[2] += mesh.vertices[i].z;
  }
  for (int k = 0; k < 3; ++k) c[k] /= static_cast<double>(face.size());
}

}  // namespace mesh_probe
