// The tool's commands; each takes the arguments after its name and returns the exit status
// (0 done, 1 bad input with one line on stderr, 2 bad usage).
#pragma once
#include <cstdio>

int RunInspect(int argc, char** argv);
int RunBuild(int argc, char** argv);
void PrintHelp(FILE* out);
