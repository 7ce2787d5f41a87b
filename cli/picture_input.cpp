// Reading the build's picture: the extension's reader first, stb_image for what it refuses.
#include "cli/picture_input.h"

#include <stb_image.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bitmap/bmp_file.h"
#include "bitmap/bmp_reader.h"

namespace {

// Blocks of 2^31 bytes or more are refused, as the extension's reader refuses them.
constexpr uint64_t kBlockLimit = uint64_t(1) << 31;

uint16_t ReadLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t ReadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void PutLE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  return directory + kPathSeparator + name;
}

std::string LoadMessage(LoadStatus status, const std::string& directory, const std::string& name) {
  std::vector<char> text(directory.size() + name.size() + 128);
  FormatLoadFailure(text.data(), text.size(), status, directory.c_str(), name.c_str());
  return text.data();
}

// The extension's verdict on a file it refuses, found by running its own load (which stops at the
// format checks, before it allocates anything).
std::string ExtensionMessage(const std::string& directory, const std::string& name) {
  PixelGrid grid = {};
  const LoadStatus status = LoadBitmap(&grid, directory.c_str(), name.c_str());
  ReleasePixelGrid(&grid);
  return LoadMessage(status == LoadStatus::Ok ? LoadStatus::Not24Bit : status, directory, name);
}

bool LoadWithStb(PixelGrid* grid, const std::string& directory, const std::string& name, bool isBmp,
                 std::string* message) {
  const std::string path = JoinPath(directory, name);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *message = LoadMessage(LoadStatus::OpenFailed, directory, name);
    return false;
  }
  int width = 0, rows = 0, channels = 0;
  uint8_t* pixels = stbi_load_from_file(file, &width, &rows, &channels, 3);
  std::fclose(file);
  if (pixels == nullptr) {
    *message = isBmp ? ExtensionMessage(directory, name)
                     : "tellumorph: cannot read " + path + ": " + stbi_failure_reason();
    return false;
  }
  bool ok = true;
  if (width < 3 || rows < 3) {
    *message = LoadMessage(LoadStatus::TooSmall, directory, name);
    ok = false;
  } else if (!StorePixels(grid, pixels, width, rows, 3)) {
    *message = LoadMessage(LoadStatus::AllocFailed, directory, name);
    ok = false;
  }
  stbi_image_free(pixels);
  return ok;
}

}  // namespace

PictureProbe ProbePicture(const std::string& directory, const std::string& name) {
  PictureProbe probe = {PictureReader::Extension, false, 0, 0, 0};
  std::FILE* file = std::fopen(JoinPath(directory, name).c_str(), "rb");
  if (file == nullptr) return probe;  // the extension's load names the failure
  uint8_t header[kPixelOffset] = {};
  const size_t got = std::fread(header, 1, sizeof header, file);
  probe.isBmp = got >= 2 && header[0] == 'B' && header[1] == 'M';
  if (got == sizeof header && ReadLE16(header + 28) == 24 && ReadLE32(header + 30) == 0) {
    // The two format checks of the extension's load pass: it reads the file.
    const int32_t height = int32_t(ReadLE32(header + 22));
    probe.width = int32_t(ReadLE32(header + 18));
    probe.rows = height < 0 ? int32_t(0u - uint32_t(height)) : height;
    probe.declaredBytes = ReadLE32(header + 2) - ReadLE32(header + 10);
  } else if (got == sizeof header || !probe.isBmp) {
    // Refused as not 24-bit or compressed, or not a BMP at all: stb_image's turn. Its header parse
    // gives the size without decoding anything.
    probe.reader = PictureReader::Stb;
    std::rewind(file);
    int width = 0, rows = 0, channels = 0;
    if (stbi_info_from_file(file, &width, &rows, &channels)) {
      probe.width = width;
      probe.rows = rows;
    }
  }
  std::fclose(file);
  return probe;
}

bool LoadPicture(PixelGrid* grid, const std::string& directory, const std::string& name,
                 const PictureProbe& probe, std::string* message) {
  if (probe.reader == PictureReader::Stb) return LoadWithStb(grid, directory, name, probe.isBmp, message);
  const LoadStatus status = LoadBitmap(grid, directory.c_str(), name.c_str());
  if (status == LoadStatus::Ok) return true;
  ReleasePixelGrid(grid);
  // A file that only looked like one the extension takes, and is no BMP: stb_image may know it.
  if (!probe.isBmp && status != LoadStatus::OpenFailed) return LoadWithStb(grid, directory, name, false, message);
  *message = LoadMessage(status, directory, name);
  return false;
}

bool StorePixels(PixelGrid* grid, const uint8_t* pixels, int32_t width, int32_t rows, int channels) {
  *grid = PixelGrid{};
  if (width <= 0 || rows <= 0 || channels < 1 || channels > 4) return false;
  const int32_t padding = width % 4;
  const uint64_t stride = 3 * uint64_t(width) + uint64_t(padding);
  const uint64_t blockBytes = stride * uint64_t(rows);
  if (blockBytes >= kBlockLimit) return false;
  void* block = AllocPixelBlock(uint32_t(blockBytes));
  uint8_t* bits = block ? LockPixelBlock(block) : nullptr;
  if (bits == nullptr) {
    if (block) FreePixelBlockMemory(block);
    return false;
  }
  // Bottom-up: memory row r holds picture row rows - 1 - r. The padding stays zero.
  const bool grey = channels < 3;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = pixels + size_t(rows - 1 - r) * size_t(width) * size_t(channels);
    uint8_t* out = bits + size_t(r) * stride;
    for (int32_t c = 0; c < width; ++c, in += channels, out += 3) {
      out[0] = grey ? in[0] : in[2];
      out[1] = grey ? in[0] : in[1];
      out[2] = in[0];
    }
  }

  // The headers a 24-bit BI_RGB file of this picture carries.
  uint8_t* fh = grid->fileHeader;
  fh[0] = 'B';
  fh[1] = 'M';
  PutLE32(fh + 2, uint32_t(kPixelOffset + blockBytes));  // bfSize
  PutLE32(fh + 10, uint32_t(kPixelOffset));              // bfOffBits
  uint8_t* ih = grid->infoHeader;
  PutLE32(ih + 0, uint32_t(kInfoHeaderBytes));  // biSize
  PutLE32(ih + 4, uint32_t(width));             // biWidth
  PutLE32(ih + 8, uint32_t(rows));              // biHeight: positive, rows bottom-up
  PutLE16(ih + 12, 1);                          // biPlanes
  PutLE16(ih + 14, 24);                         // biBitCount
  PutLE32(ih + 16, 0);                          // biCompression: BI_RGB
  PutLE32(ih + 20, uint32_t(blockBytes));       // biSizeImage; the rest stays 0

  grid->width = width;
  grid->rows = rows;
  grid->padding = padding;
  grid->topDown = 0;
  grid->block = block;
  grid->bits = bits;
  grid->blockBytes = uint32_t(blockBytes);
  return true;
}
