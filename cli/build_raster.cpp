// tellumorph build from an elevation raster: its values read in blocks, its holes left out or
// filled, and either levelled to its own range (then it is built as a picture is) or kept as
// heights in metres for --true-scale; the host's build gets a black grid of the raster's size,
// whose vertices the values then move.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>

#include "api/primitive.h"
#include "cli/build_run.h"
#include "cli/build_size.h"
#include "cli/placement_for_users.h"
#include "cli/progress_line.h"
#include "parallel/thread_pool.h"
#include "picture/decoders.h"
#include "picture/elevation_holes.h"
#include "picture/elevation_raster.h"

namespace build {

namespace {

std::string Quoted(const BuildRun& run) { return std::string("'") + run.options.input + "'"; }

// The ground spacing --true-scale needs: the raster's own, or with a geotransform but no CRS its
// pixel size taken as metres.
bool GroundSpacing(BuildRun* run) {
  ElevationRaster& r = run->raster;
  if (r.spacingX > 0 && r.spacingY > 0) return true;
  if (r.hasGeoTransform && r.crsName.empty()) {
    r.spacingX = std::hypot(r.geoTransform[1], r.geoTransform[4]);
    r.spacingY = std::hypot(r.geoTransform[2], r.geoTransform[5]);
    if (r.spacingX > 0 && r.spacingY > 0 && std::isfinite(r.spacingX) && std::isfinite(r.spacingY))
      return true;
  }
  return run->Fail(1, "tellumorph: " + Quoted(*run) +
                          " has no pixel size on the ground (no georeferencing): leave out "
                          "--true-scale to build it levelled");
}

// No-data pixels: filled (--fill), or holes the plane leaves out together with every pixel that
// no longer has a whole cell round it.
bool TreatHoles(BuildRun* run) {
  ElevationRaster& r = run->raster;
  const uint64_t pixels = uint64_t(r.width) * uint64_t(r.rows);
  if (r.noDataPixels == pixels) {
    return run->Fail(1, "tellumorph: " + Quoted(*run) + " has no value at any pixel (all " +
                            std::to_string(pixels) + " are no-data)");
  }
  if (r.noDataPixels == 0) return true;
  if (run->options.fill) {
    std::string reason;
    if (!picture::FillHoles(r.values.data(), r.width, r.rows, &reason))
      return run->Fail(1, "tellumorph: cannot fill " + Quoted(*run) + ": " + reason);
    return true;
  }
  if (run->options.type != kPlane) {
    return run->Fail(1, "tellumorph: " + Quoted(*run) + " has " + std::to_string(r.noDataPixels) +
                            " no-data pixels; the " + run->TypeName() +
                            " needs a height at every pixel: use --fill");
  }
  // A solid needs its surface to meet itself nowhere by a corner alone.
  const uint64_t alone = run->options.solid > 0
                             ? picture::LeaveOutPinches(r.values.data(), r.width, r.rows)
                             : picture::LeaveOutUnmeshed(r.values.data(), r.width, r.rows);
  run->holes = r.noDataPixels + alone;
  if (run->holes == pixels) {
    return run->Fail(1, "tellumorph: " + Quoted(*run) +
                            " has no 2 x 2 pixels with a value at every corner: no face is left");
  }
  return true;
}

// Without --true-scale the values become brightness, their range stretched to 0 .. 765, so that
// every law, --invert and --max-error's fractions mean what they mean for a picture.
void Levelled(ElevationRaster* r) {
  const double low = r->low;
  const double span = r->high - r->low;
  const double factor = span > 0 ? 765.0 / span : 0.0;
  float* v = r->values.data();
  const size_t count = r->values.size();
  parallel::ForEachPiece(count, 1 << 16, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (!std::isnan(v[i])) v[i] = float((double(v[i]) - low) * factor);
    }
  });
}

}  // namespace

bool IsRasterInput(const BuildRun& run, int32_t* width, int32_t* rows) {
  if (!ReadsElevationRasters()) return false;
  // Only a regular file is looked into first: a pipe's bytes, once peeked at, would be gone. The
  // raster reader leaves PNG, JPEG and BMP to the picture readers.
  const std::string path = run.options.input;
  std::error_code error;
  std::string message;
  return path != "-" && std::filesystem::is_regular_file(path, error) &&
         ProbeElevationRaster(path, path, width, rows, &message);
}

