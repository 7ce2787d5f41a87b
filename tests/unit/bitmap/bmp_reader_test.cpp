// The BMP reader over real files through this tree's platform seam, and over bytes in memory.
#include "bitmap/bmp_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/bmp_file.h"
#include "bitmap/pixel_grid.h"
#include "tests/support/bmp_builder.h"

using namespace bmptest;

namespace {

using Change = std::function<void(std::vector<uint8_t>&)>;

// Builds BMP files in memory, alters them and loads them from a scratch directory, from bytes or
// from a source that fails at a chosen read, comparing status, message, headers, pixels and live
// block count with tables of expected results. A table row mostly holds a size and a Change, a
// function that edits the built bytes just before the load. The fixture's grid is loaded again and
// again within a test and released in TearDown; a grid local to a test must be released there once
// it holds a block, or later block counts are off. The counters behind CountingRelease are
// globals, so they are zeroed right before the load they measure.
Change Set16(size_t offset, uint16_t value) {
  // Captured by value, because the function runs long after this call has returned.
  return [=](std::vector<uint8_t>& f) { PutLE16(f, offset, value); };
}
Change Set32(size_t offset, uint32_t value) {
  return [=](std::vector<uint8_t>& f) { PutLE32(f, offset, value); };
}
// Meant for sizes below the file's: 53 leaves it one byte short of complete headers. A larger size
// would append zeros instead.
Change Truncate(size_t bytes) {
  return [=](std::vector<uint8_t>& f) { f.resize(bytes); };
}
// Applies the changes in order, so where both touch the same bytes the second one wins.
Change Both(Change first, Change second) {
  return [=](std::vector<uint8_t>& f) {
    first(f);
    second(f);
  };
}
// A function that does nothing rather than an empty Change, as calling an empty std::function
// throws.
const Change kAsBuilt = [](std::vector<uint8_t>&) {};

// Bytes between the headers and the pixels, as a larger info header or a colour table puts there.
std::vector<uint8_t> WithGapBeforePixels(std::vector<uint8_t> file, size_t gapBytes, uint8_t fill) {
  // The pixels move back by gapBytes, and both header fields follow, so that bfSize - bfOffBits
  // stays the size of the pixels. For a 4 by 3 file and 8 bytes they become 62 and 98, still 36
  // apart. biSize is not touched; a case that needs another value writes it itself.
  file.insert(file.begin() + kHeaderBytes, gapBytes, fill);
  PutLE32(file, kBfOffBits, uint32_t(kHeaderBytes + gapBytes));
  PutLE32(file, kBfSize, uint32_t(file.size()));
  return file;
}

std::string Message(LoadStatus status, const std::string& directory, const std::string& name) {
  // Has to hold the scratch directory's full path as well; a text cut short would not equal the
  // expected one.
  char text[2048];
  FormatLoadFailure(text, sizeof text, status, directory.c_str(), name.c_str());
  return text;
}

// `pattern` with "{path}" standing for directory, separator and name.
std::string Expected(const std::string& pattern, const std::string& directory,
                     const std::string& name) {
  std::string text = pattern;
  const size_t at = text.find("{path}");
  // 6 is the length of "{path}". Only the first one is replaced, and a pattern without it comes
  // back unchanged.
  if (at != std::string::npos) text.replace(at, 6, directory + kSeparator + name);
  return text;
}

// Counts what a load gives up, then frees it as the default would.
int gReleases = 0;
void* gLastReleased = nullptr;
void CountingRelease(void* block, uint8_t* bits) {
  ++gReleases;
  gLastReleased = block;
  // The block must really be freed, or LivePixelBlockCount would stay too high in the tests that
  // compare it.
  FreePixelBlock(block, bits);
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty grid and its
// own ScratchDir object.
class BmpReaderTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so an aborted test still gives its block back. Some tests have
  // released the grid by then, so a second release has to do no harm.
  void TearDown() override { ReleasePixelGrid(&grid); }

  LoadStatus Load(const std::string& name, BlockReleaser release = nullptr) {
    return LoadBitmap(&grid, scratch.directory.c_str(), name.c_str(), release);
  }
  // The pixel of picture coordinates (x, y from the top), through the grid's storage order.
  Bgr PictureAt(int32_t x, int32_t y) const {
    // A bottom-up grid stores the last picture row first: of 4 rows, y = 0 lies in stored row 3. A
    // top-down grid stores them in picture order.
    const int32_t row = grid.topDown ? y : grid.rows - 1 - y;
    // The stride includes the padding at the end of a row, so it cannot be replaced by 3 * width.
    const uint8_t* p = grid.bits + row * RowStride(grid) + 3 * x;
    return {p[0], p[1], p[2]};
  }

  ScratchDir scratch;
  PixelGrid grid = {};
};

// Each row damages one built file in one way, or in two to show which check comes first. The same
// verdict is wanted from the file and from its bytes in memory.
TEST_F(BmpReaderTest, EachFileGetsItsVerdictAndExactMessage) {
  struct Case {
    const char* label;
    int32_t width;
    int32_t height;
    Change change;
    LoadStatus expected;
    const char* message;  // for a failure
  };
  // The 40000 by 20000 row needs 120000 bytes a row, 2400000000 in all, above 2^31 = 2147483648,
  // although its declared block is small. A bfSize one below bfOffBits fails the allocation, while
  // an equal one, a block of 0 bytes, gets as far as the lock.
  const Case cases[] = {
      {"3 by 3 loads", 3, 3, kAsBuilt, LoadStatus::kOk, nullptr},
      {"magic other than BM loads", 4, 3,
       Both(Set16(kBfType, 'X' | ('Y' << 8)), Set16(kBiPlanes, 7)), LoadStatus::kOk, nullptr},
      {"file ending inside the pixels loads", 5, 4, Truncate(kHeaderBytes + 7), LoadStatus::kOk,
       nullptr},
      {"empty file", 3, 3, Truncate(0), LoadStatus::kFileHeaderFailed,
       "Error reading bitmap file header for {path}."},
      {"file ending inside the file header", 3, 3, Truncate(13), LoadStatus::kFileHeaderFailed,
       "Error reading bitmap file header for {path}."},
      {"file ending after the file header", 3, 3, Truncate(14), LoadStatus::kInfoHeaderFailed,
       "Error reading bitmap info header for {path}."},
      {"file ending inside the info header", 3, 3, Truncate(53), LoadStatus::kInfoHeaderFailed,
       "Error reading bitmap info header for {path}."},
      {"8-bit", 3, 3, Set16(kBiBitCount, 8), LoadStatus::kNot24Bit,
       "The bitmap {path} must be 24 bit."},
      {"32-bit", 3, 3, Set16(kBiBitCount, 32), LoadStatus::kNot24Bit,
       "The bitmap {path} must be 24 bit."},
      {"compressed 8-bit: bit count checked first", 3, 3,
       Both(Set16(kBiBitCount, 8), Set32(kBiCompression, 1)), LoadStatus::kNot24Bit,
       "The bitmap {path} must be 24 bit."},
      {"24-bit with bit fields", 3, 3, Set32(kBiCompression, 3), LoadStatus::kCompressed,
       "The bitmap {path} must be uncompressed."},
      {"bfSize below bfOffBits", 3, 3, Set32(kBfSize, 53), LoadStatus::kAllocFailed,
       "Error allocating memory for bitmap bits for {path}."},
      {"declared block of 2^31 bytes", 3, 3, Set32(kBfSize, 54u + 0x80000000u),
       LoadStatus::kAllocFailed, "Error allocating memory for bitmap bits for {path}."},
      {"grid of 2^31 bytes or more, small declared block", 3, 3,
       Both(Set32(kBiWidth, 40000), Set32(kBiHeight, 20000)), LoadStatus::kAllocFailed,
       "Error allocating memory for bitmap bits for {path}."},
      {"top-down grid of 2^31 bytes or more", 3, 3,
       Both(Set32(kBiWidth, 0x7fffffff), Set32(kBiHeight, uint32_t(-3))), LoadStatus::kAllocFailed,
       "Error allocating memory for bitmap bits for {path}."},
      {"bfSize equal to bfOffBits", 3, 3, Set32(kBfSize, 54), LoadStatus::kLockFailed,
       "Error locking memory for bitmap bits for {path}."},
      {"2 by 100", 2, 100, kAsBuilt, LoadStatus::kTooSmall,
       "The bitmap {path} must be at least 3x3 (in pixels)."},
      {"100 by 2", 100, 2, kAsBuilt, LoadStatus::kTooSmall,
       "The bitmap {path} must be at least 3x3 (in pixels)."},
      {"top-down 100 by 2", 100, -2, kAsBuilt, LoadStatus::kTooSmall,
       "The bitmap {path} must be at least 3x3 (in pixels)."},
      {"negative width", 3, 3, Set32(kBiWidth, uint32_t(-5)), LoadStatus::kTooSmall,
       "The bitmap {path} must be at least 3x3 (in pixels)."},
      {"height -2147483648", 3, 3, Set32(kBiHeight, 0x80000000u), LoadStatus::kTooSmall,
       "The bitmap {path} must be at least 3x3 (in pixels)."},
      {"width -2147483648", 3, 3, Set32(kBiWidth, 0x80000000u), LoadStatus::kTooSmall,
       "The bitmap {path} must be at least 3x3 (in pixels)."},
  };
  const std::vector<uint8_t> good = MakeBmp(6, 5);
  const std::string goodName = scratch.Write("good.bmp", good);
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> file = MakeBmp(c.width, c.height);
    c.change(file);
    // A new name for each case, so that no load can find the file of the case before.
    const std::string name = scratch.Write("case" + std::to_string(index++) + ".bmp", file);

    // A good bitmap first: a failure must leave the grid empty, not as it was.
    ASSERT_EQ(Load(goodName), LoadStatus::kOk);
    const LoadStatus status = Load(name);
    EXPECT_EQ(status, c.expected);
    if (c.expected == LoadStatus::kOk) {
      EXPECT_EQ(grid.width, c.width);
      EXPECT_EQ(grid.rows, c.height < 0 ? -c.height : c.height);
    } else {
      EXPECT_EQ(grid.width, 0);
      EXPECT_EQ(grid.rows, 0);
      // Only in this branch, since the message is null for files that load and a std::string
      // cannot be made from null.
      EXPECT_EQ(Message(status, scratch.directory, name),
                Expected(c.message, scratch.directory, name));
    }

    // The bytes in memory take the same path through the checks.
    PixelGrid memory = {};
    EXPECT_EQ(LoadBitmapBytes(&memory, file.data(), file.size()), c.expected);
    // Needed after a failure as well: a bitmap refused as too small still leaves its new block in
    // the grid.
    ReleasePixelGrid(&memory);
  }
}

