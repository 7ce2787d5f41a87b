// Running admesh and reading its report.
#include "tests/support/admesh_report.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

// Runs admesh through the shell with both output streams caught in a file beside the STL, then
// picks single fields out of that text.
std::string RunAdmesh(const std::string& stl) {
  const std::string out = stl + ".admesh.txt";
  const std::string command = "admesh '" + stl + "' > '" + out + "' 2>&1";
  const bool ran = std::system(command.c_str()) == 0;
  std::stringstream text;
  text << std::ifstream(out, std::ios::binary).rdbuf();
  std::filesystem::remove(out);
  return ran ? text.str() : "";
}

std::string AdmeshField(const std::string& report, const std::string& label) {
  std::smatch m;
  // The label goes in as regex text, so special characters in it act as such; group 4 is the
  // optional second number.
  const std::regex line("(^|\\n)" + label + R"(\s*:\s*(-?[0-9.]+)(\s+(-?[0-9.]+))?)");
  if (!std::regex_search(report, m, line)) return "missing";
  return m[4].matched ? std::string(m[2]) + " " + std::string(m[4]) : std::string(m[2]);
}
