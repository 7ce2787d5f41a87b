// tellumorph build on elevation rasters made here with GDAL: values kept as heights at true scale,
// the ground spacing of projected and geographic rasters, no-data holes in both mesh kinds and a
// watertight --solid round them, --fill, and the refusals.
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/admesh_report.h"
#include "tests/support/cli_runner.h"
#include "tests/support/geotiff_fixture.h"
#include "tests/support/mesh_readers.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

using TiffRaster = GeoTiffRaster;

void WriteRaster(const fs::path& path, const TiffRaster& tiff) {
  ASSERT_EQ(WriteGeoTiff(path, tiff), "");
}

class CliRasterBuild : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = TestDirectory("cli_raster_build"); }

  CliRun Run(const std::vector<std::string>& args) { return RunTellumorph(args, dir_); }

  MeshFile Build(const std::string& raster, const std::vector<std::string>& options,
                 const std::string& output) {
    std::vector<std::string> args = {"build", "--type", "plane", "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {raster, "-o", output});
    const CliRun run = Run(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    MeshFile mesh;
    const std::string bytes = ReadWholeFile((dir_ / output).string());
    EXPECT_EQ(ReadMeshFile(bytes, fs::path(output).extension().string(), &mesh), "");
    return mesh;
  }

  fs::path dir_;
};

// A relief with fractions no picture could hold, different at every pixel.
TiffRaster Relief(int32_t width, int32_t rows, GDALDataType type) {
  TiffRaster tiff;
  tiff.width = width;
  tiff.rows = rows;
  tiff.type = type;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      // Off any plane, so that a simplified mesh within a small bound needs every pixel.
      const double bump = std::sin(1.3 * c + 0.7 * r * r);
      const double v = type == GDT_Int16 ? -120 + 37 * c + 101 * r + std::round(40 * bump)
                                         : 1234.5677 + 3.25 * c - 7.5 * r + 12.5 * bump;
      tiff.values.push_back(type == GDT_Float32 ? double(float(v)) : v);
    }
  }
  return tiff;
}

// The pixel (column, row from the top) each vertex of a --true-scale plane stands over, from its x
// and y: the raster centred, `sx` and `sy` apart.
std::pair<int32_t, int32_t> PixelOf(const tsxVertex& v, const TiffRaster& tiff, double sx,
                                    double sy) {
  const double c = v.x / sx + (tiff.width - 1) / 2.0;
  const double r = (tiff.rows - 1) / 2.0 - v.y / sy;
  return {int32_t(std::lround(c)), int32_t(std::lround(r))};
}

