// tellumorph build: lands with the builders.
#include <cstdio>

#include "cli/commands.h"

int RunBuild(int, char**) {
  std::fprintf(stderr, "tellumorph: build is not available in this build\n");
  return 1;
}
