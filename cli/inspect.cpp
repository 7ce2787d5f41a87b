// tellumorph inspect FILE.bmp: the extension's load and counts for one bitmap, as text.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/primitive.h"
#include "bitmap/bmp_reader.h"
#include "bitmap/mesh_estimate.h"
#include "bitmap/pixel_grid.h"
#include "cli/commands.h"
#include "cli/path_split.h"

namespace {

void PrintInspectUsage(FILE* out) { std::fprintf(out, "usage: tellumorph inspect FILE.bmp\n"); }

}  // namespace

int RunInspect(int argc, char** argv) {
  if (argc == 1 && (std::strcmp(argv[0], "--help") == 0 || std::strcmp(argv[0], "-h") == 0)) {
    PrintInspectUsage(stdout);
    std::printf(
        "Loads FILE.bmp as the extension does. On success prints\n"
        "  ok WIDTH ROWS TOPDOWN PADDING BLOCKBYTES\n"
        "then one line per type and Tessellate state, e.g. 'plane tessellated verts:10    "
        "faces:16'.\n"
        "On failure prints the load's message on stderr and exits 1.\n");
    return 0;
  }
  if (argc != 1 || argv[0][0] == '\0' || (argv[0][0] == '-' && argv[0][1] != '\0')) {
    PrintInspectUsage(stderr);
    return 2;
  }

  const SplitName split = SplitPath(argv[0]);
  const std::string& directory = split.directory;
  const std::string& name = split.name;

  PixelGrid grid = {};
  LoadStatus status = LoadBitmap(&grid, directory.c_str(), name.c_str());
  if (status != LoadStatus::kOk) {
    std::vector<char> message(directory.size() + name.size() + 128);
    FormatLoadFailure(message.data(), message.size(), status, directory.c_str(), name.c_str());
    std::fprintf(stderr, "%s\n", message.data());
    ReleasePixelGrid(&grid);
    return 1;
  }

  std::printf("ok %d %d %d %d %u\n", int(grid.width), int(grid.rows), int(grid.topDown),
              int(grid.padding), unsigned(grid.blockBytes));
  for (int32_t type = 0; type < kPrimitiveTypeCount; ++type) {
    for (int32_t tessellate = 0; tessellate < 2; ++tessellate) {
      char text[96];
      FormatCountText(text, sizeof text, type, tessellate, grid.width, grid.rows);
      std::printf("%s%s %s\n", PrimitiveName(type), tessellate ? " tessellated" : "", text);
    }
  }
  ReleasePixelGrid(&grid);
  return 0;
}
