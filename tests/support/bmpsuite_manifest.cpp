// Reading a MANIFEST.tsv and its verdicts, shared by the tests that walk BMP suites.
#include "tests/support/bmpsuite_manifest.h"

#include <fstream>
#include <sstream>

namespace bmpsuite {
namespace {

// Turns a tab-separated manifest into one map per row and translates a row's verdict text into the
// reader's status. The header line is split first and names the columns; each later line is split
// the same way and matched to those names by position.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  // getline gives nothing after a final tab, so the empty last field is added here: "a" and a tab
  // make two fields.
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

}  // namespace

std::vector<Record> ReadManifest(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<Record> records;
  std::string line;
  if (!std::getline(in, line)) return records;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::vector<std::string> columns = SplitTabs(line);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Tested after the carriage return is dropped, so a blank line with Windows line ends is
    // skipped too.
    if (line.empty()) continue;
    const std::vector<std::string> fields = SplitTabs(line);
    Record record;
    // Goes by the header's columns: a short row is filled up with "", and fields beyond the last
    // column are dropped.
    for (size_t i = 0; i < columns.size(); ++i)
      record[columns[i]] = i < fields.size() ? fields[i] : "";
    records.push_back(record);
  }
  return records;
}

bool VerdictStatus(const std::string& verdict, LoadStatus* status) {
  static const std::map<std::string, LoadStatus> kVerdicts = {
      {"accepted", LoadStatus::kOk},
      {"Error getting handle", LoadStatus::kOpenFailed},
      {"Error reading bitmap file header", LoadStatus::kFileHeaderFailed},
      {"Error reading bitmap info header", LoadStatus::kInfoHeaderFailed},
      {"must be 24 bit", LoadStatus::kNot24Bit},
      {"must be uncompressed", LoadStatus::kCompressed},
      {"Error allocating memory", LoadStatus::kAllocFailed},
      {"Error locking memory", LoadStatus::kLockFailed},
      {"Error filling lpvbits", LoadStatus::kFillFailed},
      {"must be at least 3x3 (in pixels)", LoadStatus::kTooSmall},
  };
  // The text must match a key exactly; for an unknown one *status is left untouched.
  const auto it = kVerdicts.find(verdict);
  if (it == kVerdicts.end()) return false;
  *status = it->second;
  return true;
}

}  // namespace bmpsuite
