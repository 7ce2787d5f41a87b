// The size check run before a build: counts and memory of the whole command, against what the
// process can still have.
#pragma once
#include <cstdint>
#include <string>

#include "meshio/mesh_format.h"

// The output's format and its expected size, as the writers' own table gives them.
using meshio::ExpectedFileBytes;
using meshio::FormatOfPath;
using meshio::MeshFormat;

struct BuildFootprint {
  int64_t vertices;  // of the built primitive (MeshEstimate)
  int64_t faces;
  uint64_t peakBytes;  // the most the command holds at once, pixel block included
  bool fitsHost;       // counts within what the stand-in host stores (32-bit numbers)
  // The mesh the export writes (the solid's when there is one), for the formats' own limits.
  uint64_t writtenVertices = 0, writtenFaces = 0, writtenCorners = 0, writtenTriangles = 0;
};

struct BuildShape {
  int32_t type;        // a PrimitiveType (api/primitive.h)
  int32_t tessellate;  // 0 or 1
  bool solid;          // --solid: a closed copy of the plane is built for the export
  MeshFormat format;
  int64_t width;
  int64_t rows;
  bool decoded;  // the picture goes through a PNG or JPEG decoder, whose buffers come on top of the
                 // block
  uint64_t declaredBlock =
      0;                  // a larger pixel block than the grid needs, as a BMP's header may ask
  bool oneSheet = false;  // the plane's upper sheet is copied for the export (without --solid)
  const char* noun = "picture";  // what the refusal calls the input: "picture", "raster"
};

// What a build of `shape` takes: the pixel block, the stand-in's vertex array and faces as it
// stores them, the peak of tessellation (old and new faces at once), the solid or the plane's one
// sheet, and what the format's writer holds while it writes (the mesh-format table). The face
// adjacency takes nothing: nothing in a command reads it, so the host never computes it.
BuildFootprint EstimateBuild(const BuildShape& shape);

// Memory the process can still take: on Linux MemAvailable of /proc/meminfo, on Windows the
// available physical memory and address space (GlobalMemoryStatusEx); a 32-bit process has at most
// its 2 GiB address space. `what` says which bound it is.
struct MemoryLimit {
  uint64_t bytes;
  std::string
      what;  // e.g. "of memory available" or "of the 2 GiB address space of this 32-bit process"
  bool known;
};
MemoryLimit AvailableMemory();

// "" when the build fits; otherwise the one line that refuses it, e.g.
// "tellumorph: a 20000 x 20000 picture gives a plane of 799920004 vertices and 799920002 faces,
// which needs 75.0 GiB; 20.1 GiB of memory available: use --max-error, or a smaller picture".
std::string CheckBuildSize(const BuildShape& shape, const MemoryLimit& limit);

// "" when the simplifier takes a picture of this size; otherwise the line that refuses it, with the
// largest size it takes. Asked from the picture's header, before it is decoded.
std::string CheckSimplifiedSize(int64_t width, int64_t rows, const char* noun = "picture");

// "" unless `output` is a .glb that a mesh of these counts would take more than the container's
// 32-bit lengths for; then the line that refuses it with the bytes it needs and a way out.
std::string CheckGlbSize(const std::string& output, uint64_t vertices, uint64_t faces,
                         uint64_t corners, uint64_t triangles, bool uvs = false);

// The most a picture's pixel block may take (the extension's reader's limit, which the decoders
// keep too).
constexpr uint64_t kLargestPictureBlock = uint64_t(1) << 31;

// "" unless a picture that goes through a decoder (`decoded`) would need a pixel block of 2 GiB or
// more; then the line that refuses it with the bytes it needs. A BMP's refusal is its reader's own.
std::string CheckDecodedBlock(bool decoded, int64_t width, int64_t rows);

// Bytes as "812 KiB", "15.3 MiB", "2.0 GiB".
std::string FormatBytes(uint64_t bytes);
