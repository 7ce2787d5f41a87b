// Elevation rasters through GDAL, natively: the allow-listed drivers only, read-only, no network,
// nothing written beside the user's file, GDAL's own messages caught and turned into one line.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "parallel/thread_pool.h"
#include "picture/elevation_raster.h"

namespace {

// The height formats. Picture formats (PNG, JPEG, BMP, GIF) stay with the picture readers; network
// drivers and guessers (XYZ takes almost any text) are left out. VRT is in: a mosaic of tiles is
// how large terrains are handed around.
const char* const kElevationDrivers[] = {
    "GTiff", "SRTMHGT", "AAIGrid", "GRASSASCIIGrid", "HFA", "VRT",      "EHdr", "USGSDEM",
    "DTED",  "GS7BG",   "GSBG",    "GSAG",           "BT",  "Terragen", "ISG",  nullptr};

std::once_flag gdalReady;

// Once per process: the drivers, and the settings every open runs under. PAM off, so a read never
// writes a .aux.xml beside the user's file; Python pixel functions of a VRT off; no extension is
// allowed for the network file systems, so a VRT naming a remote source cannot fetch it; a small
// block cache, since each block is read once. Errors raised on GDAL's own decoding threads, which
// a handler pushed on the reading thread does not see, are never printed either.
void PrepareGdal() {
  std::call_once(gdalReady, [] {
    CPLSetErrorHandler(CPLQuietErrorHandler);
    // PROJ, which the GeoTIFF keys are read through, prints its own errors on stderr unless told
    // not to (a key naming an unknown unit did): the user's own PROJ_DEBUG is kept.
    setenv("PROJ_DEBUG", "0", 0);
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    CPLSetConfigOption("GDAL_VRT_ENABLE_PYTHON", "NO");
    CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", ".tellumorph-no-network");
    CPLSetConfigOption("GDAL_HTTP_TIMEOUT", "1");
    CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR");
    CPLSetConfigOption("GDAL_CACHEMAX", "16");
    CPLSetConfigOption("CPL_DEBUG", "OFF");
    GDALAllRegister();
  });
}

// GDAL's errors on this thread while an instance lives, the first and the last kept; GDAL prints
// nothing. A failed read's first error says what was wrong ("got 10 bytes, expected 4096"), its
// last only which call gave up.
class CaughtErrors {
 public:
  CaughtErrors() { CPLPushErrorHandlerEx(&CaughtErrors::Handle, this); }
  ~CaughtErrors() { CPLPopErrorHandler(); }
  CaughtErrors(const CaughtErrors&) = delete;
  CaughtErrors& operator=(const CaughtErrors&) = delete;
  const std::string& first() const { return first_; }
  const std::string& last() const { return last_; }

