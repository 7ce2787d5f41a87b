// Every BMP we have (the external suite and the table of hostile files made here) through the
// reader, and every accepted one through the build of each type on the stand-in host: the verdict,
// no read past a block, finite vertices and the counts the dialog promised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bmp_reader.h"
#include "bitmap/mesh_estimate.h"
#include "bitmap/pixel_grid.h"
#include "builders/build_sequence.h"
#include "modeller/tsxapi_probe.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/bmpsuite_manifest.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kHostId = 31;

using bmptest::HostPath;  // the path the reader is given: under Wine through drive Z:

using bmpsuite::Record;

// The manifest's rows keyed by their "file" column; empty when there is no manifest.
std::map<std::string, Record> ManifestByFile(const fs::path& path) {
  std::map<std::string, Record> byFile;
  for (Record& record : bmpsuite::ReadManifest(path)) byFile[record["file"]] = std::move(record);
  return byFile;
}

std::string StatusName(LoadStatus status) {
  char text[256];
  FormatLoadFailure(text, sizeof text, status, "D", "N");
  return status == LoadStatus::kOk ? "accepted" : text;
}

struct EndOfBuild {
  int restores = 0;
};

void CountRestore(void* context) { ++static_cast<EndOfBuild*>(context)->restores; }

std::string LastCall() {
  const int32_t count = tsxProbeCallCount();
  char text[256] = "";
  if (count > 0) tsxProbeCallAt(count - 1, text, sizeof text, nullptr);
  return text;
}

const char* const kTypeNames[] = {"plane", "cylinder", "sphere"};

// Builds an accepted grid as each type, tessellated and not, and checks what lands in the scene.
void ExpectEveryBuildSound(const PixelGrid& grid) {
  for (int32_t type = kPlane; type <= kSphere; ++type) {
    for (int32_t tessellate = 0; tessellate <= 1; ++tessellate) {
      SCOPED_TRACE(std::string(kTypeNames[type]) + (tessellate ? " tessellated" : ""));
      tsxProbeReset();
      EndOfBuild end;
      const BuildRequest request{&grid, type, tessellate, kHostId, CountRestore, &end};
      BuildProgress progress{};
      RunBuildSequence(request, &progress);

      EXPECT_EQ(end.restores, 1);
      EXPECT_EQ(LastCall(), "tsxForceLeftClick(" + std::to_string(kHostId) + ")");
      ASSERT_EQ(tsxProbeSceneCount(), 1) << "the build added nothing to the scene";
      tsxPolyhedron* object = tsxProbeSceneObject(0);
      const MeshCounts expected = MeshEstimate(type, tessellate, grid.width, grid.rows);
      EXPECT_EQ(tsxProbeVertexCount(object), expected.vertices);
      EXPECT_EQ(tsxProbeFaceCount(object), expected.faces);

      const tsxVertex* vertices = tsxProbeVertices(object);
      ASSERT_NE(vertices, nullptr);
      const int32_t count = tsxProbeVertexCount(object);
      int32_t bad = 0;
      int32_t firstBad = -1;
      for (int32_t k = 0; k < count; ++k) {
        const tsxVertex& v = vertices[k];
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
          if (bad++ == 0) firstBad = k;
        }
      }
      EXPECT_EQ(bad, 0) << "vertices that are not finite, the first is " << firstBad;
    }
  }
  tsxProbeReset();
}

// A refused file leaves an empty grid; a build over it (which the dialog never starts) must create
// nothing and read nothing, yet still hand the dialog back.
void ExpectEmptyGridBuildsNothing(const PixelGrid& grid) {
  tsxProbeReset();
  EndOfBuild end;
  const BuildRequest request{&grid, kSphere, 1, kHostId, CountRestore, &end};
  RunBuildSequence(request, nullptr);
  EXPECT_EQ(end.restores, 1);
  EXPECT_EQ(tsxProbeSceneCount(), 0);
  EXPECT_EQ(tsxProbeCallCount(), 1);
  EXPECT_EQ(LastCall(), "tsxForceLeftClick(" + std::to_string(kHostId) + ")");
  tsxProbeReset();
}

struct CorpusFile {
  fs::path path;        // as this process sees it
  std::string label;    // relative to its corpus
  bool hasVerdict;      // false for a file that no manifest lists
  LoadStatus expected;  // the verdict, when there is one
};

