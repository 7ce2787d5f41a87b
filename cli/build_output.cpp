// The output steps of `tellumorph build`: the output and the texture checked before the long work,
// the finished mesh's float range, and the file written with its texture coordinates.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/primitive.h"
#include "bitmap/bmp_reader.h"
#include "bitmap/pixel_grid.h"
#include "builders/build_sequence.h"
#include "builders/height_law.h"
#include "cli/build_options.h"
#include "cli/build_run.h"
#include "cli/build_size.h"
#include "cli/commands.h"
#include "cli/float_check.h"
#include "cli/interrupt.h"
#include "cli/path_split.h"
#include "cli/placement_for_users.h"
#include "cli/progress_line.h"
#include "cli/reshape.h"
#include "cli/simplified_build.h"
#include "cli/simplify_grid.h"
#include "cli/texture_points.h"
#include "meshio/chunk_writer.h"
#include "meshio/material_file.h"
#include "meshio/mesh_file.h"
#include "modeller/mesh_export.h"
#include "modeller/scene.h"
#include "modeller/solid.h"
#include "modeller/tsxapi_probe.h"
#include "parallel/thread_pool.h"
#include "picture/file_bytes.h"
#include "picture/levels.h"
#include "picture/picture_input.h"

namespace build {
namespace {

// The line for a failed write of `output` with the errno `error` of the step that failed (0: none).
std::string WriteFailure(const char* output, int error) {
  const char* reason =
      error != 0 ? std::strerror(error)
      : FormatOfPath(output) == MeshFormat::kUnknown
          ? "its extension names no format this tool writes (.obj, .ply, .stl or .glb)"
          : "the mesh does not fit the format";
  return std::string("tellumorph: cannot write ") + output + ": " + reason;
}

// Where each written vertex samples the picture: the full build's vertices are its grid, the
// simplified build's name theirs in fullIndex, and a solid's bottom follows its rim.
TextureLayout LayoutOf(BuildRun& run) {
  TextureLayout layout;
  layout.type = run.options.type;
  layout.width = run.grid.width;
  layout.rows = run.grid.rows;
  const bool solid = run.options.solid > 0;
  // A surface closed round holes has a bottom vertex under each sheet vertex.
  const std::span<const uint32_t> rim =
      run.holes > 0 ? std::span<const uint32_t>(run.bottomAbove) : run.simplified.rim;
  if (run.options.Simplifies()) {
    layout.fullIndex = run.simplified.fullIndex;
    layout.sheetVertices = uint32_t(run.simplified.fullIndex.size());
    if (solid) layout.rim = rim;
  } else if (run.holes > 0) {
    layout.fullIndex = run.keptVertices;
    layout.sheetVertices = uint32_t(run.keptVertices.size());
    if (solid) layout.rim = rim;
  } else if (solid) {
    layout.sheetVertices = uint32_t(run.grid.width) * uint32_t(run.grid.rows);
    run.planeRim = PlaneRim(uint32_t(run.grid.width), uint32_t(run.grid.rows));
    layout.rim = run.planeRim;
  } else {
    layout.sheetVertices = run.exported[0].polyhedron->vertexCount;
  }
  return layout;
}

// The mesh file, and with --texture into an .obj its .mtl, written first: a failed mesh removes
// it again, so that both are there or neither is.
int WriteFiles(BuildRun* run, const TextureLayout* layout, int* error) {
  const char* output = run->options.output;
  std::vector<meshio::MeshView> views;
  for (const modeller::SceneEntry& entry : run->exported) {
    views.push_back(modeller::ViewOf(*entry.polyhedron));
    if (run->WritesUvs()) views.back().uvs = TexturePointsOf(layout);
    if (run->options.texture != nullptr) views.back().texture = &run->texture;
  }
  std::string material;
  if (run->options.texture != nullptr && FormatOfPath(output) == MeshFormat::kObj) {
    material = meshio::MaterialPathOf(output);
    run->texture.materialLibrary = std::filesystem::path(material).filename().string();
    const std::string picture = meshio::PictureReferenceOf(material, run->options.texture);
    if (meshio::WriteMaterialFile(material, picture, error) != 0) {
      run->failedFile = material;
      return -1;
    }
  }
  const int written = run->writer.Write(views, error, run->options.up);
  if (written != 0 && !material.empty()) std::remove(material.c_str());
  return written;
}

}  // namespace

// The output may not be the input: found by the files' identity, so another spelling, a link or a
// hard link of the input is refused too. Then what can be checked before the long work is: the
// format, the folder, this run's temporary file, created and registered now, so that from here on
// an interrupt removes it.
bool CheckOutput(BuildRun* run) {
  const std::string output = run->options.output;
  std::error_code folder;
  if (std::filesystem::is_directory(output, folder)) {
    return run->Fail(1, "tellumorph: cannot write " + output + ": it is a folder");
  }
  const bool standardInput = std::strcmp(run->options.input, "-") == 0;
  std::vector<std::string> writes = {output};
  if (run->options.texture != nullptr && FormatOfPath(output) == MeshFormat::kObj) {
    const std::string material = meshio::MaterialPathOf(output);
    writes.push_back(material);
    std::error_code error;
    if (std::filesystem::equivalent(run->options.texture, material, error) && !error) {
      return run->Fail(1, "tellumorph: cannot write " + material + ": it is the texture " +
                              run->options.texture);
    }
  }
  for (const std::string& written : writes) {
    if (standardInput) break;  // "-" names no file: a file called "-" is not the input
    std::error_code error;
    if (std::filesystem::equivalent(run->options.input, written, error) && !error) {
      return run->Fail(1, "tellumorph: cannot write " + written + ": it is the input picture " +
                              run->options.input);
    }
  }
  RemoveOutputOnInterrupt();
  int failure = 0;
  if (run->writer.Reserve(output, &failure) != 0)
    return run->Fail(1, WriteFailure(output.c_str(), failure));
  return true;
}

// --texture: a picture of a kind the output's format can take, read whole before the build starts.
// PLY and STL hold no material, and glTF embeds only PNG and JPEG: those are usage errors.
bool CheckTexture(BuildRun* run) {
  const BuildOptions& options = run->options;
  if (options.texture == nullptr) return true;
  const std::string name = options.texture;
  const MeshFormat format = FormatOfPath(options.output);
  if (options.noUvs) {
    return run->Fail(2,
                     "tellumorph: --texture needs the texture coordinates that --no-uvs leaves "
                     "out");
  }
  if (format == MeshFormat::kPly || format == MeshFormat::kStl) {
    return run->Fail(2, std::string("tellumorph: --texture: ") + options.output +
                            " cannot hold a texture (.ply and .stl have no material); write "
                            ".obj or .glb");
  }
  // The platform's reader need not set errno: a missing file is told apart here.
  std::error_code missing;
  errno = std::filesystem::exists(name, missing) || missing ? 0 : ENOENT;
  if (errno != 0 || !run->textureBytes.Open(name)) {
    const int error = errno;
    return run->Fail(1, "tellumorph: cannot read the texture '" + name +
                            "': " + (error != 0 ? std::strerror(error) : "it cannot be read"));
  }
  const std::string_view head(reinterpret_cast<const char*>(run->textureBytes.data()),
                              std::min<size_t>(run->textureBytes.size(), 8));
  const bool png = head == std::string_view("\x89PNG\r\n\x1a\n", 8);
  const bool jpeg = head.substr(0, 3) == "\xFF\xD8\xFF";
  const bool bmp = head.substr(0, 2) == "BM";
  if (!png && !jpeg && !bmp) {
    return run->Fail(1, "tellumorph: the texture '" + name + "' is not a PNG, JPEG or BMP picture");
  }
  if (format == MeshFormat::kGlb && bmp) {
    return run->Fail(2, "tellumorph: --texture: a .glb embeds PNG or JPEG pictures only, and '" +
                            name + "' is a BMP; convert it, or write .obj");
  }
  run->texture.mimeType = png ? "image/png" : "image/jpeg";
  if (format == MeshFormat::kGlb) {
    run->texture.image = {run->textureBytes.data(), run->textureBytes.size()};
  } else {
    // The .obj only names it: the bytes are not needed.
    run->textureBytes.Close();
  }
  return true;
}

// Shared step, before the file is made: the mesh as the file's 32-bit floats will hold it.
bool CheckFloatRange(BuildRun* run) {
  const std::string refusal = FloatRefusal(CheckFloats(*run->exported[0].polyhedron), run->options);
  return refusal.empty() || run->Fail(2, refusal);
}

// Shared step: the mesh into the file. A failed write names its reason, from the errno of the
// step that failed.
bool Write(BuildRun* run, ProgressLine* line) {
  const char* output = run->options.output;
  if (line->Active()) {
    // A walk over every face: only for the line's percent.
    const modeller::Polyhedron& mesh = *run->exported[0].polyhedron;
    line->Writing(output, run->writer.Temporary(),
                  ExpectedFileBytes(FormatOfPath(output), mesh.vertexCount, mesh.FaceCount(),
                                    mesh.faceIndices.size(), modeller::FanTriangleCount(mesh),
                                    run->WritesUvs()));
  }
  const modeller::Polyhedron& mesh = *run->exported[0].polyhedron;
  const std::string tooLarge =
      CheckGlbSize(output, mesh.vertexCount, mesh.FaceCount(), mesh.faceIndices.size(),
                   FormatOfPath(output) == MeshFormat::kGlb ? modeller::FanTriangleCount(mesh) : 0,
                   run->WritesUvs());
  if (!tooLarge.empty()) return run->Fail(1, tooLarge);
  int error = 0;
  const meshio::ChunkTimes before = meshio::ChunkTimesSoFar();
  run->failedFile = output;
  int written = -1;
  try {
    const TextureLayout layout = LayoutOf(*run);
    written = WriteFiles(run, &layout, &error);
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  const meshio::ChunkTimes after = meshio::ChunkTimesSoFar();
  run->times.chunks = {after.making - before.making, after.writing - before.writing};
  if (written == 0) return true;
  return run->Fail(1, WriteFailure(run->failedFile.c_str(), error));
}

}  // namespace build