// Some C libraries open a folder for reading and fail only at the first read, so the folder row
// asks for kOpenFailed and not for a header error.
TEST_F(BmpReaderTest, NamesThatAreNoReadableFileFailToOpen) {
  std::filesystem::create_directory(scratch.path / "folder.bmp");
  struct Case {
    const char* label;
    std::string directory;
    const char* name;
  };
  const Case cases[] = {
      {"missing file", scratch.directory, "absent.bmp"},
      {"missing directory", scratch.directory + kSeparator + "nowhere", "hill.bmp"},
      {"a directory", scratch.directory, "folder.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    grid.width = 7;  // stands for an earlier bitmap
    grid.rows = 7;
    const LoadStatus status = LoadBitmap(&grid, c.directory.c_str(), c.name);
    EXPECT_EQ(status, LoadStatus::kOpenFailed);
    EXPECT_EQ(grid.width, 0);
    EXPECT_EQ(grid.rows, 0);
    EXPECT_EQ(Message(status, c.directory, c.name),
              Expected("Error getting handle to {path}.", c.directory, c.name));
  }
}

// A source whose Nth read reports failure, as ReadFile may.
struct FailingSource {
  // Borrowed: the vector must outlive the load.
  const std::vector<uint8_t>* bytes;
  // Counted from 1; 0 means that no read fails.
  int failingCall;
  int calls;
  size_t position;
};

// Running out of bytes is no failure here: the call answers true with a smaller count, down to 0.
// Only the chosen call answers false, which lets the test tell a short file from a broken read.
bool ReadFailing(void* context, void* buffer, uint32_t bytes, uint32_t* got) {
  FailingSource* s = static_cast<FailingSource*>(context);
  *got = 0;
  // The count goes up before the comparison, so the first call is number 1 and a failingCall of 0
  // is never met.
  if (++s->calls == s->failingCall) return false;
  const size_t left = s->bytes->size() - s->position;
  const size_t n = bytes < left ? bytes : left;
  std::memcpy(buffer, s->bytes->data() + s->position, n);
  s->position += n;
  *got = uint32_t(n);
  return true;
}

// The reads come in a fixed order: file header, info header, the bytes before the pixels if there
// are any, then the pixels. So the pixels are read 3 without a gap and read 4 behind a colour
// table of 1024 bytes. A loader that reads in other pieces needs new numbers here.
TEST(BmpReaderSource, AFailingReadEndsTheLoadAtItsStep) {
  struct Case {
    const char* label;
    int failingCall;
    LoadStatus expected;
    const char* message;
    // True from the allocation on: a failed fill reports a size of 0 by 0 but leaves the new block
    // in the grid for the caller to release.
    bool holdsNewBlock;
    size_t gapBytes;  // between the headers and the pixels
  };
  const Case cases[] = {
      {"file header read", 1, LoadStatus::kFileHeaderFailed,
       "Error reading bitmap file header for {path}.", false, 0},
      {"info header read", 2, LoadStatus::kInfoHeaderFailed,
       "Error reading bitmap info header for {path}.", false, 0},
      {"pixel read", 3, LoadStatus::kFillFailed, "Error filling lpvbits for {path}.", true, 0},
      {"read of a colour table", 3, LoadStatus::kFillFailed, "Error filling lpvbits for {path}.",
       true, 1024},
      {"pixel read after a colour table", 4, LoadStatus::kFillFailed,
       "Error filling lpvbits for {path}.", true, 1024},
      {"no failing read", 0, LoadStatus::kOk, nullptr, true, 0},
      {"no failing read, colour table", 0, LoadStatus::kOk, nullptr, true, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<uint8_t> file = WithGapBeforePixels(MakeBmp(4, 3), c.gapBytes, 0x7F);
    // Counts are compared with this starting value, so blocks that are alive for other reasons do
    // not matter.
    const int32_t liveBefore = LivePixelBlockCount();
    // Fresh for each case, so that both the call count and the position start at 0.
    FailingSource state = {&file, c.failingCall, 0, 0};
    PixelGrid grid = {};
    const LoadStatus status = LoadBitmapFrom(&grid, BitmapSource{&state, ReadFailing});
    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(grid.block != nullptr, c.holdsNewBlock);
    EXPECT_EQ(LivePixelBlockCount(), liveBefore + (c.holdsNewBlock ? 1 : 0));
    if (c.message) {
      EXPECT_EQ(grid.width, 0);
      EXPECT_EQ(grid.rows, 0);
      // The directory and name only go into the text; the load itself came from the source above.
      EXPECT_EQ(Message(status, "maps", "hill.bmp"), Expected(c.message, "maps", "hill.bmp"));
    }
    ReleasePixelGrid(&grid);
    EXPECT_EQ(LivePixelBlockCount(), liveBefore);
  }
}

// A null pointer with size 0 must end like an empty file, before a block is allocated.
TEST(BmpReaderBytes, NoBytesAtAllFailAtTheFileHeader) {
  PixelGrid grid = {};
  EXPECT_EQ(LoadBitmapBytes(&grid, nullptr, 0), LoadStatus::kFileHeaderFailed);
  EXPECT_EQ(grid.block, nullptr);
}

TEST_F(BmpReaderTest, RowsArePaddedToFourBytes) {
  struct Case {
    int32_t width;
    int32_t padding;
    int64_t rowBytes;
  };
  // The four widths cover each remainder of 3 * width by 4. Width 5 has 15 pixel bytes, 1 of
  // padding and a row of 16; width 6 has 18, 2 and 20.
  const Case cases[] = {{3, 3, 12}, {4, 0, 12}, {5, 1, 16}, {6, 2, 20}};
  for (const Case& c : cases) {
    for (int32_t height : {4, -4}) {
      SCOPED_TRACE("width " + std::to_string(c.width) + ", height " + std::to_string(height));
      // Filler bytes that are not zero show whether the block keeps the file's bytes in place.
      const std::vector<uint8_t> file = MakeBmp(c.width, height, Gradient, 0xEE);
      ASSERT_EQ(Load(scratch.Write("pad.bmp", file)), LoadStatus::kOk);
      EXPECT_EQ(grid.width, c.width);
      EXPECT_EQ(grid.rows, 4);
      EXPECT_EQ(grid.padding, c.padding);
      EXPECT_EQ(RowStride(grid), c.rowBytes);
      // An ASSERT, because the memcmp below takes its length from blockBytes and would run past
      // the file's bytes if that were too large.
      ASSERT_EQ(grid.blockBytes, uint32_t(4 * c.rowBytes));
      EXPECT_EQ(std::memcmp(grid.bits, file.data() + kHeaderBytes, grid.blockBytes), 0);
      // The last byte of the first stored row: the filler if the row is padded, otherwise the red
      // of its last pixel, as pixels are stored blue, green, red. That row is picture row 0 in a
      // top-down file and row 3 in a bottom-up one.
      EXPECT_EQ(grid.bits[c.rowBytes - 1],
                c.padding ? 0xEE : Gradient(c.width - 1, height < 0 ? 0 : 3).r);
    }
  }
}

// Gradient is asked by picture coordinates, so files of either row order are held to the same
// colours. The widths give rows with 3, 1 and 0 bytes of padding.
TEST_F(BmpReaderTest, TopDownAndBottomUpFilesGiveTheSamePicture) {
  for (int32_t width : {3, 5, 8}) {
    for (int32_t height : {3, -3, 6, -6}) {
      SCOPED_TRACE("width " + std::to_string(width) + ", height " + std::to_string(height));
      ASSERT_EQ(Load(scratch.Write("order.bmp", MakeBmp(width, height))), LoadStatus::kOk);
      EXPECT_EQ(grid.topDown, height < 0 ? 1 : 0);
      EXPECT_EQ(grid.rows, height < 0 ? -height : height);
      for (int32_t y = 0; y < grid.rows; ++y)
        for (int32_t x = 0; x < width; ++x)
          ASSERT_EQ(PictureAt(x, y), Gradient(x, y)) << x << "," << y;
    }
  }
}

// The grid keeps the raw header bytes even when a load fails, so a header that was only partly
// read must not be completed with bytes from the load before.
TEST_F(BmpReaderTest, HeadersAreKeptAsReadAndNothingOfAnEarlierFile) {
  const std::vector<uint8_t> first = MakeBmp(7, -5);
  ASSERT_EQ(Load(scratch.Write("first.bmp", first)), LoadStatus::kOk);
  EXPECT_EQ(std::memcmp(grid.fileHeader, first.data(), kFileHeaderBytes), 0);
  EXPECT_EQ(std::memcmp(grid.infoHeader, first.data() + kFileHeaderBytes, kInfoHeaderBytes), 0);

  struct Case {
    const char* label;
    size_t fileBytes;
    LoadStatus expected;
  };
  const Case cases[] = {
      {"ends inside the file header", 5, LoadStatus::kFileHeaderFailed},
      {"ends inside the info header", 20, LoadStatus::kInfoHeaderFailed},
  };
  std::vector<uint8_t> header(kHeaderBytes, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Loaded again for each case, so that the grid holds complete headers which could show
    // through.
    ASSERT_EQ(Load("first.bmp"), LoadStatus::kOk);
    std::vector<uint8_t> shorter = MakeBmp(3, 9);
    shorter.resize(c.fileBytes);
    ASSERT_EQ(Load(scratch.Write("short.bmp", shorter)), c.expected);
    // What was read, then zeros: never the first file's bytes.
    std::fill(header.begin(), header.end(), 0);
    // With 20 bytes the file header is complete and the info header has its first 6 bytes, then 34
    // zeros. With 5 bytes the file header ends in 9 zeros and the info header is all zeros.
    std::copy(shorter.begin(), shorter.end(), header.begin());
    EXPECT_EQ(std::memcmp(grid.fileHeader, header.data(), kFileHeaderBytes), 0);
    EXPECT_EQ(std::memcmp(grid.infoHeader, header.data() + kFileHeaderBytes, kInfoHeaderBytes), 0);
  }
}

// bfOffBits says where the pixels start, except that a value inside the headers counts as 54. The
// block's size still comes from the field as written, so it then exceeds the grid.
TEST_F(BmpReaderTest, PixelsComeFromBfOffBits) {
  struct Case {
    const char* label;
    std::function<std::vector<uint8_t>(std::vector<uint8_t>)> make;
    bool black;           // the picture is all black rather than the gradient
    uint32_t blockBytes;  // bfSize - bfOffBits, or the grid's 36 bytes
  };
  // 4 by 3: rows of 12 bytes, 36 in all.
  const Case cases[] = {
      {"pixels right after the headers", [](auto f) { return f; }, false, 36},
      {"8 bytes between headers and pixels", [](auto f) { return WithGapBeforePixels(f, 8, 0xA5); },
       false, 36},
      {"V5 info header (biSize 124, bfOffBits 138)",
       [](auto f) {
         // 84 bytes more, which moves the pixels from 54 to 138. The loader still reads an info
         // header of 40 bytes, and the rest counts as gap.
         f = WithGapBeforePixels(f, 124 - 40, 0x5A);
         PutLE32(f, kBiSize, 124);
         PutLE32(f, kHeaderBytes + 16, 0x73524742);  // bV5CSType 'sRGB', where a V5 file has it
         return f;
       },
       false, 36},
      {"256-entry colour table (bfOffBits 1078)",
       [](auto f) {
         f = WithGapBeforePixels(f, 256 * 4, 0x7F);
         PutLE32(f, kBiClrUsed, 256);
         return f;
       },
       false, 36},
      {"bfOffBits past the end of the file",
       [](auto f) {
         // The file has 90 bytes, so the pixels are said to start at 190 and end at 226. None of
         // them exist and the block keeps its zeros.
         const uint32_t offBits = uint32_t(f.size()) + 100;
         PutLE32(f, kBfOffBits, offBits);
         PutLE32(f, kBfSize, offBits + 36);
         return f;
       },
       true, 36},
      {"bfOffBits 40, inside the info header: pixels from 54",
       [](auto f) {
         // The block is 90 - 40 = 50 bytes, but reading starts at 54, where only 36 are left; the
         // last 14 stay zero.
         PutLE32(f, kBfOffBits, 40);
         return f;
       },
       false, 36 + 14},
      {"bfOffBits 0: pixels from 54",
       [](auto f) {
         PutLE32(f, kBfOffBits, 0);
         return f;
       },
       false, 36 + 54},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<uint8_t> file = c.make(MakeBmp(4, 3));
    ASSERT_EQ(Load(scratch.Write("offset.bmp", file)), LoadStatus::kOk);
    ASSERT_EQ(grid.blockBytes, c.blockBytes);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 4; ++x) {
        ASSERT_EQ(PictureAt(x, y), c.black ? Bgr() : Gradient(x, y)) << x << "," << y;
      }
    }
    // Past the grid the block holds what follows the pixels in the file: nothing, so zeros.
    for (uint32_t i = 36; i < grid.blockBytes; ++i) ASSERT_EQ(grid.bits[i], 0) << "byte " << i;

    PixelGrid memory = {};
    ASSERT_EQ(LoadBitmapBytes(&memory, file.data(), file.size()), LoadStatus::kOk);
    // Equal sizes first, since the memcmp below runs over both blocks with the length of one.
    ASSERT_EQ(memory.blockBytes, grid.blockBytes);
    EXPECT_EQ(std::memcmp(memory.bits, grid.bits, grid.blockBytes), 0);
    ReleasePixelGrid(&memory);
  }
}