// Every regular file under `root` but the corpus's own description files, in a stable order.
std::vector<CorpusFile> FilesUnder(const fs::path& root,
                                   const std::map<std::string, Record>& manifest) {
  std::vector<CorpusFile> files;
  std::error_code error;
  if (!fs::is_directory(root, error)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root, error)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name == "MANIFEST.tsv" || name == "README.txt" || name == "README.md" || name == ".gitkeep")
      continue;
    const std::string label = entry.path().lexically_relative(root).generic_string();
    CorpusFile file{entry.path(), label, false, LoadStatus::kOk};
    const auto row = manifest.find(label);
    if (row != manifest.end()) {
      file.hasVerdict = true;
      EXPECT_TRUE(bmpsuite::VerdictStatus(row->second.at("verdict"), &file.expected))
          << label << ": unknown verdict '" << row->second.at("verdict") << "'";
    }
    files.push_back(file);
  }
  std::sort(files.begin(), files.end(),
            [](const CorpusFile& a, const CorpusFile& b) { return a.label < b.label; });
  return files;
}

struct Tally {
  int files = 0;
  int accepted = 0;
};

// One corpus file: its verdict (when the manifest gives one), then the builds if it was accepted.
void RunCorpusFile(const CorpusFile& file, Tally* tally) {
  SCOPED_TRACE(file.label);
  ++tally->files;
  // Directory and name as the dialog keeps them; the path is already in this platform's form.
  const std::string directory = file.path.parent_path().make_preferred().string();
  const std::string name = file.path.filename().string();

  PixelGrid grid = {};
  const LoadStatus status = LoadBitmap(&grid, directory.c_str(), name.c_str());
  if (file.hasVerdict) {
    EXPECT_EQ(StatusName(status), StatusName(file.expected));
  }
  if (status == LoadStatus::kOk) {
    ++tally->accepted;
    EXPECT_GE(grid.width, 3);
    EXPECT_GE(grid.rows, 3);
    EXPECT_GE(int64_t(grid.blockBytes), int64_t(grid.rows) * RowStride(grid));
    ExpectEveryBuildSound(grid);
  } else {
    EXPECT_TRUE(IsEmpty(grid));
    ExpectEmptyGridBuildsNothing(grid);
  }
  ReleasePixelGrid(&grid);
}

TEST(Corpus, EveryFileOfTheBmpSuiteGetsItsVerdictAndBuildsSoundly) {
  if (std::string(TELLUMORPH_BMPSUITE_DIR).empty()) GTEST_SKIP() << "no BMP suite in this build";
  const fs::path suite = HostPath(TELLUMORPH_BMPSUITE_DIR);
  const std::map<std::string, Record> manifest = ManifestByFile(suite / "MANIFEST.tsv");
  ASSERT_FALSE(manifest.empty()) << "no manifest in " << suite;
  const std::vector<CorpusFile> files = FilesUnder(suite, manifest);

  // The manifest and the folder describe the same files: none skipped, none missing.
  std::map<std::string, bool> seen;
  for (const CorpusFile& file : files) {
    EXPECT_TRUE(file.hasVerdict) << file.label << " is in the suite but not in its manifest";
    seen[file.label] = true;
  }
  for (const auto& [label, row] : manifest)
    EXPECT_TRUE(seen.count(label)) << label << " is missing";

  Tally tally;
  for (const CorpusFile& file : files) RunCorpusFile(file, &tally);
  EXPECT_EQ(tally.files, int(manifest.size()));
  int acceptedInManifest = 0;
  for (const auto& [label, row] : manifest)
    acceptedInManifest += row.at("verdict") == "accepted" ? 1 : 0;
  EXPECT_EQ(tally.accepted, acceptedInManifest);
  EXPECT_GT(tally.accepted, 0);
}

// --- files that tools do write, made here: odd sizes, short or lying headers
// ----------------------

using bmptest::PutLE16;
using bmptest::PutLE32;

// A valid 24-bit file of `width` x |height| pixels; each byte from `byte(index)` of the pixel data.
std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, uint8_t (*byte)(size_t)) {
  std::vector<uint8_t> file = bmptest::MakeBmp(width, height);
  for (size_t i = bmptest::kHeaderBytes; i < file.size(); ++i)
    file[i] = byte(i - bmptest::kHeaderBytes);
  return file;
}

uint8_t White(size_t) { return 0xFF; }
uint8_t Black(size_t) { return 0x00; }
uint8_t Noise(size_t i) { return uint8_t((i * 2654435761u) >> 13); }

struct Hostile {
  const char* label;
  int32_t width, height;
  uint8_t (*byte)(size_t);
  void (*mutate)(std::vector<uint8_t>& file);
  LoadStatus expected;
};

