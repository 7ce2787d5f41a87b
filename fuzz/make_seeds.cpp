// Writes the fuzzers' seed pictures: one small file per format and bit depth the picture input
// meets. Usage: make_seeds DIR writes DIR/bmp (every BMP depth, the refused ones too),
// DIR/picture (PNG by libspng's encoder, JPEG by libjpeg-turbo's) and DIR/raster (GeoTIFFs by
// GDAL's own driver).
#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <spng.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "make_seeds: %s\n", what.c_str());
  std::exit(1);
}

// A fixed pattern, so that every run writes the same pixels.
uint8_t PatternByte(uint32_t row, uint32_t index) { return uint8_t(row * 37 + index * 11 + 5); }

void PutLE(Bytes* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

struct BmpShape {
  int32_t width, height;  // a negative height is stored top row first
  uint16_t bitCount;
  uint32_t compression;  // 0 plain, 1 RLE8, 3 bit fields
  uint32_t infoBytes;    // 40, or 124 for the newest header
};

// A BMP of this shape: file and info header, the masks of a bit-field file, a palette for the
// indexed depths, then rows padded to four bytes (or one RLE8 run per row).
Bytes Bmp(const BmpShape& shape) {
  const uint32_t rows = uint32_t(shape.height < 0 ? -shape.height : shape.height);
  // At most 16 palette entries, which keeps an 8-bit file small; its pixels index only those.
  const uint32_t paletteEntries = shape.bitCount <= 8 ? (shape.bitCount == 1 ? 2u : 16u) : 0;
  const auto pixelByte = [&](uint32_t row, uint32_t index) {
    const uint8_t value = PatternByte(row, index);
    return shape.bitCount == 8 ? uint8_t(value % paletteEntries) : value;
  };
  const uint32_t masksBytes = shape.compression == 3 && shape.infoBytes == 40 ? 12 : 0;
  Bytes pixels;
  if (shape.compression == 1) {
    for (uint32_t r = 0; r < rows; ++r) {
      pixels.push_back(uint8_t(shape.width));  // one run over the row
      pixels.push_back(pixelByte(r, 0));
      pixels.push_back(0);  // end of line
      pixels.push_back(0);
    }
    pixels.push_back(0);  // end of bitmap
    pixels.push_back(1);
  } else {
    const uint32_t stride = (uint32_t(shape.width) * shape.bitCount + 31) / 32 * 4;
    for (uint32_t r = 0; r < rows; ++r) {
      for (uint32_t i = 0; i < stride; ++i) pixels.push_back(pixelByte(r, i));
    }
  }
  const uint32_t offset = 14 + shape.infoBytes + masksBytes + 4 * paletteEntries;
  Bytes out = {'B', 'M'};
  PutLE(&out, offset + uint32_t(pixels.size()), 4);
  PutLE(&out, 0, 4);
  PutLE(&out, offset, 4);
  PutLE(&out, shape.infoBytes, 4);
  PutLE(&out, uint32_t(shape.width), 4);
  PutLE(&out, uint32_t(shape.height), 4);
  PutLE(&out, 1, 2);
  PutLE(&out, shape.bitCount, 2);
  PutLE(&out, shape.compression, 4);
  PutLE(&out, uint32_t(pixels.size()), 4);
  PutLE(&out, 2835, 4);
  PutLE(&out, 2835, 4);
  PutLE(&out, paletteEntries, 4);
  PutLE(&out, 0, 4);
  const uint32_t redMask = shape.bitCount == 16 ? 0x7C00 : 0xFF0000;
  const uint32_t greenMask = shape.bitCount == 16 ? 0x03E0 : 0x00FF00;
  const uint32_t blueMask = shape.bitCount == 16 ? 0x001F : 0x0000FF;
  if (shape.compression == 3) {
    PutLE(&out, redMask, 4);
    PutLE(&out, greenMask, 4);
    PutLE(&out, blueMask, 4);
  }
  // The rest of a larger header (alpha mask, colour space, end points, gamma, intent, profile).
  while (out.size() < 14 + shape.infoBytes + masksBytes) out.push_back(0);
  for (uint32_t i = 0; i < paletteEntries; ++i) {
    const uint8_t grey = uint8_t(i * 255 / (paletteEntries - 1));
    out.insert(out.end(), {grey, grey, grey, 0});
  }
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

struct PngShape {
  uint8_t colourType;  // 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA
  uint8_t bitDepth;
  bool interlaced;
};

int Channels(uint8_t colourType) {
  switch (colourType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

// A 7 x 5 PNG of the shape, its samples in the file's own layout (16-bit ones big-endian).
Bytes Png(const PngShape& shape) {
  constexpr uint32_t kWidth = 7, kRows = 5;
  constexpr uint32_t kPaletteEntries = 16;
  const size_t rowBytes = (size_t(kWidth) * Channels(shape.colourType) * shape.bitDepth + 7) / 8;
  Bytes image;
  for (uint32_t r = 0; r < kRows; ++r) {
    for (size_t i = 0; i < rowBytes; ++i) {
      const uint8_t value = PatternByte(r, uint32_t(i));
      image.push_back(shape.colourType == 3 ? value % kPaletteEntries : value);
    }
  }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (!ctx) Fail("no PNG encoder");
  spng_ihdr ihdr = {
      kWidth, kRows, shape.bitDepth, shape.colourType, 0, 0, uint8_t(shape.interlaced ? 1 : 0)};
  int status = spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  if (status == 0) status = spng_set_ihdr(ctx, &ihdr);
  if (status == 0 && shape.colourType == 3) {
    spng_plte plte = {};
    plte.n_entries = kPaletteEntries;
    for (uint32_t i = 0; i < kPaletteEntries; ++i) {
      plte.entries[i] = {uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 5), 0};
    }
    status = spng_set_plte(ctx, &plte);
  }
  if (status == 0) {
    status = spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  }
  size_t size = 0;
  void* buffer = status == 0 ? spng_get_png_buffer(ctx, &size, &status) : nullptr;
  spng_ctx_free(ctx);
  if (!buffer) Fail(std::string("PNG encoder: ") + spng_strerror(status));
  const Bytes out(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
  std::free(buffer);
  return out;
}

struct JpegShape {
  int subsampling;  // TJSAMP_GRAY, TJSAMP_444, TJSAMP_420
  bool progressive;
};

// A 17 x 9 JPEG, so that the last block column and row are partial in every subsampling.
Bytes Jpeg(const JpegShape& shape) {
  constexpr int kWidth = 17, kRows = 9;
  const bool grey = shape.subsampling == TJSAMP_GRAY;
  const int channels = grey ? 1 : 3;
  Bytes image;
  for (int r = 0; r < kRows; ++r) {
    for (int i = 0; i < kWidth * channels; ++i) image.push_back(PatternByte(r, i));
  }
  tjhandle handle = tjInitCompress();
  if (!handle) Fail("no JPEG encoder");
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const int flags = shape.progressive ? TJFLAG_PROGRESSIVE : 0;
  if (tjCompress2(handle, image.data(), kWidth, 0, kRows, grey ? TJPF_GRAY : TJPF_RGB, &buffer,
                  &size, shape.subsampling, 75, flags) != 0) {
    Fail(std::string("JPEG encoder: ") + tjGetErrorStr2(handle));
  }
  const Bytes out(buffer, buffer + size);
  tjFree(buffer);
  tjDestroy(handle);
  return out;
}

struct RasterShape {
  GDALDataType type;
  bool noData;          // -32768 in two pixels
  int epsg;             // 0: no CRS
  const char* options;  // creation options, space-separated ("" for none)
};

// A 7 x 5 GeoTIFF, made in GDAL's memory files, 30 m pixels (or 1/3600 degree for EPSG:4326).
Bytes GeoTiff(const RasterShape& shape) {
  constexpr int kWidth = 7, kRows = 5;
  GDALAllRegister();
  CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
  const char* name = "/vsimem/seed.tif";
  char** options = CSLTokenizeString(shape.options);
  GDALDatasetH dataset =
      GDALCreate(GDALGetDriverByName("GTiff"), name, kWidth, kRows, 1, shape.type, options);
  CSLDestroy(options);
  if (!dataset) Fail("GeoTIFF driver: " + std::string(CPLGetLastErrorMsg()));
  const bool degrees = shape.epsg == 4326;
  double gt[6] = {
      degrees ? 6.0 : 500000,     degrees ? 1.0 / 3600 : 30, 0, degrees ? 45.0 : 5000000, 0,
      degrees ? -1.0 / 3600 : -30};
  GDALSetGeoTransform(dataset, gt);
  if (shape.epsg != 0) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, shape.epsg);
    GDALSetSpatialRef(dataset, srs);
    OSRDestroySpatialReference(srs);
  }
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  if (shape.noData) GDALSetRasterNoDataValue(band, -32768);
  std::vector<double> values;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kWidth; ++c) values.push_back(PatternByte(uint32_t(r), uint32_t(c)) * 7.25);
  }
  if (shape.noData) values[3] = values[20] = -32768;
  if (GDALRasterIO(band, GF_Write, 0, 0, kWidth, kRows, values.data(), kWidth, kRows, GDT_Float64,
                   0, 0) != CE_None) {
    Fail("GeoTIFF write: " + std::string(CPLGetLastErrorMsg()));
  }
  GDALClose(dataset);
  vsi_l_offset size = 0;
  GByte* bytes = VSIGetMemFileBuffer(name, &size, TRUE);
  if (!bytes) Fail("GeoTIFF in memory");
  const Bytes out(bytes, bytes + size);
  VSIFree(bytes);
  return out;
}

