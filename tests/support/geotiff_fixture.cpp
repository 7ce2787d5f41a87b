// The raster tests' GeoTIFF writer.
#include "tests/support/geotiff_fixture.h"

#include <ogr_srs_api.h>

#include <algorithm>
#include <iterator>

std::string WriteGeoTiff(const std::filesystem::path& path, const GeoTiffSpec& spec) {
  if (spec.values.size() != size_t(spec.width) * size_t(spec.rows)) return "values do not fit";
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  if (driver == nullptr) return "no GeoTIFF driver";
  GDALDatasetH dataset =
      GDALCreate(driver, path.string().c_str(), spec.width, spec.rows, 1, spec.type, nullptr);
  if (dataset == nullptr) return "cannot create " + path.string();
  if (spec.georeferenced) {
    double gt[6];
    std::copy(std::begin(spec.geoTransform), std::end(spec.geoTransform), gt);
    GDALSetGeoTransform(dataset, gt);
  }
  if (spec.epsg != 0) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, spec.epsg);
    GDALSetSpatialRef(dataset, srs);
    OSRDestroySpatialReference(srs);
  }
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  if (spec.noData) GDALSetRasterNoDataValue(band, *spec.noData);
  std::vector<double> values = spec.values;
  const CPLErr written = GDALRasterIO(band, GF_Write, 0, 0, spec.width, spec.rows, values.data(),
                                      spec.width, spec.rows, GDT_Float64, 0, 0);
  GDALClose(dataset);
  return written == CE_None ? "" : "cannot write the pixels of " + path.string();
}
