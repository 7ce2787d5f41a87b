// The four format writers: each writes a whole file of the given meshes into an open stream.
#pragma once
#include <cstdio>
#include <span>

#include "meshio/mesh_view.h"
#include "meshio/normals.h"

namespace meshio {

// A format writer: the whole file into an open stream, positions and normals through
// ToFileAxes(..., up) where they are written (`up` is kY or kZ). Returns false on a write error or
// when the meshes do not fit the format's counts.
using MeshWriter = bool (*)(std::FILE* out, std::span<const MeshView> meshes, UpAxis up);

// Wavefront OBJ: per mesh an "o" line with its name, its "v" lines in vertex-array order, its "f"
// lines (1-based, numbered on across meshes), every float with 9 significant digits so it reads
// back bit-exact.
bool WriteObj(std::FILE* out, std::span<const MeshView> meshes, UpAxis up);

// PLY, binary little-endian: one vertex element (x y z nx ny nz, floats) and one face element
// (a list of uint indices; its count is a uchar when no face has more than 255 corners, else a
// uint), every mesh's vertices and faces one after the other, faces as they stand.
bool WritePly(std::FILE* out, std::span<const MeshView> meshes, UpAxis up);

// STL, binary: an 80-byte header, the triangle count, then per fan triangle its unit facet
// normal, three vertices and a zero attribute word; every mesh one after the other.
bool WriteStl(std::FILE* out, std::span<const MeshView> meshes, UpAxis up);

// glTF 2.0 binary (.glb): one mesh and one node per view, named after it, each a triangle list
// with POSITION (with its bounds) and NORMAL attributes and uint indices, all in one buffer.
bool WriteGlb(std::FILE* out, std::span<const MeshView> meshes, UpAxis up);

}  // namespace meshio
