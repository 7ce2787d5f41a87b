// The orientation tag read from a JPEG's Exif segment and a PNG's eXIf chunk, the eight turns on
// every pixel (and 16-bit sample), and hostile tag blocks that must be read safely and ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap/bmp_file.h"
#include "bitmap/bmp_reader.h"
#include "picture/orientation.h"
#include "picture/picture_input.h"
#include "tests/support/cli_runner.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes* out, uint32_t v, bool big) {
  if (big) {
    out->push_back(uint8_t(v >> 8));
    out->push_back(uint8_t(v));
  } else {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
  }
}
void Put32(Bytes* out, uint32_t v, bool big) {
  Put16(out, big ? v >> 16 : v & 0xFFFF, big);
  Put16(out, big ? v & 0xFFFF : v >> 16, big);
}

struct Entry {
  uint32_t tag, type, count, value;
};

// A TIFF block: header, its first IFD at `ifdOffset` (8 unless told) with these entries, and the
// next-IFD link.
Bytes Tiff(bool big, const std::vector<Entry>& entries, uint32_t ifdOffset = 8,
           uint32_t nextIfd = 0) {
  Bytes out = {uint8_t(big ? 'M' : 'I'), uint8_t(big ? 'M' : 'I')};
  Put16(&out, 42, big);
  Put32(&out, ifdOffset, big);
  Put16(&out, uint32_t(entries.size()), big);
  for (const Entry& e : entries) {
    Put16(&out, e.tag, big);
    Put16(&out, e.type, big);
    Put32(&out, e.count, big);
    if (e.type == 3) {  // a SHORT sits in the first two bytes of the value field
      Put16(&out, e.value, big);
      Put16(&out, 0, big);
    } else {
      Put32(&out, e.value, big);
    }
  }
  Put32(&out, nextIfd, big);
  return out;
}