 private:
  static void CPL_STDCALL Handle(CPLErr level, CPLErrorNum, const char* text) {
    if (level < CE_Failure || text == nullptr) return;
    auto* self = static_cast<CaughtErrors*>(CPLGetErrorHandlerUserData());
    if (self->first_.empty()) self->first_ = text;
    self->last_ = text;
  }
  std::string first_, last_;
};

// GDAL's message as one short line, without the path it names first (the message names the file
// already) and with the user's name for it elsewhere (not our in-memory file's).
std::string OneLine(std::string text, const std::string& gdalPath, const std::string& shownName) {
  text = text.substr(0, text.find_first_of("\r\n"));
  for (const char* joint : {": ", ", "}) {
    if (text.rfind(gdalPath + joint, 0) == 0) text.erase(0, gdalPath.size() + 2);
  }
  for (size_t at = text.find(gdalPath); at != std::string::npos;
       at = text.find(gdalPath, at + shownName.size())) {
    text.replace(at, gdalPath.size(), shownName);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  if (text.size() > 160) text = text.substr(0, 157) + "...";
  return text;
}

std::string Failure(const std::string& shownName, const std::string& reason) {
  return "tellumorph: cannot read '" + shownName + "': " + reason;
}

// Names GDAL would take as its virtual file systems (network ones among them) or as URLs are
// refused when the user gives them; only our own in-memory files go through /vsimem.
bool IsPlainPath(const std::string& path) {
  return path.rfind("/vsi", 0) != 0 && path.find("://") == std::string::npos;
}

// The allow-list, or the one driver of it that was asked for; empty when that one is not in it.
std::vector<const char*> AllowedDrivers(const std::string& onlyDriver) {
  std::vector<const char*> drivers;
  for (const char* const* name = kElevationDrivers; *name != nullptr; ++name) {
    if (onlyDriver.empty() || onlyDriver == *name) drivers.push_back(*name);
  }
  drivers.push_back(nullptr);
  return drivers;
}

GDALDatasetH OpenRaster(const std::string& gdalPath, const std::string& onlyDriver) {
  std::vector<const char*> drivers = AllowedDrivers(onlyDriver);
  if (drivers.size() == 1) return nullptr;
  return GDALOpenEx(gdalPath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers.data(), nullptr,
                    nullptr);
}

// The step lengths of the geotransform in metres, per the CRS: a projected one's linear unit, a
// geographic one's radii of curvature at the raster's centre latitude.
void MeasureSpacing(OGRSpatialReferenceH srs, ElevationRaster* raster) {
  const double* gt = raster->geoTransform;
  const double stepX = std::hypot(gt[1], gt[4]);
  const double stepY = std::hypot(gt[2], gt[5]);
  if (OSRIsGeographic(srs)) {
    char* unitName = nullptr;
    const double radians = OSRGetAngularUnits(srs, &unitName);
    raster->crsUnitName = unitName != nullptr ? unitName : "";
    OGRErr err = OGRERR_NONE;
    const double a = OSRGetSemiMajor(srs, &err);
    const double inverseFlattening = OSRGetInvFlattening(srs, &err);
    const double f = inverseFlattening > 0 ? 1 / inverseFlattening : 0;
    const double e2 = f * (2 - f);
    const double centreX = raster->width / 2.0, centreY = raster->rows / 2.0;
    const double latitude = (gt[3] + centreX * gt[4] + centreY * gt[5]) * radians;
    const double s = std::sin(latitude);
    const double w = 1 - e2 * s * s;
    const double meridian = a * (1 - e2) / (w * std::sqrt(w));
    const double primeVertical = a / std::sqrt(w);
    raster->spacingX = primeVertical * std::cos(latitude) * stepX * radians;
    raster->spacingY = meridian * stepY * radians;
  } else if (OSRIsProjected(srs) || OSRIsLocal(srs)) {
    char* unitName = nullptr;
    const double metres = OSRGetLinearUnits(srs, &unitName);
    raster->crsUnitName = unitName != nullptr ? unitName : "";
    raster->spacingX = stepX * metres;
    raster->spacingY = stepY * metres;
  }
}

// What the dataset says of itself, before any pixel is read.
void DescribeDataset(GDALDatasetH dataset, GDALRasterBandH band, ElevationRaster* raster) {
  raster->width = GDALGetRasterXSize(dataset);
  raster->rows = GDALGetRasterYSize(dataset);
  raster->bands = GDALGetRasterCount(dataset);
  raster->driver = GDALGetDriverShortName(GDALGetDatasetDriver(dataset));
  raster->dataType = GDALGetDataTypeName(GDALGetRasterDataType(band));
  int hasNoData = 0;
  const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
  raster->hasNoData = hasNoData != 0;
  raster->noDataValue = raster->hasNoData ? noData : 0;
  raster->hasGeoTransform = GDALGetGeoTransform(dataset, raster->geoTransform) == CE_None;
  OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset);
  if (srs != nullptr) {
    const char* name = OSRGetName(srs);
    raster->crsName = name != nullptr ? name : "";
    raster->geographic = OSRIsGeographic(srs) != 0;
    if (raster->hasGeoTransform) MeasureSpacing(srs, raster);
  }
}

// Band 1 in strips of whole rows of the file's blocks, each tested for no-data and measured; into
// the block of all values, or with `keep` false each strip into the same strip of floats.
bool ReadValues(GDALRasterBandH band, const std::string& gdalPath, const std::string& shownName,
                ElevationRaster* raster, bool keep, std::string* reason, const CaughtErrors& errors,
                std::atomic<uint64_t>* rowsDone) {
  int blockWidth = 0, blockRows = 0;
  GDALGetBlockSize(band, &blockWidth, &blockRows);
  blockRows = std::max(blockRows, 1);
  const size_t width = size_t(raster->width);
  // Types every value of which a float holds exactly are read as floats straight into the block,
  // and tested there; the others go through a buffer of doubles, so that the no-data test sees the
  // file's own value.
  const bool hasNoData = raster->hasNoData;
  const double noData = raster->noDataValue;
  const GDALDataType type = GDALGetRasterDataType(band);
  const bool exactInFloat =
      (type == GDT_Byte || type == GDT_UInt16 || type == GDT_Int16 || type == GDT_Float32) &&
      (!hasNoData || std::isnan(noData) || double(float(noData)) == noData);
  // Whole rows of blocks at a time: straight into the block about 64 MiB of them, so that GDAL
  // decodes many blocks side by side; through the buffer about 1 MiB of doubles.
  const size_t bytesPerRead = exactInFloat ? size_t(64) << 20 : size_t(1) << 20;
  const int wanted =
      int(std::max<size_t>(1, bytesPerRead / ((exactInFloat ? 4 : 8) * width)) + blockRows - 1) /
      blockRows * blockRows;
  const int rowsPerRead = std::min(raster->rows, std::max(blockRows, wanted));
  std::vector<double> buffer;
  try {
    if (!exactInFloat) buffer.resize(width * size_t(rowsPerRead));
    if (!keep) raster->values.resize(width * size_t(rowsPerRead));
  } catch (const std::bad_alloc&) {
    *reason = "not enough memory";
    return false;
  }
  const float noDataFloat = float(noData);
  uint64_t noDataPixels = 0;
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (int row = 0; row < raster->rows; row += rowsPerRead) {
    const int count = std::min(rowsPerRead, raster->rows - row);
    float* out = raster->values.data() + (keep ? size_t(row) * width : 0);
    void* target = exactInFloat ? static_cast<void*>(out) : static_cast<void*>(buffer.data());
    if (GDALRasterIO(band, GF_Read, 0, row, raster->width, count, target, raster->width, count,
                     exactInFloat ? GDT_Float32 : GDT_Float64, 0, 0) != CE_None) {
      *reason = errors.first().empty()
                    ? std::string("truncated or damaged")
                    : "truncated or damaged: " + OneLine(errors.first(), gdalPath, shownName);
      return false;
    }
    const size_t n = size_t(count) * width;
    float lowHere = std::numeric_limits<float>::infinity(), highHere = -lowHere;
    for (size_t i = 0; i < n; ++i) {
      const bool hole = exactInFloat ? std::isnan(out[i]) || (hasNoData && out[i] == noDataFloat)
                                     : std::isnan(buffer[i]) || (hasNoData && buffer[i] == noData);
      if (hole) {
        out[i] = std::numeric_limits<float>::quiet_NaN();
        ++noDataPixels;
        continue;
      }
      const float stored = exactInFloat ? out[i] : float(buffer[i]);
      out[i] = stored;
      lowHere = std::min(lowHere, stored);
      highHere = std::max(highHere, stored);
    }
    low = std::min(low, double(lowHere));
    high = std::max(high, double(highHere));
    if (rowsDone != nullptr) rowsDone->store(uint64_t(row + count), std::memory_order_relaxed);
  }
  if (!keep) decltype(raster->values)().swap(raster->values);
  raster->noDataPixels = noDataPixels;
  if (low <= high) {
    raster->low = low;
    raster->high = high;
  }
  return true;
}

// The most GDAL may have to hold of the other bands' samples to read a block of band 1.
constexpr uint64_t kOtherBandsLimit = uint64_t(256) << 20;

// What one block of band 1 brings of the other bands when they are interleaved with it.
uint64_t OtherBandsBytes(GDALDatasetH dataset, GDALRasterBandH band) {
  int blockWidth = 0, blockRows = 0;
  GDALGetBlockSize(band, &blockWidth, &blockRows);
  const uint64_t others = uint64_t(std::max(GDALGetRasterCount(dataset), 1) - 1);
  return uint64_t(std::max(blockWidth, 1)) * uint64_t(std::max(blockRows, 1)) *
         uint64_t(GDALGetDataTypeSizeBytes(GDALGetRasterDataType(band))) * others;
}

bool ReadOpened(const std::string& gdalPath, const std::string& shownName,
                const ElevationReadOptions& options, ElevationRaster* raster, std::string* message,
                std::atomic<uint64_t>* rowsDone) {
  *raster = ElevationRaster{};
  PrepareGdal();
  CaughtErrors errors;
  GDALDatasetH dataset = OpenRaster(gdalPath, options.onlyDriver);
  if (dataset == nullptr) {
    VSIStatBufL stat;
    std::string reason;
    if (VSIStatL(gdalPath.c_str(), &stat) != 0) {
      reason = "no such file";
    } else if (VSI_ISDIR(stat.st_mode)) {
      reason = "it is a directory";
    } else if (errors.last().empty()) {
      reason = "not an elevation raster this build reads";
    } else {
      reason = OneLine(errors.last(), gdalPath, shownName);
    }
    *message = Failure(shownName, reason);
    return false;
  }
  std::string reason;
  GDALRasterBandH band = GDALGetRasterCount(dataset) > 0 ? GDALGetRasterBand(dataset, 1) : nullptr;
  if (band == nullptr) {
    reason = "no band";
  } else {
    DescribeDataset(dataset, band, raster);
    const GDALDataType type = GDALGetRasterDataType(band);
    const uint64_t cells = uint64_t(raster->width) * uint64_t(raster->rows);
    if (GDALDataTypeIsComplex(type)) {
      reason = "complex values are not heights";
    } else if (raster->width <= 0 || raster->rows <= 0) {
      reason = "no pixels";
    } else if (cells > options.byteLimit / sizeof(float)) {
      reason = "too large (" + std::to_string(raster->width) + " x " +
               std::to_string(raster->rows) + ")";
    } else if (OtherBandsBytes(dataset, band) > std::min(kOtherBandsLimit, options.byteLimit)) {
      // Band 1 of pixel-interleaved bands comes with every other band's samples in its blocks:
      // a header declaring thousands of them would have GDAL allocate gigabytes for one block.
      reason = "too large (" + std::to_string(GDALGetRasterCount(dataset)) +
               " bands interleaved in its blocks)";
    } else {
      try {
        if (options.keepValues) raster->values.resize(size_t(cells));
      } catch (const std::bad_alloc&) {
        reason = "not enough memory";
      }
      // GDAL decodes a large read's compressed blocks on as many threads as the build uses; a small
      // one is done before a pool of threads would have started.
      const unsigned threads = cells >= (uint64_t(1) << 22) ? parallel::WorkerCount() : 1u;
      CPLSetConfigOption("GDAL_NUM_THREADS", std::to_string(threads).c_str());
      if (reason.empty()) {
        ReadValues(band, gdalPath, shownName, raster, options.keepValues, &reason, errors,
                   rowsDone);
      }
    }
  }
  GDALClose(dataset);
  if (!reason.empty()) {
    *raster = ElevationRaster{};
    *message = Failure(shownName, reason);
    return false;
  }
  return true;
}

// The picture signatures that GDAL must never be asked about: those files are the picture
// readers'.
bool HasPictureSignature(const uint8_t* bytes, size_t size) {
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
  static const uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
  if (size >= 4 && std::memcmp(bytes, kPng, 4) == 0) return true;
  if (size >= 3 && std::memcmp(bytes, kJpeg, 3) == 0) return true;
  if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return true;
  return size >= 4 && std::memcmp(bytes, "GIF8", 4) == 0;
}

bool FileHasPictureSignature(const std::string& path) {
  uint8_t head[4] = {};
  return HasPictureSignature(head, ReadFileHead(path, head, sizeof head));
}

// An in-memory file of GDAL's over the caller's bytes (not copied, not freed by GDAL), unlinked
// when done. Each gets its own name, so threads do not meet.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* bytes, size_t size) {
    static std::atomic<uint64_t> serial{0};
    char name[64];
    std::snprintf(name, sizeof name, "/vsimem/tellumorph-%llu",
                  static_cast<unsigned long long>(serial.fetch_add(1)));
    name_ = name;
    VSILFILE* file =
        VSIFileFromMemBuffer(name_.c_str(), const_cast<GByte*>(bytes), vsi_l_offset(size), FALSE);
    ok_ = file != nullptr;
    if (file != nullptr) VSIFCloseL(file);
  }
  ~MemoryFile() {
    if (ok_) VSIUnlink(name_.c_str());
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  bool ok_ = false;
};

}  // namespace

