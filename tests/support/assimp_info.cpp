// Running `assimp info` and reading its report.
#include "tests/support/assimp_info.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

// Runs assimp's info command through the shell, catches its output in a file named after the mesh,
// and sorts each line by three patterns: totals, per-mesh counts and bounding box corners. Lines
// that match none are passed over.
AssimpInfo RunAssimpInfo(const std::string& exe, const std::string& file, bool raw) {
  const std::string out = file + (raw ? ".raw.txt" : ".txt");
  const std::string command =
      "\"" + exe + "\" info \"" + file + "\"" + (raw ? " -r" : "") + " > \"" + out + "\" 2>&1";
  AssimpInfo info;
  if (std::system(command.c_str()) != 0) return info;
  std::stringstream text;
  text << std::ifstream(out, std::ios::binary).rdbuf();
  std::filesystem::remove(out);
  std::istringstream lines(text.str());
  const std::regex total(R"(^(Vertices|Faces|Meshes):\s+(\d+)\s*$)");
  // The middle number is skipped: "  0 (a): [24 / 36 / 12 | ..." gives the pair 24, 12.
  const std::regex mesh(R"(^\s+\d+ \(.*\): \[(\d+) / \d+ / (\d+) \|.*$)");
  const std::regex box(R"(^(Minimum|Maximum) point\s+\((.*)\)\s*$)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, total)) {
      const long long n = std::stoll(m[2]);
      if (m[1] == "Vertices") info.vertices = n;
      if (m[1] == "Faces") info.faces = n;
      // The first "Meshes:" line wins, while a repeated Vertices or Faces line replaces the
      // earlier count.
      if (m[1] == "Meshes" && info.meshes < 0) info.meshes = n;
    } else if (std::regex_match(line, m, mesh)) {
      info.perMesh.emplace_back(std::stoll(m[1]), std::stoll(m[2]));
    } else if (std::regex_match(line, m, box)) {
      (m[1] == "Minimum" ? info.low : info.high) = m[2];
    }
  }
  return info;
}
