// A MANIFEST.tsv of BMP files (the external suite's): one row per file, each with the
// verdict the reader must give it.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bitmap/bmp_reader.h"

namespace bmpsuite {

// One row: column name (from the header line) to field, "" for a missing field.
using Record = std::map<std::string, std::string>;

// The rows in file order, blank lines skipped; empty when there is no manifest.
std::vector<Record> ReadManifest(const std::filesystem::path& path);

// The status a "verdict" text names (each a part of its failure's message); false for an unknown
// one.
bool VerdictStatus(const std::string& verdict, LoadStatus* status);

}  // namespace bmpsuite