bool ReadsElevationRasters() { return true; }

bool IsElevationRaster(const std::string& path) {
  if (!IsPlainPath(path) || FileHasPictureSignature(path)) return false;
  PrepareGdal();
  CaughtErrors errors;
  GDALDatasetH dataset = OpenRaster(path, "");
  if (dataset == nullptr) return false;
  GDALClose(dataset);
  return true;
}

bool IsElevationRasterBytes(const uint8_t* bytes, size_t size) {
  if (size == 0 || HasPictureSignature(bytes, size)) return false;
  PrepareGdal();
  CaughtErrors errors;
  MemoryFile file(bytes, size);
  if (!file.ok()) return false;
  GDALDatasetH dataset = OpenRaster(file.name(), "");
  if (dataset == nullptr) return false;
  GDALClose(dataset);
  return true;
}

bool ProbeElevationRaster(const std::string& path, const std::string& shownName, int32_t* width,
                          int32_t* rows, std::string* message) {
  *width = *rows = 0;
  if (!IsPlainPath(path) || FileHasPictureSignature(path)) {
    *message = Failure(shownName, "not an elevation raster this build reads");
    return false;
  }
  PrepareGdal();
  CaughtErrors errors;
  GDALDatasetH dataset = OpenRaster(path, "");
  if (dataset == nullptr) {
    *message = Failure(shownName, errors.last().empty() ? "not an elevation raster this build reads"
                                                        : OneLine(errors.last(), path, shownName));
    return false;
  }
  *width = GDALGetRasterXSize(dataset);
  *rows = GDALGetRasterYSize(dataset);
  GDALClose(dataset);
  return true;
}

