// Every file of the external BMP suite through LoadBitmap, against the verdicts of its manifest.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bmp_reader.h"
#include "bitmap/pixel_grid.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/bmpsuite_manifest.h"

namespace {

using bmpsuite::Record;

// Adds the 3 * width colour bytes of each stored row and skips the padding after them. The order
// of rows does not change the total, so topDown is not consulted. The sum is 64-bit because 255
// per byte passes 2^31 at about 2.8 million pixels.
int64_t SumBgr(const PixelGrid& grid) {
  int64_t sum = 0;
  for (int32_t r = 0; r < grid.rows; ++r) {
    const uint8_t* row = grid.bits + r * RowStride(grid);
    for (int32_t i = 0; i < 3 * grid.width; ++i) sum += row[i];
  }
  return sum;
}

// Picks the stored row that holds the picture's top: row 0 when topDown is set, otherwise the last
// one. The bytes 01 02 ff print as "0102ff", in storage order. The grid must have at least one
// pixel.
std::string TopLeftBgr(const PixelGrid& grid) {
  const int32_t row = grid.topDown ? 0 : grid.rows - 1;
  const uint8_t* p = grid.bits + row * RowStride(grid);
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", p[0], p[1], p[2]);
  return text;
}

TEST(BmpSuite, EveryFileGetsTheManifestsVerdict) {
  if (std::string(TELLUMORPH_BMPSUITE_DIR).empty()) GTEST_SKIP() << "no BMP suite in this build";
  const std::string suite = TELLUMORPH_BMPSUITE_DIR;
  const std::vector<Record> records =
      bmpsuite::ReadManifest(bmptest::HostPath(suite + "/MANIFEST.tsv"));
  ASSERT_FALSE(records.empty()) << "no manifest rows in " << suite;

  int accepted = 0;
  for (const Record& m : records) {
    const std::string& file = m.at("file");
    SCOPED_TRACE(file);
    LoadStatus expected;
    // An ASSERT, since expected stays unset for an unknown verdict; it ends the whole test, not
    // just this file's turn.
    ASSERT_TRUE(bmpsuite::VerdictStatus(m.at("verdict"), &expected))
        << "unknown verdict " << m.at("verdict");

    // Splits at the last slash: "a/b/c.bmp" gives directory a/b under the suite and name c.bmp.
    const size_t slash = file.rfind('/');
    const std::string directory =
        bmptest::HostPath(slash == std::string::npos ? suite : suite + "/" + file.substr(0, slash));
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);

    PixelGrid grid = {};
    const LoadStatus status = LoadBitmap(&grid, directory.c_str(), name.c_str());
    EXPECT_EQ(status, expected);
    if (status != LoadStatus::kOk) {
      char message[1024];
      FormatLoadFailure(message, sizeof message, status, directory.c_str(), name.c_str());
      // The verdict column does double duty: it selects the expected status and must also appear
      // literally in the failure message.
      EXPECT_NE(std::string(message).find(m.at("verdict")), std::string::npos) << message;
      EXPECT_NE(std::string(message).find(directory + bmptest::kSeparator + name),
                std::string::npos)
          << message;
      EXPECT_EQ(grid.width, 0);
      EXPECT_EQ(grid.rows, 0);
    } else {
      ++accepted;
      // std::stoi throws on an empty field, so a file that loads needs its numeric columns filled;
      // only sum_bgr and top_left_bgr may be blank.
      EXPECT_EQ(grid.width, std::stoi(m.at("width")));
      EXPECT_EQ(grid.rows, std::stoi(m.at("rows")));
      EXPECT_EQ(grid.topDown, std::stoi(m.at("top_down")));
      EXPECT_EQ(grid.padding, std::stoi(m.at("row_padding")));
      const int64_t declared = std::stoll(m.at("block_size"));
      const int64_t gridBytes = std::stoll(m.at("grid_bytes"));
      // A declared size of 0 with 48 grid bytes expects 48; a declared 50 expects 50.
      EXPECT_EQ(int64_t(grid.blockBytes), std::max(declared, gridBytes));
      if (m.at("block_smaller_than_grid") == "no") {
        EXPECT_EQ(int64_t(grid.blockBytes), declared);
      }
      if (!m.at("sum_bgr").empty()) {
        EXPECT_EQ(SumBgr(grid), std::stoll(m.at("sum_bgr")));
      }
      if (!m.at("top_left_bgr").empty()) {
        EXPECT_EQ(TopLeftBgr(grid), m.at("top_left_bgr"));
      }
    }
    ReleasePixelGrid(&grid);
  }
  // Without this, a run in which every file is rejected as expected would pass with no pixel
  // checked.
  EXPECT_GT(accepted, 0);
}

}  // namespace