void Write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!file.flush()) Fail("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Fail("usage: make_seeds DIR");
  const std::filesystem::path bmp = std::filesystem::path(argv[1]) / "bmp";
  const std::filesystem::path picture = std::filesystem::path(argv[1]) / "picture";
  const std::filesystem::path raster = std::filesystem::path(argv[1]) / "raster";
  std::filesystem::create_directories(bmp);
  std::filesystem::create_directories(picture);
  std::filesystem::create_directories(raster);

  // The heights a terrain comes in: int16 with no-data in UTM, float32 in degrees, and a tiled,
  // compressed one so that the fuzzer starts in the decompressors and the tile index too.
  const struct {
    const char* name;
    RasterShape shape;
  } rasters[] = {
      {"int16-nodata.tif", {GDT_Int16, true, 32633, ""}},
      {"float32-degrees.tif", {GDT_Float32, false, 4326, ""}},
      {"uint16-deflate-tiled.tif",
       {GDT_UInt16, false, 0, "COMPRESS=DEFLATE TILED=YES BLOCKXSIZE=16 BLOCKYSIZE=16"}},
  };
  for (const auto& r : rasters) Write(raster / r.name, GeoTiff(r.shape));

  // 7 pixels wide: a 24-bit row of 21 bytes carries 3 of padding.
  const struct {
    const char* name;
    BmpShape shape;
  } bmps[] = {
      {"rgb24.bmp", {7, 5, 24, 0, 40}},       {"rgb24-topdown.bmp", {7, -5, 24, 0, 40}},
      {"rgb24-v5.bmp", {7, 5, 24, 0, 124}},   {"index1.bmp", {7, 5, 1, 0, 40}},
      {"index4.bmp", {7, 5, 4, 0, 40}},       {"index8.bmp", {7, 5, 8, 0, 40}},
      {"rle8.bmp", {7, 5, 8, 1, 40}},         {"rgb16.bmp", {7, 5, 16, 0, 40}},
      {"bitfields16.bmp", {7, 5, 16, 3, 40}}, {"rgb32.bmp", {7, 5, 32, 0, 40}},
      {"bitfields32.bmp", {7, 5, 32, 3, 40}}, {"bitfields24.bmp", {7, 5, 24, 3, 40}},
  };
  for (const auto& b : bmps) Write(bmp / b.name, Bmp(b.shape));

  const struct {
    const char* name;
    PngShape shape;
  } pngs[] = {
      {"grey1.png", {0, 1, false}},         {"grey8.png", {0, 8, false}},
      {"grey16.png", {0, 16, false}},       {"grey-alpha8.png", {4, 8, false}},
      {"grey-alpha16.png", {4, 16, false}}, {"rgb8.png", {2, 8, false}},
      {"rgb16.png", {2, 16, false}},        {"rgba8.png", {6, 8, false}},
      {"rgba16.png", {6, 16, false}},       {"palette4.png", {3, 4, false}},
      {"palette8.png", {3, 8, false}},      {"rgb8-interlaced.png", {2, 8, true}},
  };
  for (const auto& p : pngs) Write(picture / p.name, Png(p.shape));

  const struct {
    const char* name;
    JpegShape shape;
  } jpegs[] = {
      {"grey.jpg", {TJSAMP_GRAY, false}},
      {"colour444.jpg", {TJSAMP_444, false}},
      {"colour420.jpg", {TJSAMP_420, false}},
      {"progressive420.jpg", {TJSAMP_420, true}},
  };
  for (const auto& j : jpegs) Write(picture / j.name, Jpeg(j.shape));
  return 0;
}