// The block is as large as the declared size or the grid, whichever is more, so that the rows can
// be walked without looking at the file's size. Bytes beyond the declared size are not taken from
// the file even when it has them.
TEST_F(BmpReaderTest, BlockAlwaysCoversTheGrid) {
  struct Case {
    const char* label;
    int32_t width;
    int32_t height;
    int64_t declared;  // bfSize - bfOffBits written into the file
    int64_t fileBytesAfterHeaders;
    uint32_t blockBytes;
  };
  // 4 by 4: rows of 12 bytes, a grid of 48.
  const Case cases[] = {
      {"declared smaller than the grid", 4, 4, 10, 48, 48},
      {"declared smaller, top-down", 4, -4, 1, 48, 48},
      {"declared equal to the grid", 4, 4, 48, 48, 48},
      {"declared larger than the grid", 4, 4, 148, 148, 148},
      {"file shorter than the grid", 4, 4, 48, 20, 48},
      {"file holding no pixels", 4, 4, 48, 0, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> file = MakeBmp(c.width, c.height);
    // Cuts the file or makes it longer: 20 leaves less than two rows, while 148 adds 100 bytes of
    // 0x5A behind the 48 of the pixels, which must turn up in the block as well.
    file.resize(size_t(kHeaderBytes + c.fileBytesAfterHeaders), 0x5A);
    // bfOffBits stays 54, so the difference of the two fields is exactly `declared`.
    PutLE32(file, kBfSize, uint32_t(kHeaderBytes + c.declared));
    ASSERT_EQ(Load(scratch.Write("cover.bmp", file)), LoadStatus::kOk);
    ASSERT_EQ(grid.blockBytes, c.blockBytes);
    // At least, not equal: an allocator may hand out more than it was asked for.
    EXPECT_GE(PixelBlockSize(grid.block), c.blockBytes);
    EXPECT_GE(int64_t(grid.blockBytes), grid.rows * RowStride(grid));
    // The file's bytes up to the declared count, then zeros (black) to the end of the block.
    const int64_t filled = std::min(c.declared, c.fileBytesAfterHeaders);
    // Declared 10 with 48 in the file gives 10 bytes and 38 zeros; declared 48 with 20 in the file
    // gives 20 bytes and 28 zeros.
    for (int64_t i = 0; i < int64_t(grid.blockBytes); ++i) {
      const uint8_t want = i < filled ? file[size_t(kHeaderBytes + i)] : 0;
      ASSERT_EQ(grid.bits[i], want) << "byte " << i;
    }
  }
}

// The old block is given up only when a load gets as far as allocating. A failure before that
// leaves the old block in the grid, a failure at the allocation or lock leaves none, and a bitmap
// that is too small leaves the new one.
TEST_F(BmpReaderTest, LoadsHoldAtMostOneBlock) {
  struct Case {
    const char* label;
    int32_t width;
    int32_t height;
    Change change;
    LoadStatus expected;
    // Whether the load reached the point where the good file's block is given up.
    bool releasesPrevious;
    bool holdsNewBlock;
  };
  const Case cases[] = {
      {"the same good file again", 6, 5, kAsBuilt, LoadStatus::kOk, true, true},
      {"another good file", 3, -4, kAsBuilt, LoadStatus::kOk, true, true},
      {"fails at the info header", 6, 5, Truncate(30), LoadStatus::kInfoHeaderFailed, false, false},
      {"fails at the bit count", 6, 5, Set16(kBiBitCount, 8), LoadStatus::kNot24Bit, false, false},
      {"fails at the allocation", 6, 5, Set32(kBfSize, 0), LoadStatus::kAllocFailed, true, false},
      {"fails at the lock", 6, 5, Set32(kBfSize, 54), LoadStatus::kLockFailed, true, false},
      {"fails at the size", 2, 5, kAsBuilt, LoadStatus::kTooSmall, true, true},
  };
  const std::string good = scratch.Write("good.bmp", MakeBmp(6, 5));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> file = MakeBmp(c.width, c.height);
    c.change(file);
    const std::string second = scratch.Write("second.bmp", file);
    const int32_t liveBefore = LivePixelBlockCount();

    ASSERT_EQ(Load(good, CountingRelease), LoadStatus::kOk);
    void* firstBlock = grid.block;
    ASSERT_NE(firstBlock, nullptr);
    // Zeroed after the good load, so that only what the second load releases is counted.
    gReleases = 0;
    gLastReleased = nullptr;

    ASSERT_EQ(Load(second, CountingRelease), c.expected);
    EXPECT_EQ(gReleases, c.releasesPrevious ? 1 : 0);
    if (c.releasesPrevious) {
      // Compares the address alone; the block has been freed by now and must not be read.
      EXPECT_EQ(gLastReleased, firstBlock);
    }
    // Either the new block, or the old one that an early failure did not touch.
    const bool holdsAny = c.holdsNewBlock || !c.releasesPrevious;
    EXPECT_EQ(grid.block != nullptr, holdsAny);
    EXPECT_EQ(grid.bits != nullptr, holdsAny);
    if (!c.releasesPrevious) {
      EXPECT_EQ(grid.block, firstBlock);
    }
    EXPECT_EQ(LivePixelBlockCount(), liveBefore + (holdsAny ? 1 : 0));

    // The good file loads again and still one block is held.
    ASSERT_EQ(Load(good, CountingRelease), LoadStatus::kOk);
    EXPECT_EQ(LivePixelBlockCount(), liveBefore + 1);
    // The last column and row of the 6 by 5 picture, to show that the reload brought real pixels
    // and not just a block.
    EXPECT_EQ(PictureAt(5, 4), Gradient(5, 4));
    ReleasePixelGrid(&grid, CountingRelease);
    EXPECT_EQ(LivePixelBlockCount(), liveBefore);
    EXPECT_EQ(grid.block, nullptr);
    EXPECT_EQ(grid.blockBytes, 0u);
  }
}

TEST(BmpReaderMessages, AreCutToTheBufferAndTerminated) {
  char text[10];
  // Filled with a visible character, so that a missing terminator would show in the comparison.
  std::memset(text, '#', sizeof text);
  // 10 bytes hold 9 characters and the terminator, and the result counts the characters only.
  EXPECT_EQ(FormatLoadFailure(text, sizeof text, LoadStatus::kOpenFailed, "maps", "hill.bmp"), 9u);
  EXPECT_STREQ(text, "Error get");
  EXPECT_EQ(FormatLoadFailure(text, 0, LoadStatus::kOpenFailed, "maps", "hill.bmp"), 0u);
  EXPECT_EQ(text[0], 'E');  // a zero size writes nothing
}

}  // namespace
