// tellumorph inspect FILE: the picture as a build reads it, and the counts of each type, as text.
// A BMP gets the extension's own load and lines, exactly as the extension checks it; an elevation
// raster (natively) its own lines.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/primitive.h"
#include "bitmap/bmp_reader.h"
#include "bitmap/mesh_estimate.h"
#include "bitmap/pixel_grid.h"
#include "cli/commands.h"
#include "cli/path_split.h"
#include "picture/elevation_raster.h"
#include "picture/file_bytes.h"
#include "picture/levels.h"
#include "picture/orientation.h"
#include "picture/picture_input.h"

namespace {

// Prints what a build would read from one picture, then the vertex and face counts for each
// primitive type. RunInspect checks the argument, opens the input and probes its bytes to choose a
// path. A named BMP is closed and loaded again by path, a BMP from standard input is parsed from
// the bytes in memory, and a PNG or JPEG goes through DecodePicture. Each path fills a PixelGrid,
// prints from it and then releases it. Results go to stdout and reasons for failure to stderr,
// with status 0, 1 or 2 returned to the caller.
void PrintInspectUsage(FILE* out) {
  std::fprintf(out, "usage: tellumorph inspect FILE.bmp|FILE.png|FILE.jpg|-\n");
}

void PrintCounts(int32_t width, int32_t rows) {
  // Two lines per type, the untessellated count first, computed from the picture's size alone, so
  // no mesh is built.
  for (int32_t type = 0; type < kPrimitiveTypeCount; ++type) {
    for (int32_t tessellate = 0; tessellate < 2; ++tessellate) {
      char text[96];
      FormatCountText(text, sizeof text, type, tessellate, width, rows);
      std::printf("%s%s %s\n", PrimitiveName(type), tessellate ? " tessellated" : "", text);
    }
  }
}

void PrintLoadFailure(LoadStatus status, const SplitName& split) {
  // Sized from both path parts, so a long path still fits; the extra 128 bytes are for the
  // message's own words and the terminator.
  std::vector<char> message(split.directory.size() + split.name.size() + 128);
  FormatLoadFailure(message.data(), message.size(), status, split.directory.c_str(),
                    split.name.c_str());
  std::fprintf(stderr, "%s\n", message.data());
}

// The extension's lines for a grid it loaded.
int PrintBmp(PixelGrid* grid) {
  std::printf("ok %d %d %d %d %u\n", int(grid->width), int(grid->rows), int(grid->topDown),
              int(grid->padding), unsigned(grid->blockBytes));
  PrintCounts(grid->width, grid->rows);
  // PrintBmp takes over the grid: callers return straight after it and must not release it again.
  ReleasePixelGrid(grid);
  return 0;
}

// A file's BMP through the extension's own load, as the extension opens it.
int InspectBmpFile(const SplitName& split) {
  PixelGrid grid = {};
  const LoadStatus status = LoadBitmap(&grid, split.directory.c_str(), split.name.c_str());
  if (status != LoadStatus::kOk) {
    PrintLoadFailure(status, split);
    ReleasePixelGrid(&grid);
    return 1;
  }
  return PrintBmp(&grid);
}

// An elevation raster's lines, its values read a strip at a time: inspect needs their range and
// no-data count, not a block of them all. A regular file is read by GDAL from its path; standard
// input and pipes from their bytes.
int InspectRaster(const std::string& path, const FileBytes* input) {
  ElevationRaster raster;
  std::string message;
  ElevationReadOptions options;
  options.keepValues = false;
  const bool ok =
      input != nullptr
          ? ReadElevationRasterBytes(input->data(), input->size(), path, &raster, &message, options)
          : ReadElevationRaster(path, path, &raster, &message, nullptr, options);
  if (!ok) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  for (const std::string& line : DescribeElevationRaster(raster)) std::printf("%s\n", line.c_str());
  PrintCounts(raster.width, raster.rows);
  return 0;
}

// Whether the file at `path` begins as a TIFF does.
bool FileHasTiffSignature(const std::string& path) {
  uint8_t head[4] = {};
  return HasTiffSignature(head, ReadFileHead(path, head, sizeof head));
}

// Bytes that no picture reader claims by its signature ("BM", PNG's, JPEG's) may be a raster.
bool HasBmpSignature(const FileBytes& input) {
  return input.size() >= 2 && input.data()[0] == 'B' && input.data()[1] == 'M';
}

const char* FormatName(PictureFormat format) {
  return format == PictureFormat::kPng ? "PNG" : format == PictureFormat::kJpeg ? "JPEG" : "BMP";
}

}  // namespace

