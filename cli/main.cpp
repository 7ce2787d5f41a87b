// tellumorph: the command-line tool over the portable core and the stand-in host.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/build_options.h"
#include "cli/commands.h"
#include "tellumorph_version.h"

namespace {

void PrintUsage(FILE* out) {
  // The build line is the build command's own usage line, which its option table writes.
  const std::string build = BuildUsageLine();
  std::fprintf(out,
               "usage: tellumorph inspect FILE.bmp|FILE.png|FILE.jpg|-\n"
               "       %s\n"
               "       tellumorph --help | --version\n",
               build.c_str() + std::strlen("usage: "));
}

}  // namespace

void PrintHelp(FILE* out) {
  std::fprintf(
      out,
      "tellumorph: turn a picture into a displaced plane, cylinder or sphere mesh, as the\n"
      "Tellumorph extension builds it, without its host.\n\n");
  PrintUsage(out);
  std::fprintf(
      out,
      "\ncommands:\n"
      "  inspect FILE         read the picture as build does ('-': standard input); a BMP as the\n"
      "                       extension's load does, printing 'ok WIDTH ROWS TOPDOWN PADDING\n"
      "                       BLOCKBYTES'; a PNG or JPEG its size, bit depth, channels,\n"
      "                       orientation and brightness range; then the vertex and face counts\n"
      "                       of each type, or the reason it cannot be read (exit 1)\n"
      "  build IN -o OUT      build the primitive on the stand-in host and write the mesh\n");
  PrintBuildOptionHelp(out);
  std::fprintf(
      out,
      "                       The build is refused first (exit 1) if it would not fit in memory.\n"
      "  --help, -h           this text; 'tellumorph build --help' and 'inspect --help' too\n"
      "  --version            the version\n\n"
      "up axis: the host builds Z-up (the plane's heights along +z). OBJ and glTF are read Y-up "
      "by\n"
      "the programs that open them, so .obj and .glb are written Y-up: the host's (x, y, z) as\n"
      "(x, z, -y); .ply and .stl keep Z-up. --up y|z overrides the format's default.\n\n"
      "output: written whole or not at all, through a temporary file in its folder renamed over\n"
      "it. A symbolic link is written through to the file it names; a replaced file keeps its\n"
      "permissions; a hard link to it is broken (the link keeps the old contents).\n\n"
      "exit status: 0 done, 1 the input or the output failed (one line on stderr; a failed write\n"
      "to standard output too), 2 bad usage\n\n"
      "examples:\n"
      "  tellumorph inspect samples/terrain.bmp\n"
      "  tellumorph build --type plane samples/terrain.bmp -o terrain.obj\n"
      "  tellumorph build --type sphere --tessellate planet.png -o planet.glb\n"
      "  tellumorph build --type cylinder samples/pattern.bmp -o pattern.ply\n"
      "  tellumorph build --type plane --solid 0.2 height.png -o terrain.stl\n"
      "  tellumorph build --type plane --up z samples/terrain.bmp -o terrain-z-up.obj\n"
      "  tellumorph build --type plane --height 0.1 --size 100 --solid 2 height.png -o print.stl\n"
      "  tellumorph build --type cylinder --relief 0.1 --invert samples/pattern.bmp -o tube.glb\n"
      "  tellumorph --version\n");
}

namespace {

// What went to standard output must have got there, as GNU tools check it: a summary lost to a
// full disk or a closed pipe is a failure like any other write.
int FlushStandardOutput(int status) {
  // errno is left as it is: when an earlier write failed and there is nothing left to flush, the
  // failed write's errno is the reason.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  std::fprintf(stderr, "tellumorph: cannot write standard output: %s\n",
               std::strerror(errno != 0 ? errno : EIO));
  return 1;
}

int Dispatch(int argc, char** argv) {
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
    std::printf("tellumorph %s\n", TELLUMORPH_VERSION);
    return 0;
  }
  if (std::strcmp(command, "inspect") == 0) return RunInspect(argc - 2, argv + 2);
  if (std::strcmp(command, "build") == 0) return RunBuild(argc - 2, argv + 2);
  std::fprintf(stderr, "tellumorph: unknown command '%s'\n", command);
  PrintUsage(stderr);
  return 2;
}
}  // namespace

int main(int argc, char** argv) { return FlushStandardOutput(Dispatch(argc, argv)); }