bool ReadElevationRaster(const std::string& path, const std::string& shownName,
                         ElevationRaster* raster, std::string* message,
                         std::atomic<uint64_t>* rowsDone, const ElevationReadOptions& options) {
  if (!IsPlainPath(path)) {
    *raster = ElevationRaster{};
    *message = Failure(shownName, "a virtual or network path is not read");
    return false;
  }
  if (FileHasPictureSignature(path)) {
    *raster = ElevationRaster{};
    *message = Failure(shownName, "a picture, not an elevation raster");
    return false;
  }
  return ReadOpened(path, shownName, options, raster, message, rowsDone);
}

bool ReadElevationRasterBytes(const uint8_t* bytes, size_t size, const std::string& shownName,
                              ElevationRaster* raster, std::string* message,
                              const ElevationReadOptions& options) {
  *raster = ElevationRaster{};
  if (size == 0) {
    *message = Failure(shownName, "empty");
    return false;
  }
  if (HasPictureSignature(bytes, size)) {
    *message = Failure(shownName, "a picture, not an elevation raster");
    return false;
  }
  PrepareGdal();
  MemoryFile file(bytes, size);
  if (!file.ok()) {
    *message = Failure(shownName, "not enough memory");
    return false;
  }
  return ReadOpened(file.name(), shownName, options, raster, message, nullptr);
}
