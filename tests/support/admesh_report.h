// What admesh says of an STL file: its report, and one field of it.
#pragma once
#include <string>

// Runs `admesh FILE` and gives what it printed; empty when it could not be run or failed.
std::string RunAdmesh(const std::string& stl);

// The value of a "Label : value" or "Label : original final" line of the report ("original final"
// as "a b"); "missing" when there is no such line.
std::string AdmeshField(const std::string& report, const std::string& label);