Bytes OrientationTiff(bool big, uint32_t value) {
  // A Make entry (ASCII, 4 bytes in place) and a resolution (RATIONAL at an offset) before it.
  return Tiff(big, {{0x010F, 2, 4, 0x41424300}, {0x011A, 5, 1, 200}, {0x0112, 3, 1, value}});
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// The PNG with an eXIf chunk of `tiff` right after its IHDR (the CRC as a reader checks it).
Bytes PngWithExif(const Bytes& png, const Bytes& tiff) {
  Bytes chunk;
  Put32(&chunk, uint32_t(tiff.size()), true);
  for (char c : std::string("eXIf")) chunk.push_back(uint8_t(c));
  chunk.insert(chunk.end(), tiff.begin(), tiff.end());
  Put32(&chunk, Crc32(chunk.data() + 4, chunk.size() - 4), true);
  Bytes out = png;
  out.insert(out.begin() + 33, chunk.begin(), chunk.end());  // after the signature and IHDR
  return out;
}

#if !defined(_WIN32)
// The JPEG with an Exif APP1 segment of `tiff` right after its SOI.
Bytes JpegWithExif(const Bytes& jpeg, const Bytes& tiff) {
  Bytes segment = {0xFF, 0xE1};
  Put16(&segment, uint32_t(2 + 6 + tiff.size()), true);
  for (char c : std::string("Exif")) segment.push_back(uint8_t(c));
  segment.push_back(0);
  segment.push_back(0);
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}
#endif

// A 4 by 3 picture whose every pixel tells where it is stored: red from the column, green from the
// row.
constexpr int32_t kWidth = 4, kRows = 3;
Rgba Stored(int32_t column, int32_t row) {
  return {uint8_t(20 + 70 * column), uint8_t(30 + 100 * row), 128, 255};
}

// Where the picture as shown starts and runs: the stored pixel at its top left, and the steps in
// the stored picture one pixel right and one pixel down in the shown one.
struct Walk {
  int orientation;
  int32_t shownWidth, shownRows;
  int32_t startColumn, startRow;
  int32_t rightColumn, rightRow;
  int32_t downColumn, downRow;
};
const Walk kWalks[] = {
    {1, kWidth, kRows, 0, 0, 1, 0, 0, 1},
    {2, kWidth, kRows, kWidth - 1, 0, -1, 0, 0, 1},
    {3, kWidth, kRows, kWidth - 1, kRows - 1, -1, 0, 0, -1},
    {4, kWidth, kRows, 0, kRows - 1, 1, 0, 0, -1},
    {5, kRows, kWidth, 0, 0, 0, 1, 1, 0},
    {6, kRows, kWidth, 0, kRows - 1, 0, -1, 1, 0},
    {7, kRows, kWidth, kWidth - 1, kRows - 1, 0, -1, -1, 0},
    {8, kRows, kWidth, kWidth - 1, 0, 0, 1, -1, 0},
};

struct Decoded {
  bool ok = false;
  PictureProbe probe = {};
  PixelGrid grid = {};
  std::vector<uint16_t> samples16;
  std::string message;
  ~Decoded() { ReleasePixelGrid(&grid); }
};

void DecodeInto(const Bytes& bytes, Decoded* d) {
  d->probe = ProbePicture(bytes.data(), bytes.size());
  d->ok = DecodePicture(bytes.data(), bytes.size(), d->probe, "pictures", "p", &d->grid,
                        &d->samples16, &d->message);
}

// Every shown pixel against the stored one the walk names, within `tolerance` (a JPEG's loss).
void ExpectShown(const Decoded& d, const Walk& walk, int tolerance) {
  ASSERT_TRUE(d.ok) << d.message;
  EXPECT_EQ(d.probe.orientation, walk.orientation);
  EXPECT_EQ(d.probe.width, walk.shownWidth);
  EXPECT_EQ(d.probe.rows, walk.shownRows);
  ASSERT_EQ(d.grid.width, walk.shownWidth);
  ASSERT_EQ(d.grid.rows, walk.shownRows);
  for (int32_t y = 0; y < walk.shownRows; ++y) {
    for (int32_t x = 0; x < walk.shownWidth; ++x) {
      const int32_t column = walk.startColumn + x * walk.rightColumn + y * walk.downColumn;
      const int32_t row = walk.startRow + x * walk.rightRow + y * walk.downRow;
      const Rgba want = Stored(column, row);
      const uint8_t* got = d.grid.bits + (walk.shownRows - 1 - y) * RowStride(d.grid) + 3 * x;
      EXPECT_NEAR(got[2], want.red, tolerance) << "shown " << x << "," << y;
      EXPECT_NEAR(got[1], want.green, tolerance) << "shown " << x << "," << y;
      EXPECT_NEAR(got[0], want.blue, tolerance) << "shown " << x << "," << y;
    }
  }
}

TEST(Orientation, PngAndJpegAreTurnedAsTheirTagSaysForAllEight) {
  if (!ReadsPngAndJpeg()) GTEST_SKIP() << "this build reads BMP only";
  const Bytes png = Png(kWidth, kRows, Stored, 3);
#if !defined(_WIN32)
  const Bytes jpeg = Jpeg(kWidth, kRows, Stored, false, 100);
#endif
  for (const Walk& walk : kWalks) {
    for (bool big : {false, true}) {
      SCOPED_TRACE("orientation " + std::to_string(walk.orientation) +
                   (big ? ", big-endian" : ", little-endian"));
      const Bytes tiff = OrientationTiff(big, uint32_t(walk.orientation));
      {
        SCOPED_TRACE("PNG");
        Decoded d;
        DecodeInto(PngWithExif(png, tiff), &d);
        ExpectShown(d, walk, 0);
      }
#if !defined(_WIN32)
      {
        SCOPED_TRACE("JPEG");
        Decoded d;
        DecodeInto(JpegWithExif(jpeg, tiff), &d);
        ExpectShown(d, walk, 8);
      }
#endif
    }
  }
}

TEST(Orientation, SixteenBitSamplesTurnWithTheirPixels) {
  if (!ReadsPngAndJpeg()) GTEST_SKIP() << "this build reads BMP only";
  const auto stored = [](int32_t column, int32_t row) {
    return Rgb16{uint16_t(1000 + 9000 * column), uint16_t(500 + 20000 * row),
                 uint16_t(7 * column + 3 * row)};
  };
  const Bytes png = Png16(kWidth, kRows, stored, 3);
  for (const Walk& walk : kWalks) {
    SCOPED_TRACE("orientation " + std::to_string(walk.orientation));
    Decoded d;
    DecodeInto(PngWithExif(png, OrientationTiff(true, uint32_t(walk.orientation))), &d);
    ASSERT_TRUE(d.ok) << d.message;
    ASSERT_EQ(d.grid.width, walk.shownWidth);
    ASSERT_EQ(d.grid.rows, walk.shownRows);
    ASSERT_EQ(d.samples16.size(), size_t(3 * kWidth * kRows));
    for (int32_t y = 0; y < walk.shownRows; ++y) {
      for (int32_t x = 0; x < walk.shownWidth; ++x) {
        const Rgb16 want = stored(walk.startColumn + x * walk.rightColumn + y * walk.downColumn,
                                  walk.startRow + x * walk.rightRow + y * walk.downRow);
        const int32_t memoryRow = walk.shownRows - 1 - y;
        const uint16_t* s = &d.samples16[(size_t(memoryRow) * size_t(walk.shownWidth) + x) * 3];
        const uint8_t* g = d.grid.bits + memoryRow * RowStride(d.grid) + 3 * x;
        EXPECT_EQ(s[0], want.blue) << x << "," << y;
        EXPECT_EQ(s[1], want.green) << x << "," << y;
        EXPECT_EQ(s[2], want.red) << x << "," << y;
        EXPECT_EQ(g[2], want.red >> 8) << x << "," << y;
      }
    }
  }
}

// The TIFF reader alone, on blocks copied to exactly their size, so that the sanitizers see any
// read past them.
TEST(Orientation, HostileTagBlocksAreIgnored) {
  const Bytes good = OrientationTiff(false, 6);
  Bytes countPastEnd = Tiff(false, {{0x0112, 3, 1, 6}});
  countPastEnd[8] = 0xFF;  // 65535 entries in a block of one
  countPastEnd[9] = 0xFF;
  struct Row {
    const char* label;
    Bytes tiff;
    int expected;
  } rows[] = {
      {"a well-formed block", good, 6},
      {"big-endian", OrientationTiff(true, 8), 8},
      {"first IFD past the end", Tiff(false, {{0x0112, 3, 1, 6}}, 4000), 1},
      {"first IFD offset near 2^32", Tiff(false, {{0x0112, 3, 1, 6}}, 0xFFFFFFF0u), 1},
      {"an entry count past the end", countPastEnd, 1},
      {"next IFD pointing back at itself", Tiff(false, {{0x0100, 3, 1, 4}}, 8, 8), 1},
      {"tag only in a later IFD", Tiff(false, {{0x0100, 3, 1, 4}}, 8, 8 + 2 + 12 + 4), 1},
      {"value 0", OrientationTiff(false, 0), 1},
      {"value 9", OrientationTiff(false, 9), 1},
      {"a LONG instead of a SHORT", Tiff(false, {{0x0112, 4, 1, 6}}), 1},
      {"two values", Tiff(false, {{0x0112, 3, 2, 6}}), 1},
      {"a wrong magic number",
       [] {
         Bytes b = OrientationTiff(false, 6);
         b[2] = 43;
         return b;
       }(),
       1},
      {"no byte order mark",
       [] {
         Bytes b = OrientationTiff(false, 6);
         b[0] = 'X';
         return b;
       }(),
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Bytes exact = row.tiff;
    EXPECT_EQ(ReadTiffOrientation(exact.data(), exact.size()), row.expected);
  }
  // Every cut of the block: its three entries end 46 bytes in (header 8, count 2, three of 12); a
  // cut before that holds fewer entries than it declares.
  const size_t valueEnd = 8 + 2 + 3 * 12;
  for (size_t cut = 0; cut <= good.size(); ++cut) {
    SCOPED_TRACE("cut to " + std::to_string(cut) + " bytes");
    const Bytes exact(good.begin(), good.begin() + ptrdiff_t(cut));
    EXPECT_EQ(ReadTiffOrientation(exact.data(), exact.size()), cut >= valueEnd ? 6 : 1);
  }
}

TEST(Orientation, HostileSegmentsAndChunksAreIgnored) {
  const Bytes tiff = OrientationTiff(false, 3);
  const Bytes soi = {0xFF, 0xD8, 0xFF};
  const auto jpegStart = [&](const Bytes& tail) {
    Bytes b = {0xFF, 0xD8};
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  const Bytes exifBody = [&] {
    Bytes b = {'E', 'x', 'i', 'f', 0, 0};
    b.insert(b.end(), tiff.begin(), tiff.end());
    return b;
  }();
  const auto app1 = [&](uint32_t length) {
    Bytes b = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)};
    b.insert(b.end(), exifBody.begin(), exifBody.end());
    return b;
  };
  const uint32_t rightLength = uint32_t(2 + exifBody.size());
  Bytes afterScan = {0xFF, 0xDA, 0x00, 0x02};
  const Bytes good = app1(rightLength);
  afterScan.insert(afterScan.end(), good.begin(), good.end());
  Bytes fill = {0xFF, 0xFF, 0xFF};
  fill.insert(fill.end(), good.begin(), good.end());
  const auto pngStart = [](const Bytes& chunks) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
  };
  const auto chunk = [&](uint32_t length, const char* type) {
    Bytes b;
    Put32(&b, length, true);
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(type[i]));
    b.insert(b.end(), tiff.begin(), tiff.end());
    Put32(&b, 0, true);
    return b;
  };
  struct Row {
    const char* label;
    Bytes bytes;
    int expected;
  } rows[] = {
      {"JPEG: a well-formed segment", jpegStart(good), 3},
      {"JPEG: after fill bytes", jpegStart(fill), 3},
      {"JPEG: a length past the end", jpegStart(app1(rightLength + 40)), 1},
      {"JPEG: a length of 0", jpegStart(app1(0)), 1},
      {"JPEG: a length of 1", jpegStart(app1(1)), 1},
      {"JPEG: a length too short for its header", jpegStart(app1(5)), 1},
      {"JPEG: after the scan starts", jpegStart(afterScan), 1},
      {"JPEG: only the start", soi, 1},
      {"PNG: a well-formed chunk", pngStart(chunk(uint32_t(tiff.size()), "eXIf")), 3},
      {"PNG: a length past the end", pngStart(chunk(uint32_t(tiff.size()) + 1, "eXIf")), 1},
      {"PNG: a length of 2^32 - 1", pngStart(chunk(0xFFFFFFFFu, "eXIf")), 1},
      {"PNG: after IEND", pngStart([&] {
         Bytes b = chunk(uint32_t(tiff.size()), "IEND");
         const Bytes exif = chunk(uint32_t(tiff.size()), "eXIf");
         b.insert(b.end(), exif.begin(), exif.end());
         return b;
       }()),
       1},
      {"neither format", Bytes(good.begin(), good.end()), 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ReadPictureOrientation(row.bytes.data(), row.bytes.size()), row.expected);
    // Every cut of it, read from a block of just that size.
    for (size_t cut = 0; cut < row.bytes.size(); ++cut) {
      const Bytes exact(row.bytes.begin(), row.bytes.begin() + ptrdiff_t(cut));
      const int got = ReadPictureOrientation(exact.data(), exact.size());
      EXPECT_TRUE(got == 1 || got == row.expected) << "cut to " << cut;
    }
  }
}

// A picture whose tag is hostile decodes as stored.
TEST(Orientation, APictureWithAHostileTagDecodesAsStored) {
  if (!ReadsPngAndJpeg()) GTEST_SKIP() << "this build reads BMP only";
  const Bytes png = Png(kWidth, kRows, Stored, 3);
  struct Row {
    const char* label;
    Bytes tiff;
  } rows[] = {
      {"IFD past the end", Tiff(true, {{0x0112, 3, 1, 6}}, 1 << 20)},
      {"value 200", OrientationTiff(true, 200)},
      {"entries cut short",
       [] {
         Bytes b = OrientationTiff(true, 6);
         b.resize(b.size() - 10);
         return b;
       }()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Decoded d;
    DecodeInto(PngWithExif(png, row.tiff), &d);
    ExpectShown(d, kWalks[0], 0);
  }
}

}  // namespace