int RunInspect(int argc, char** argv) {
  if (argc == 1 && (std::strcmp(argv[0], "--help") == 0 || std::strcmp(argv[0], "-h") == 0)) {
    PrintInspectUsage(stdout);
    std::printf(
        "Reads the picture as 'tellumorph build' does ('-': from standard input).\n"
        "A BMP is loaded as the extension does; on success it prints\n"
        "  ok WIDTH ROWS TOPDOWN PADDING BLOCKBYTES\n"
        "A PNG or JPEG prints its lines 'format', 'size WIDTH ROWS' (as shown, after its\n"
        "orientation), 'bit-depth', 'channels', 'orientation N (...)' and\n"
        "'brightness DARKEST BRIGHTEST (of 0 to TOP)', in the units --level takes.\n"
        "Then one line per type and Tessellate state, e.g. 'plane tessellated verts:10    "
        "faces:16'.\n"
        "An elevation raster (GeoTIFF, .hgt, .asc, .img, VRT and other height formats; not in\n"
        "the Windows builds) prints 'format DRIVER (elevation raster)', 'size WIDTH ROWS', "
        "'type',\n"
        "'bands', 'crs', 'pixel-size' (and in metres), 'values LOW HIGH' and 'no-data VALUE\n"
        "(N pixels)', then the counts as for a picture.\n"
        "On failure prints the reason on stderr and exits 1.\n");
    return 0;
  }
  if (argc != 1 || argv[0][0] == '\0' || (argv[0][0] == '-' && argv[0][1] != '\0')) {
    PrintInspectUsage(stderr);
    return 2;
  }
  const bool standardInput = std::strcmp(argv[0], "-") == 0;
  const SplitName split = SplitPath(argv[0]);
  // A regular file that is a raster is left to GDAL unread: a terrain file may be gigabytes.
  // (A TIFF that GDAL cannot open is still no BMP: its reason is GDAL's.)
  std::error_code error;
  const bool byName = !standardInput && std::filesystem::is_regular_file(argv[0], error);
  if (byName && ReadsElevationRasters() &&
      (FileHasTiffSignature(argv[0]) || IsElevationRaster(argv[0]))) {
    return InspectRaster(argv[0], nullptr);
  }
  FileBytes input;
  if (!input.Open(argv[0])) {
    if (!standardInput) return InspectBmpFile(split);  // the extension's own verdict
    std::fprintf(stderr, "tellumorph: cannot read standard input: %s\n",
                 input.failure().empty() ? "it cannot be opened" : input.failure().c_str());
    return 1;
  }
  const PictureProbe probe = ProbePicture(input.data(), input.size());
  // A stream's bytes are all in `input` now: a raster among them is read from them.
  if (!byName && probe.format == PictureFormat::kBmp && !HasBmpSignature(input) &&
      ReadsElevationRasters() &&
      (HasTiffSignature(input.data(), input.size()) ||
       IsElevationRasterBytes(input.data(), input.size()))) {
    return InspectRaster(argv[0], &input);
  }
  PixelGrid grid = {};
  if (probe.format == PictureFormat::kBmp) {
    if (!standardInput) {
      input.Close();
      return InspectBmpFile(split);
    }
    const LoadStatus status = LoadBitmapBytes(&grid, input.data(), input.size());
    if (status != LoadStatus::kOk) {
      PrintLoadFailure(status, split);
      ReleasePixelGrid(&grid);
      return 1;
    }
    return PrintBmp(&grid);
  }

  std::vector<uint16_t> samples16;
  std::string message;
  if (!DecodePicture(input.data(), input.size(), probe, split.directory, split.name, &grid,
                     &samples16, &message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  input.Close();
  const BrightnessRange range = FindBrightnessRange(grid, samples16);
  std::printf("format %s\n", FormatName(probe.format));
  std::printf("size %d %d\n", int(grid.width), int(grid.rows));
  std::printf("bit-depth %d\n", probe.bitDepth);
  std::printf("channels %d\n", probe.channels);
  if (SwapsSides(probe.orientation)) {
    std::printf("orientation %d (%s; stored %d by %d)\n", probe.orientation,
                OrientationName(probe.orientation), int(grid.rows), int(grid.width));
  } else {
    std::printf("orientation %d (%s)\n", probe.orientation, OrientationName(probe.orientation));
  }
  std::printf("brightness %s %s (of 0 to %s)\n", FormatPictureUnits(range.low).c_str(),
              FormatPictureUnits(range.high).c_str(), FormatPictureUnits(range.top).c_str());
  PrintCounts(grid.width, grid.rows);
  ReleasePixelGrid(&grid);
  return 0;
}
