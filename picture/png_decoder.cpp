// PNG through libspng, fuzzed continuously upstream and limited here to what a build can use.
#include <spng.h>

#include <algorithm>
#include <memory>

#include "picture/decoders.h"
#include "picture/picture_input.h"

namespace {

// Ancillary chunks are skipped or kept small: a text chunk of 16 MiB or 64 MiB of them all is no
// picture a build needs, and a compressed one must not inflate without bound.
constexpr size_t kChunkLimit = size_t(16) << 20;
constexpr size_t kChunkCacheLimit = size_t(64) << 20;

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngFree>;

// A context over the bytes with its IHDR read, or null with the reason.
SpngContext OpenPng(const uint8_t* bytes, size_t size, spng_ihdr* ihdr, std::string* error) {
  SpngContext ctx(spng_ctx_new(0));
  if (!ctx) {
    error->clear();
    return nullptr;
  }
  int status = spng_set_chunk_limits(ctx.get(), kChunkLimit, kChunkCacheLimit);
  if (status == 0) status = spng_set_png_buffer(ctx.get(), bytes, size);
  if (status == 0) status = spng_get_ihdr(ctx.get(), ihdr);
  if (status != 0) {
    *error = spng_strerror(status);
    return nullptr;
  }
  return ctx;
}

}  // namespace

DecoderHeader ReadPngHeader(const uint8_t* bytes, size_t size) {
  DecoderHeader header;
  spng_ihdr ihdr = {};
  if (!OpenPng(bytes, size, &ihdr, &header.error)) {
    if (header.error.empty()) header.error = "out of memory";
    return header;
  }
  // libspng refuses sizes past 2^31 - 1 in its header check.
  header.width = int32_t(ihdr.width);
  header.rows = int32_t(ihdr.height);
  header.bitDepth = ihdr.bit_depth;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      header.channels = 1;
      break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      header.channels = 2;
      break;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      header.channels = 4;
      break;
    default:  // colour, or a palette of colours
      header.channels = 3;
      break;
  }
  return header;
}

bool DecodePng(const uint8_t* bytes, size_t size, PixelGrid* grid, std::vector<uint16_t>* samples16,
               std::string* error) {
  spng_ihdr ihdr = {};
  SpngContext ctx = OpenPng(bytes, size, &ihdr, error);
  if (!ctx) return false;
  const int32_t width = int32_t(ihdr.width), rows = int32_t(ihdr.height);
  const size_t pixels = size_t(width) * size_t(rows);

  if (ihdr.bit_depth != 16) {
    size_t bytesOut = 0;
    int status = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &bytesOut);
    if (status != 0) {
      *error = spng_strerror(status);
      return false;
    }
    std::vector<uint8_t> rgba(bytesOut);
    status = spng_decode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, 0);
    if (status != 0) {
      *error = spng_strerror(status);
      return false;
    }
    error->clear();
    return StorePixels(grid, rgba.data(), width, rows, 4);
  }

  // 16 bits: RGBA16 in host order, top row first.
  size_t bytesOut = 0;
  int status = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA16, &bytesOut);
  if (status != 0) {
    *error = spng_strerror(status);
    return false;
  }
  std::vector<uint16_t> samples(bytesOut / sizeof(uint16_t));
  status = spng_decode_image(ctx.get(), samples.data(), samples.size() * sizeof(uint16_t),
                             SPNG_FMT_RGBA16, 0);
  if (status != 0) {
    *error = spng_strerror(status);
    return false;
  }
  error->clear();
  if (!AllocatePictureGrid(grid, width, rows)) return false;
  // The 8-bit grid: the high byte of each sample, bottom row first.
  const size_t stride = size_t(RowStride(*grid));
  for (int32_t r = 0; r < rows; ++r) {
    const uint16_t* in = samples.data() + size_t(rows - 1 - r) * size_t(width) * 4;
    uint8_t* out = grid->bits + size_t(r) * stride;
    for (int32_t c = 0; c < width; ++c, in += 4, out += 3) {
      out[0] = uint8_t(in[2] >> 8);
      out[1] = uint8_t(in[1] >> 8);
      out[2] = uint8_t(in[0] >> 8);
    }
  }
  // The samples in place, without a second buffer: RGBA to BGR (pixel i's three land at or before
  // where its four were read), then the rows reversed into the grid's bottom-up order.
  for (size_t i = 0; i < pixels; ++i) {
    const uint16_t red = samples[4 * i], green = samples[4 * i + 1], blue = samples[4 * i + 2];
    samples[3 * i] = blue;
    samples[3 * i + 1] = green;
    samples[3 * i + 2] = red;
  }
  const size_t rowSamples = 3 * size_t(width);
  for (int32_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(samples.begin() + ptrdiff_t(size_t(top) * rowSamples),
                     samples.begin() + ptrdiff_t(size_t(top + 1) * rowSamples),
                     samples.begin() + ptrdiff_t(size_t(bottom) * rowSamples));
  }
  samples.resize(3 * pixels);
  *samples16 = std::move(samples);
  return true;
}
