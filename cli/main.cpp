// tellumorph: the command-line tool over the portable core and the stand-in host.
#include <cstdio>
#include <cstring>

#include "cli/commands.h"

namespace {

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: tellumorph inspect FILE.bmp\n"
               "       tellumorph build --type plane|cylinder|sphere [--tessellate] IN -o OUT\n"
               "       tellumorph --help | --version\n");
}

}  // namespace

void PrintHelp(FILE* out) {
  std::fprintf(out,
               "tellumorph: turn a 24-bit BMP into a displaced plane, cylinder or sphere mesh.\n\n");
  PrintUsage(out);
  std::fprintf(out,
               "\ncommands:\n"
               "  inspect FILE.bmp     check the bitmap as the extension's load does; print\n"
               "                       'ok WIDTH ROWS TOPDOWN PADDING BLOCKBYTES' and the vertex and\n"
               "                       face counts of each type, or the load's message (exit 1)\n"
               "  build                build the primitive on the stand-in host and write the mesh\n"
               "    --type TYPE        plane (a height field), cylinder or sphere\n"
               "    --tessellate       triangulate the faces\n"
               "    -o OUT             output file; written only when the build succeeds\n\n"
               "examples:\n"
               "  tellumorph inspect samples/terrain.bmp\n"
               "  tellumorph build --type plane samples/terrain.bmp -o terrain.obj\n");
}

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const char* command = argv[1];
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
    PrintHelp(stdout);
    return 0;
  }
  if (std::strcmp(command, "--version") == 0) {
    std::printf("tellumorph 1.01\n");
    return 0;
  }
  if (std::strcmp(command, "inspect") == 0) return RunInspect(argc - 2, argv + 2);
  if (std::strcmp(command, "build") == 0) return RunBuild(argc - 2, argv + 2);
  std::fprintf(stderr, "tellumorph: unknown command '%s'\n", command);
  PrintUsage(stderr);
  return 2;
}
