// What assimp's command-line tool says of a mesh file: `assimp info FILE [-r]`, parsed.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct AssimpInfo {
  long long vertices = -1, faces = -1, meshes = -1;  // -1 when the run failed or said nothing
  std::vector<std::pair<long long, long long>>
      perMesh;            // vertices, faces of each "N (name): [...]"
  std::string low, high;  // "x y z" as it prints the bounding box
};

// Runs `exe info FILE` (with -r: raw, without post-processing, so its counts are the file's) and
// parses its totals, its per-mesh lines and its bounding box.
AssimpInfo RunAssimpInfo(const std::string& exe, const std::string& file, bool raw);