void None(std::vector<uint8_t>&) {}
// bfSize claims 10 pixel bytes: the block the file declares cannot hold the grid.
void TinyDeclaredBlock(std::vector<uint8_t>& f) { PutLE32(f, bmptest::kBfSize, 54 + 10); }
// The file ends a third of the way into its pixels; bfSize still claims all of them.
void CutShort(std::vector<uint8_t>& f) { f.resize(54 + (f.size() - 54) / 3); }
// A 1024-byte colour table that a 24-bit file need not have; the pixels follow it.
void ColourTable(std::vector<uint8_t>& f) { bmptest::InsertBeforePixels(f, 1024, 0x7F); }
// bfOffBits past bfSize: the unsigned difference is far too large to allocate.
void OffsetPastSize(std::vector<uint8_t>& f) {
  PutLE32(f, bmptest::kBfOffBits, uint32_t(f.size()) + 1);
}
void OffsetAtSize(std::vector<uint8_t>& f) { PutLE32(f, bmptest::kBfOffBits, uint32_t(f.size())); }
void NoPixels(std::vector<uint8_t>& f) { f.resize(54); }
void HeaderCut(std::vector<uint8_t>& f) { f.resize(30); }
void FileHeaderCut(std::vector<uint8_t>& f) { f.resize(9); }
void MinHeight(std::vector<uint8_t>& f) { PutLE32(f, bmptest::kBiHeight, 0x80000000u); }
void NegativeWidth(std::vector<uint8_t>& f) { PutLE32(f, bmptest::kBiWidth, uint32_t(-5)); }
void HugeWidthSmallBlock(std::vector<uint8_t>& f) {
  PutLE32(f, bmptest::kBiWidth, 40000);
  PutLE32(f, bmptest::kBiHeight, 40000);
}
void NotBm(std::vector<uint8_t>& f) {
  f[0] = 'X';
  f[1] = 'Y';
}
void Bitfields(std::vector<uint8_t>& f) { PutLE32(f, bmptest::kBiCompression, 3); }
void ThirtyTwoBit(std::vector<uint8_t>& f) { PutLE16(f, bmptest::kBiBitCount, 32); }

TEST(Corpus, HostileFilesLoadOrFailCleanlyAndNeverBuildPastTheirBlock) {
  const Hostile cases[] = {
      {"smallest legal, white", 3, 3, White, None, LoadStatus::kOk},
      {"smallest legal, black, top-down", 3, -3, Black, None, LoadStatus::kOk},
      {"width 5, padding 1, noise", 5, 7, Noise, None, LoadStatus::kOk},
      {"width 6, padding 2, white", 6, 4, White, None, LoadStatus::kOk},
      {"one wide strip", 2000, 3, Noise, None, LoadStatus::kOk},
      {"one tall strip, top-down", 3, -2000, Noise, None, LoadStatus::kOk},
      {"declared block far smaller than the grid", 40, 30, Noise, TinyDeclaredBlock,
       LoadStatus::kOk},
      {"file ends inside its pixels", 33, 21, White, CutShort, LoadStatus::kOk},
      {"colour table before the pixels", 9, 9, Noise, ColourTable, LoadStatus::kOk},
      {"not BM", 4, 4, Noise, NotBm, LoadStatus::kOk},
      {"no pixel bytes at all", 8, 8, White, NoPixels, LoadStatus::kOk},
      {"40000 x 40000 over a 9-pixel file", 3, 3, White, HugeWidthSmallBlock,
       LoadStatus::kAllocFailed},
      {"bfOffBits past bfSize", 4, 4, Noise, OffsetPastSize, LoadStatus::kAllocFailed},
      {"bfOffBits equal to bfSize", 4, 4, Noise, OffsetAtSize, LoadStatus::kLockFailed},
      {"height -2^31", 4, 4, Noise, MinHeight, LoadStatus::kTooSmall},
      {"negative width", 4, 4, Noise, NegativeWidth, LoadStatus::kTooSmall},
      {"2 rows", 50, 2, Noise, None, LoadStatus::kTooSmall},
      {"bit fields", 4, 4, Noise, Bitfields, LoadStatus::kCompressed},
      {"32 bit", 4, 4, Noise, ThirtyTwoBit, LoadStatus::kNot24Bit},
      {"info header cut", 4, 4, Noise, HeaderCut, LoadStatus::kInfoHeaderFailed},
      {"file header cut", 4, 4, Noise, FileHeaderCut, LoadStatus::kFileHeaderFailed},
  };
  const fs::path scratch =
      fs::temp_directory_path() / ("tellumorph-corpus-" + std::to_string(std::random_device{}()));
  fs::create_directories(scratch);
  int index = 0;
  for (const Hostile& c : cases) {
    std::vector<uint8_t> bytes = MakeBmp(c.width, c.height, c.byte);
    c.mutate(bytes);
    const fs::path path = scratch / ("hostile" + std::to_string(index++) + ".bmp");
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Tally tally;
    RunCorpusFile({path, c.label, true, c.expected}, &tally);
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
}

}  // namespace
