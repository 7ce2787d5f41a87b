// The raster tests' GeoTIFF writer.
#include "tests/support/geotiff_fixture.h"

#include <ogr_srs_api.h>

#include <algorithm>
#include <iterator>

// Values go in as doubles and GDAL converts them to the raster's type; the first step checked and
// found failing ends the call with its message.
std::string WriteGeoTiff(const std::filesystem::path& path, const GeoTiffRaster& tiff) {
  // RasterIO reads width * rows doubles unchecked, so the default 3 x 2 raster needs exactly 6.
  if (tiff.values.size() != size_t(tiff.width) * size_t(tiff.rows)) return "values do not fit";
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  if (driver == nullptr) return "no GeoTIFF driver";
  GDALDatasetH dataset =
      GDALCreate(driver, path.string().c_str(), tiff.width, tiff.rows, 1, tiff.type, nullptr);
  if (dataset == nullptr) return "cannot create " + path.string();
  if (tiff.georeferenced) {
    double gt[6];
    std::copy(std::begin(tiff.geoTransform), std::end(tiff.geoTransform), gt);
    GDALSetGeoTransform(dataset, gt);
  }
  if (tiff.epsg != 0) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, tiff.epsg);
    GDALSetSpatialRef(dataset, srs);
    OSRDestroySpatialReference(srs);
  }
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  if (tiff.noData) GDALSetRasterNoDataValue(band, *tiff.noData);
  // RasterIO takes a non-const buffer even when writing, hence the copy.
  std::vector<double> values = tiff.values;
  // Zero spacings mean packed rows: 8 bytes a pixel, 24 a row at width 3.
  const CPLErr written = GDALRasterIO(band, GF_Write, 0, 0, tiff.width, tiff.rows, values.data(),
                                      tiff.width, tiff.rows, GDT_Float64, 0, 0);
  // Closing flushes cached blocks, so the file is complete only after this.
  GDALClose(dataset);
  return written == CE_None ? "" : "cannot write the pixels of " + path.string();
}