TEST_F(CliRasterBuild, TrueScaleKeepsEveryValueAsItsVertexsHeightAndThePixelSizeAsSpacing) {
  struct Row {
    const char* label;
    GDALDataType type;
    std::vector<std::string> options;
    double z;   // the factor on the values
    double xy;  // on the 30 m spacing
  } rows[] = {
      {"int16", GDT_Int16, {}, 1, 1},
      {"float32", GDT_Float32, {}, 1, 1},
      {"float32 exaggerated 2.5", GDT_Float32, {"--exaggerate", "2.5"}, 2.5, 1},
      // 6 x 4 pixels of 30 m: 150 m is the longer side, so 1:1.5.
      {"float32 at --size 100", GDT_Float32, {"--size", "100"}, 100.0 / 150, 100.0 / 150},
      {"float32 simplified to every pixel", GDT_Float32, {"--max-error", "1e-6"}, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const TiffRaster tiff = Relief(6, 4, row.type);
    WriteRaster(dir_ / "dem.tif", tiff);
    std::vector<std::string> options = {"--true-scale"};
    options.insert(options.end(), row.options.begin(), row.options.end());
    const MeshFile mesh = Build("dem.tif", options, "dem.ply");
    ASSERT_EQ(mesh.positions.size(), 24u);
    std::set<std::pair<int32_t, int32_t>> seen;
    for (const tsxVertex& v : mesh.positions) {
      const auto [c, r] = PixelOf(v, tiff, 30 * row.xy, 30 * row.xy);
      ASSERT_TRUE(c >= 0 && c < 6 && r >= 0 && r < 4) << v.x << " " << v.y;
      EXPECT_NEAR(v.x, (c - 2.5) * 30 * row.xy, 1e-3 * row.xy);
      EXPECT_NEAR(v.y, (1.5 - r) * 30 * row.xy, 1e-3 * row.xy);
      const double value = tiff.values[size_t(r) * 6 + size_t(c)];
      EXPECT_EQ(v.z, float(value * row.z)) << "pixel " << c << "," << r;
      seen.insert({c, r});
    }
    EXPECT_EQ(seen.size(), 24u) << "every pixel has its own vertex";
  }
}

TEST_F(CliRasterBuild, GeographicPixelsBecomeMetresAtTheCentreLatitude) {
  TiffRaster tiff = Relief(5, 5, GDT_Float32);
  tiff.epsg = 4326;
  const double step = 1.0 / 3600;  // one arc second, centred on 45 degrees north
  const double gt[6] = {6.0, step, 0, 45.0 + 2.5 * step, 0, -step};
  std::copy(std::begin(gt), std::end(gt), tiff.geoTransform);
  WriteRaster(dir_ / "geo.tif", tiff);
  const MeshFile mesh = Build("geo.tif", {"--true-scale"}, "geo.ply");
  const Box box = BoundsOf(mesh.positions);
  // WGS 84's ellipsoid at 45 degrees: the prime vertical and meridian radii.
  const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
  const double phi = 45.0 * kPi / 180, s2 = std::sin(phi) * std::sin(phi);
  const double n = a / std::sqrt(1 - e2 * s2);
  const double m = a * (1 - e2) / std::pow(1 - e2 * s2, 1.5);
  const double dx = step * kPi / 180 * n * std::cos(phi);
  const double dy = step * kPi / 180 * m;
  EXPECT_NEAR((box.high.x - box.low.x) / 4, dx, dx * 1e-3);
  EXPECT_NEAR((box.high.y - box.low.y) / 4, dy, dy * 1e-3);
  EXPECT_LT(dx, dy) << "a degree of longitude is shorter than one of latitude at 45 degrees";
}

// 7 x 6 pixels, no-data (-9999) at the marked ones: a pixel in the middle, two on the rim and a
// diagonal pair that touch at a corner.
TiffRaster Holey() {
  TiffRaster tiff = Relief(7, 6, GDT_Float32);
  tiff.noData = -9999;
  for (auto [c, r] : {std::pair{3, 2}, {0, 0}, {6, 4}, {5, 1}, {4, 0}}) {
    tiff.values[size_t(r) * 7 + size_t(c)] = -9999;
  }
  return tiff;
}

// The cells (column, row from the top, of their top-left pixel) whose four corners have values.
std::set<std::pair<int32_t, int32_t>> WholeCells(const TiffRaster& tiff) {
  std::set<std::pair<int32_t, int32_t>> cells;
  const auto valid = [&](int32_t c, int32_t r) {
    return tiff.values[size_t(r) * size_t(tiff.width) + size_t(c)] != tiff.noData;
  };
  for (int32_t r = 0; r + 1 < tiff.rows; ++r) {
    for (int32_t c = 0; c + 1 < tiff.width; ++c) {
      if (valid(c, r) && valid(c + 1, r) && valid(c, r + 1) && valid(c + 1, r + 1))
        cells.insert({c, r});
    }
  }
  return cells;
}

double TriangleArea(const tsxVertex& a, const tsxVertex& b, const tsxVertex& c) {
  return 0.5 * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
}

TEST_F(CliRasterBuild, NoDataPixelsAreHolesInTheFullAndTheSimplifiedMesh) {
  const TiffRaster tiff = Holey();
  WriteRaster(dir_ / "holes.tif", tiff);
  const std::set<std::pair<int32_t, int32_t>> cells = WholeCells(tiff);
  struct Row {
    const char* label;
    std::vector<std::string> options;
    size_t faces;  // 0: triangles whatever their number
  } rows[] = {
      {"full", {}, cells.size()},
      {"full, tessellated", {"--tessellate"}, 2 * cells.size()},
      {"simplified, every pixel", {"--max-error", "1e-6"}, 0},
      {"simplified, loose", {"--max-error", "50"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::string> options = {"--true-scale"};
    options.insert(options.end(), row.options.begin(), row.options.end());
    const MeshFile mesh = Build("holes.tif", options, "holes.ply");
    if (row.faces != 0) {
      EXPECT_EQ(mesh.faces.size(), row.faces);
    }
    // No vertex at a hole, and each vertex's height its own pixel's value.
    std::set<uint32_t> used;
    for (const auto& face : mesh.faces) used.insert(face.begin(), face.end());
    EXPECT_EQ(used.size(), mesh.positions.size()) << "no vertex is left unused";
    for (const tsxVertex& v : mesh.positions) {
      const auto [c, r] = PixelOf(v, tiff, 30, 30);
      const double value = tiff.values[size_t(r) * 7 + size_t(c)];
      EXPECT_NE(value, -9999) << "a vertex at hole " << c << "," << r;
      EXPECT_EQ(v.z, float(value));
    }
    // The faces cover exactly the whole cells: their area over each cell is the cell's or none.
    std::map<std::pair<int32_t, int32_t>, double> area;
    double total = 0;
    for (const auto& face : mesh.faces) {
      for (size_t k = 1; k + 1 < face.size(); ++k) {
        const tsxVertex& a = mesh.positions[face[0]];
        const tsxVertex& b = mesh.positions[face[k]];
        const tsxVertex& c = mesh.positions[face[k + 1]];
        const double piece = TriangleArea(a, b, c);
        EXPECT_GT(piece, 0) << "every face faces up";
        total += piece;
        const tsxVertex centre = {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, 0};
        const double col = centre.x / 30 + 3.0, row = 2.5 - centre.y / 30;
        area[{int32_t(std::floor(col)), int32_t(std::floor(row))}] += piece;
      }
    }
    EXPECT_NEAR(total, 900.0 * double(cells.size()), 1e-2);
    for (const auto& [cell, piece] : area) {
      EXPECT_TRUE(cells.count(cell)) << "a face over cell " << cell.first << "," << cell.second;
    }
  }
}

TEST_F(CliRasterBuild, SolidRoundHolesIsWatertightWithItsBottomBelowTheLowestPoint) {
  const TiffRaster tiff = Holey();
  WriteRaster(dir_ / "holes.tif", tiff);
  double lowest = 1e300;
  for (double v : tiff.values) {
    if (v != -9999) lowest = std::min(lowest, v);
  }
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--max-error", "0.5"}}) {
    SCOPED_TRACE(extra.empty() ? "full" : "simplified");
    std::vector<std::string> options = {"--true-scale", "--solid", "10"};
    options.insert(options.end(), extra.begin(), extra.end());
    const MeshFile mesh = Build("holes.tif", options, "solid.stl");
    const Box box = BoundsOf(mesh.positions);
    EXPECT_FLOAT_EQ(box.low.z, float(lowest - 10));
    if (std::system("command -v admesh >/dev/null 2>&1") != 0) GTEST_SKIP() << "no admesh";
    const std::string text = RunAdmesh((dir_ / "solid.stl").string());
    ASSERT_NE(text, "");
    for (const char* label : {"Facets with 1 disconnected edge", "Facets with 2 disconnected edges",
                              "Facets with 3 disconnected edges", "Total disconnected facets"}) {
      EXPECT_EQ(AdmeshField(text, label), "0 0") << label;
    }
    for (const char* label : {"Edges fixed", "Facets reversed", "Backwards edges", "Normals fixed",
                              "Degenerate facets"}) {
      EXPECT_EQ(AdmeshField(text, label), "0") << label;
    }
  }
}

TEST_F(CliRasterBuild, FillGivesEveryPixelAHeightWithinItsNeighbours) {
  const TiffRaster tiff = Holey();
  WriteRaster(dir_ / "holes.tif", tiff);
  const MeshFile mesh = Build("holes.tif", {"--true-scale", "--fill"}, "filled.ply");
  ASSERT_EQ(mesh.positions.size(), 42u);
  EXPECT_EQ(mesh.faces.size(), 30u) << "every cell is whole";
  double low = 1e300, high = -1e300;
  for (double v : tiff.values) {
    if (v != -9999) low = std::min(low, v), high = std::max(high, v);
  }
  for (const tsxVertex& v : mesh.positions) {
    EXPECT_GE(v.z, float(low));
    EXPECT_LE(v.z, float(high));
  }
}

TEST_F(CliRasterBuild, LevelledRasterIsBuiltAsAPictureIs) {
  const TiffRaster tiff = Relief(6, 4, GDT_Int16);
  WriteRaster(dir_ / "dem.tif", tiff);
  const MeshFile mesh = Build("dem.tif", {"--height", "3"}, "dem.ply");
  ASSERT_EQ(mesh.positions.size(), 24u);
  const Box box = BoundsOf(mesh.positions);
  EXPECT_FLOAT_EQ(box.low.z, 0.0f) << "the lowest value is black";
  EXPECT_FLOAT_EQ(box.high.z, 3.0f) << "the highest is white";
  EXPECT_NEAR(box.high.x - box.low.x, 2.0, 1e-6) << "the picture's own units";
}

TEST_F(CliRasterBuild, MaxErrorIsInMetresWithTrueScale) {
  TiffRaster tiff = Relief(40, 30, GDT_Float32);
  for (size_t i = 0; i < tiff.values.size(); ++i) tiff.values[i] += 40 * std::sin(0.37 * double(i));
  WriteRaster(dir_ / "rough.tif", tiff);
  const CliRun run = Run({"build", "--type", "plane", "--quiet", "--true-scale", "--max-error",
                          "2.5", "rough.tif", "-o", "rough.ply"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const size_t at = run.out.find("largest error ");
  ASSERT_NE(at, std::string::npos) << run.out;
  const double largest = std::atof(run.out.c_str() + at + 14);
  EXPECT_LE(largest, 2.5);
  EXPECT_GT(largest, 0.1) << "a rough relief is not fitted exactly by few triangles";
  EXPECT_NE(run.out.find(" m at any pixel with a value (bound 2.5 m)"), std::string::npos)
      << run.out;
}

TEST_F(CliRasterBuild, RefusalsSayWhyAndLeaveNoFile) {
  WriteRaster(dir_ / "holes.tif", Holey());
  WriteRaster(dir_ / "dem.tif", Relief(6, 4, GDT_Int16));
  TiffRaster bare = Relief(6, 4, GDT_Int16);
  bare.epsg = 0;
  WriteRaster(dir_ / "bare.tif", bare);
  bare.georeferenced = false;
  WriteRaster(dir_ / "nowhere.tif", bare);
  {
    // A GeoTIFF cut short: its strips are past its end.
    std::string bytes = ReadWholeFile((dir_ / "dem.tif").string());
    bytes.resize(bytes.size() / 2);
    WriteBytes(dir_ / "cut.tif", std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  {
    // 100000 x 100000 pixels declared, none written: a sparse file of a few kilobytes.
    GDALAllRegister();
    char** options = CSLSetNameValue(nullptr, "TILED", "YES");
    options = CSLSetNameValue(options, "SPARSE_OK", "TRUE");
    options = CSLSetNameValue(options, "BIGTIFF", "YES");
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), (dir_ / "huge.tif").string().c_str(),
                                 100000, 100000, 1, GDT_Float32, options);
    CSLDestroy(options);
    ASSERT_NE(ds, nullptr);
    GDALClose(ds);
  }
  WriteBytes(dir_ / "photo.png", Png(
                                     4, 4,
                                     [](int32_t, int32_t) {
                                       return Rgba{9, 9, 9, 255};
                                     },
                                     3));
  struct Row {
    const char* label;
    std::vector<std::string> args;
    int exit;
    std::string line;  // the start of the one line on stderr
  } rows[] = {
      {"holes on a cylinder",
       {"--type", "cylinder", "holes.tif"},
       1,
       "tellumorph: 'holes.tif' has 5 no-data pixels; the cylinder needs a height at every "
       "pixel: use --fill"},
      {"true scale on a picture",
       {"--type", "plane", "--true-scale", "photo.png"},
       2,
       "tellumorph: --true-scale needs an elevation raster; 'photo.png' is read as a picture"},
      {"true scale on a sphere",
       {"--type", "sphere", "--true-scale", "dem.tif"},
       2,
       "tellumorph: --true-scale builds a terrain plane; it does not apply to the sphere"},
      {"inverted true scale",
       {"--type", "plane", "--true-scale", "--invert", "dem.tif"},
       2,
       "tellumorph: --invert does not apply with --true-scale"},
      {"exaggerated without true scale",
       {"--type", "plane", "--exaggerate", "2", "dem.tif"},
       2,
       "tellumorph: --exaggerate scales --true-scale heights; give --true-scale too"},
      {"a bound past 1 without true scale",
       {"--type", "plane", "--max-error", "2", "dem.tif"},
       2,
       "tellumorph: --max-error takes a fraction of the height range between 0 and 1, not '2'"},
      // A pixel size with no CRS is taken as metres; with no pixel size there is no ground.
      {"no CRS", {"--type", "plane", "--true-scale", "bare.tif"}, 0, ""},
      {"no georeferencing",
       {"--type", "plane", "--true-scale", "nowhere.tif"},
       1,
       "tellumorph: 'nowhere.tif' has no pixel size on the ground (no georeferencing)"},
      {"cut short", {"--type", "plane", "cut.tif"}, 1, "tellumorph: cannot read 'cut.tif': "},
      // Refused from the header, before a pixel is read.
      {"too large for the full mesh",
       {"--type", "plane", "huge.tif"},
       1,
       "tellumorph: a 100000 x 100000 raster gives a plane of "},
      {"too large to simplify",
       {"--type", "plane", "--max-error", "0.01", "huge.tif"},
       1,
       "tellumorph: a 100000 x 100000 raster is too large to simplify (at most about "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fs::remove(dir_ / "out.ply");
    std::vector<std::string> args = {"build", "--quiet"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    args.insert(args.end(), {"-o", "out.ply"});
    const CliRun run = Run(args);
    EXPECT_EQ(run.exitCode, row.exit) << run.err;
    if (row.exit == 0) continue;
    EXPECT_EQ(run.err.rfind(row.line, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.ply"));
    for (const auto& entry : fs::directory_iterator(dir_)) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);
    }
  }
}

}  // namespace
