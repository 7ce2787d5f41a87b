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

// The material the OBJ's textured meshes use, which its .mtl defines.
inline constexpr const char* kObjMaterialName = "picture";

// Wavefront OBJ: per mesh an "o" line with its name, its "v" lines in vertex-array order, its "f"
// lines (1-based, numbered on across meshes), every float with 9 significant digits so it reads
// back bit-exact. A mesh with uvs adds "vt" lines after its "v" lines and "f v/vt" corners; one
// with a texture also "usemtl", after an "mtllib" line at the top naming the texture's library.
bool WriteObj(std::FILE* out, std::span<const MeshView> meshes, UpAxis up);

// PLY, binary little-endian: one vertex element (x y z nx ny nz, floats, and s t when a mesh has
// uvs: 0 0 for one without) and one face element (a list of int indices with a uchar count, as
// every reader takes it), every mesh's vertices and faces one after the other, faces as they stand
// but those of more than 255 corners, which are fanned into triangles from their first corner.
bool WritePly(std::FILE* out, std::span<const MeshView> meshes, UpAxis up);

// STL, binary: an 80-byte header, the triangle count, then per fan triangle its unit facet
// normal, three vertices and a zero attribute word; every mesh one after the other.
bool WriteStl(std::FILE* out, std::span<const MeshView> meshes, UpAxis up);

// glTF 2.0 binary (.glb): one mesh and one node per view, named after it, each a triangle list
// with POSITION (with its bounds) and NORMAL attributes and uint indices, all in one buffer. A
// view with uvs adds TEXCOORD_0; one with a texture gets a material whose base colour is that
// picture, embedded once in the buffer with its sampler.
bool WriteGlb(std::FILE* out, std::span<const MeshView> meshes, UpAxis up);

}  // namespace meshio
