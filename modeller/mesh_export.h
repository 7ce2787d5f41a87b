// Mesh files of the scene: one writer per format, chosen by the file name's extension.
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "api/tsxapi.h"
#include "modeller/scene.h"

namespace modeller {

// Which axis of the file the host's up (+z, the heights) becomes. The host is Z-up; OBJ and glTF
// are read Y-up by the programs that open them (glTF defines it), PLY and STL Z-up, and that is
// each format's default. Only the file changes: the host's scene stays as it is.
enum class UpAxis { kFormatDefault, kY, kZ };

// A host point or direction as the file holds it. kZ: unchanged. kY: (x, y, z) -> (x, z, -y), a
// quarter turn about x, so the heights point up along +y and the host's +y points away from the
// viewer (-z); a rotation, so faces keep their winding. Never -0 for a 0.
tsxVertex ToFileAxes(const tsxVertex& vertex, UpAxis up);

// Writes the whole scene to `path`. Returns 0, or -1 for an unknown extension or a failed write;
// the file is written beside the target under a temporary name and renamed, so a failure leaves
// neither a partial file nor a changed target behind. The temporary file is registered for the
// length of the write (pending_output.h), so that an interrupt can remove it too. On failure
// *error, when given, is the errno of the step that failed (ENOSPC, EACCES, ...), or 0 where there
// is none (an unknown extension, a scene the format cannot count). `up` chooses the file's up axis.
int ExportScene(const std::string& path, int* error = nullptr, UpAxis up = UpAxis::kFormatDefault);

// The same for the given entries, without taking the scene's lock (the caller keeps them alive).
int WriteMeshFile(const std::string& path, std::span<const SceneEntry> entries,
                  int* error = nullptr, UpAxis up = UpAxis::kFormatDefault);

// The name a write to `path` goes to first, beside it, until it is renamed into place. It is
// created only where nothing stands: a file already there is kept and the write fails with EEXIST.
std::string TemporaryPathOf(const std::string& path);

// True when `path`'s extension (any case) names a format that WriteMeshFile writes.
bool IsMeshFileName(const std::string& path);

// A vertex as it is written: the object's vertex transform applied (three rows of 3x3 |
// translation: x' = m0 x + m1 y + m2 z + m3, ...), computed in double and rounded once to float.
// Without a transform, the vertex itself.
tsxVertex TransformedVertex(const Polyhedron& polyhedron, const tsxVertex& vertex);

// Every vertex of the object as it is written (TransformedVertex of each, in vertex-array order).
std::vector<tsxVertex> WrittenVertices(const Polyhedron& polyhedron);

// Unit normal per vertex over `positions` (the written vertices): the sum of the vector areas of
// the faces around it (so larger faces weigh more), computed in double. Where those cancel to
// within 1e-5 of their summed sizes (a vertex on the rim of a two-sided sheet), the normal of the
// first face around it that has an area; (0, 0, 1) for a vertex that no such face touches.
std::vector<tsxVertex> VertexNormals(const Polyhedron& polyhedron,
                                     std::span<const tsxVertex> positions);

// One vertex's running sums while its normal is worked out: the summed vector areas of its faces,
// their summed lengths (to tell a cancellation from a small face; float coordinates leave a residue
// of about 1e-7 of the faces' areas where the two sides of a sheet meet) and the first face with an
// area, the fallback direction.
struct NormalSum {
  struct Vec {
    double x, y, z;
  };
  Vec area{0, 0, 0};
  double magnitude = 0;
  Vec first{0, 0, 0};
  double firstLength = 0;
};

// The vertex normals of one polyhedron's written vertices a range of kRangeVertices vertices at a
// time, each with the bits VertexNormals gives it, so that a writer holds one range and not the
// whole array. Keeps an index of the blocks of faces around each range (or, for faces scattered
// all over the vertex array, every normal at once). Construction throws std::bad_alloc; Normals
// may be called from several threads at once, each with its own scratch.
class NormalRanges {
 public:
  static constexpr uint32_t kRangeVertices = 1 << 15;
  static constexpr uint32_t kBlockFaces = 1 << 10;

  explicit NormalRanges(const Polyhedron& polyhedron);
  uint64_t Count() const { return ranges_; }
  // The normals of vertices range * kRangeVertices on (kRangeVertices of them, fewer in the last
  // range) into `out`.
  void Normals(uint64_t range, std::vector<NormalSum>& scratch, std::vector<tsxVertex>& out) const;

 private:
  const Polyhedron& p_;
  uint64_t ranges_ = 0;
  std::vector<uint64_t>
      starts_;  // per range, where its blocks begin in blocks_; one more at the end
  std::vector<uint32_t> blocks_;  // the blocks of faces that touch each range, in face order
  std::vector<tsxVertex> all_;    // every normal, when the faces are scattered
};

// Unit normal of the triangle a, b, c (counter-clockwise seen from its front); (0, 0, 0) when it
// has no area.
tsxVertex TriangleNormal(const tsxVertex& a, const tsxVertex& b, const tsxVertex& c);

// Triangles the faces give when each k-gon is fanned from its first corner into k - 2, as the
// formats that take only triangles (STL, glTF) write them.
uint64_t FanTriangleCount(const Polyhedron& polyhedron);

// The same for faces [begin, end) only.
uint64_t FanTriangleCount(const Polyhedron& polyhedron, uint32_t begin, uint32_t end);

// A format writer: the whole file into an open stream, positions and normals through
// ToFileAxes(..., up) where they are written (`up` is kY or kZ). Returns false on a write error or
// when the scene does not fit the format's counts.
using MeshWriter = bool (*)(std::FILE* out, std::span<const SceneEntry> entries, UpAxis up);

// Wavefront OBJ: per object an "o" line, its "v" lines in vertex-array order, its "f" lines
// (1-based, numbered on across objects), every float with 9 significant digits so it reads back
// bit-exact.
bool WriteObj(std::FILE* out, std::span<const SceneEntry> entries, UpAxis up);

// PLY, binary little-endian: one vertex element (x y z nx ny nz, floats) and one face element
// (a list of uint indices; its count is a uchar when no face has more than 255 corners, else a
// uint), every object's vertices and faces one after the other, faces as they stand.
bool WritePly(std::FILE* out, std::span<const SceneEntry> entries, UpAxis up);

// STL, binary: an 80-byte header, the triangle count, then per fan triangle its unit facet
// normal, three vertices and a zero attribute word; every object one after the other.
bool WriteStl(std::FILE* out, std::span<const SceneEntry> entries, UpAxis up);

// glTF 2.0 binary (.glb): one mesh and one node "polyhedron_N" per object, each a triangle list
// with POSITION (with its bounds) and NORMAL attributes and uint indices, all in one buffer.
bool WriteGlb(std::FILE* out, std::span<const SceneEntry> entries, UpAxis up);

}  // namespace modeller