namespace {

// What the options may not ask of a raster.
bool CheckRasterOptions(BuildRun* run) {
  const BuildOptions& options = run->options;
  if (options.extensionMesh)
    return run->Fail(2, "tellumorph: --extension-mesh builds from a picture, not a raster");
  if (options.level.on && options.level.high != 0) {
    return run->Fail(2,
                     "tellumorph: --level LO:HI is in a picture's units; an elevation raster is "
                     "levelled to its own range (give --level alone, or --true-scale)");
  }
  if (options.trueScale && options.level.on)
    return run->Fail(2,
                     "tellumorph: --level does not apply with --true-scale: the heights are "
                     "the raster's own");
  if (options.trueScale && options.invert)
    return run->Fail(2,
                     "tellumorph: --invert does not apply with --true-scale: the heights are "
                     "the raster's own");
  return true;
}

// A raster of this size against the build's limits: the full mesh in memory, or the simplifier's
// numbers.
bool CheckRasterSize(BuildRun* run, int32_t width, int32_t rows, bool checkFullSize) {
  const BuildOptions& options = run->options;
  if (width < 3 || rows < 3) {
    return run->Fail(1, "tellumorph: " + Quoted(*run) + " is " + std::to_string(width) + " x " +
                            std::to_string(rows) + " pixels; a mesh needs at least 3 x 3");
  }
  const std::string refusal = checkFullSize ? CheckBuildSize(
                                                  {
                                                      .type = options.type,
                                                      .tessellate = options.tessellate ? 1 : 0,
                                                      .solid = options.solid > 0,
                                                      .format = FormatOfPath(options.output),
                                                      .width = width,
                                                      .rows = rows,
                                                      .decoded = true,
                                                      .declaredBlock = 0,
                                                      .oneSheet = true,
                                                      .noun = "raster",
                                                  },
                                                  AvailableMemory())
                                            : CheckSimplifiedSize(width, rows, "raster");
  return refusal.empty() || run->Fail(1, refusal);
}

// Once read: the ground, the holes, the levels, and the grid the build needs.
bool PrepareRaster(BuildRun* run, bool checkFullSize) {
  const BuildOptions& options = run->options;
  ElevationRaster& r = run->raster;
  if (options.trueScale && !GroundSpacing(run)) return false;
  if (!TreatHoles(run)) return false;
  if (!options.trueScale) Levelled(&r);
  // The host builds from a grid of the raster's size, black so that its own displacement moves
  // nothing; the values move the vertices afterwards. The simplifier reads the values alone.
  if (checkFullSize) {
    if (!AllocatePictureGrid(&run->grid, r.width, r.rows))
      return run->Fail(1, "tellumorph: not enough memory for the grid of " + Quoted(*run));
  } else {
    run->grid = PixelGrid{};
    run->grid.width = r.width;
    run->grid.rows = r.rows;
  }
  // Row 0 of the values is the raster's top row, and so memory row 0 of the grid.
  run->grid.topDown = 1;
  return true;
}

}  // namespace

bool ReadRaster(BuildRun* run, bool checkFullSize, ProgressLine* line, int32_t width,
                int32_t rows) {
  const BuildOptions& options = run->options;
  if (!CheckRasterOptions(run)) return false;
  run->isRaster = true;
  run->split = SplitPath(options.input);
  // The size first, so that a raster too large for the build is refused before it is read.
  std::string message;
  if (!CheckRasterSize(run, width, rows, checkFullSize)) return false;
  line->Reading(&run->rasterRows, uint64_t(rows));
  if (!ReadElevationRaster(options.input, options.input, &run->raster, &message,
                           &run->rasterRows)) {
    return run->Fail(1, message);
  }
  return PrepareRaster(run, checkFullSize);
}

bool ReadRasterBytes(BuildRun* run, bool checkFullSize) {
  if (!CheckRasterOptions(run)) return false;
  run->isRaster = true;
  run->split = SplitPath(run->options.input);
  std::string message;
  const bool read = ReadElevationRasterBytes(run->input.data(), run->input.size(),
                                             run->options.input, &run->raster, &message);
  run->input.Close();
  if (!read) return run->Fail(1, message);
  return CheckRasterSize(run, run->raster.width, run->raster.rows, checkFullSize) &&
         PrepareRaster(run, checkFullSize);
}

HeightLaw RasterLaw(const BuildRun& run, HeightLaw law) {
  if (!run.isRaster || !run.options.trueScale) return law;
  law.perUnit = run.options.exaggerate > 0 ? run.options.exaggerate : 1.0;
  law.valueLow = run.raster.low;
  law.valueHigh = run.raster.high;
  return law;
}

UserPlacement RasterPlacement(const BuildRun& run) {
  return TrueScalePlacement(run.raster.width, run.raster.rows, run.raster.spacingX,
                            run.raster.spacingY, run.options.size);
}

std::vector<uint8_t> HoleFlags(const BuildRun& run, const modeller::Polyhedron& sheet) {
  // Grid position (c, n) is column c of mesh row n, the raster's row rows - 1 - n.
  const ElevationRaster& r = run.raster;
  const auto hole = [&](uint32_t c, uint32_t n) {
    return std::isnan(r.values[size_t(uint32_t(r.rows) - 1 - n) * size_t(r.width) + c]);
  };
  const auto rows = uint32_t(r.rows);
  std::vector<uint8_t> flags(sheet.FaceCount());
  for (uint32_t f = 0; f < sheet.FaceCount(); ++f) {
    uint32_t c = UINT32_MAX, n = UINT32_MAX;
    for (uint32_t v : sheet.Face(f)) c = std::min(c, v / rows), n = std::min(n, v % rows);
    const bool inside = c + 1 < uint32_t(r.width) && n + 1 < rows;
    flags[f] = !inside || hole(c, n) || hole(c + 1, n) || hole(c, n + 1) || hole(c + 1, n + 1);
  }
  return flags;
}

float ReferenceOf(const BuildRun& run, const UserPlacement& place) {
  if (!run.isRaster || !run.options.trueScale) return 0.0f;
  return float(HeightAt(RasterLaw(run, {.type = kPlane}), run.raster.low) * place.z);
}

}  // namespace build
