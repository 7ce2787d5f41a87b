// `tellumorph build` end to end: BMP files written here, the CLI spawned, its OBJ read back and
// checked vertex by vertex against the pixels and against the same build run in this process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "builders/build_sequence.h"
#include "builders/displace.h"
#include "modeller/mesh_export.h"
#include "modeller/scene.h"
#include "modeller/tsxapi_probe.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/cli_runner.h"
#include "tests/support/mesh_readers.h"
#include "tests/unit/builders/test_grid.h"

namespace fs = std::filesystem;

namespace {

using bmptest::kBfOffBits;
using bmptest::kBfSize;
using bmptest::kBiBitCount;
using bmptest::kBiClrUsed;
using bmptest::kBiSize;
using bmptest::PutLE16;
using bmptest::PutLE32;

// A 24-bit uncompressed BMP of the picture, rows bottom-up (positive height) or top-down.
std::vector<uint8_t> MakeBmp(int32_t width, int32_t rows, bool topDown,
                             const PixelFunction& pixel) {
  // BMP marks a top-down file with a negative height, so only the sign and the stored row order
  // change. The picture function is asked in rows from the top either way, which is why both files
  // show the same picture. The lambda is needed because the grid's Bgr and bmptest's Bgr are
  // distinct types.
  return bmptest::MakeBmp(width, topDown ? -rows : rows, [&](int32_t column, int32_t fromTop) {
    const Bgr p = pixel(column, fromTop);
    return bmptest::Bgr{p.blue, p.green, p.red};
  });
}

// Splits at newlines and drops them. A newline at the very end adds no empty last line, while
// blank lines in between are kept, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Gives each test a directory of its own, named after the test, and runs the tool inside it. Test
// names in this fixture must therefore stay distinct.
class CliBuild : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(TELLUMORPH_BINARY_DIR) / "tests" / "cli_build" / info->name();
    // Emptied first, because the tests take the presence or absence of an output file as evidence;
    // a file left by an earlier run would falsify that.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  // The arguments as one shell line, so that a row may hold quotes and empty words.
  CliRun Tellumorph(const std::string& args) { return RunTellumorphLine(args, dir_); }

  fs::path dir_;
};

// The "v" lines in the host's axes: an OBJ is written Y-up, its (x, y, z) being the host's
// (x, -z, y).
std::vector<tsxVertex> ObjVertices(const std::string& text) {
  // Undoes the export's turn to Y-up. The host's (1, 2, 3) stands in the file as (1, 3, -2) and
  // comes back as (1, 2, 3). The negation turns a zero z of the file into -0 in the host's y, so
  // callers compare y by value, not by bits.
  MeshFile mesh;
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. A
  // read error is reported and whatever positions were read are still returned.
  EXPECT_EQ(ReadObj(text, &mesh), "");
  std::vector<tsxVertex> vertices;
  for (const tsxVertex& p : mesh.positions) vertices.push_back({p.x, -p.z, p.y});
  return vertices;
}

// The same build in this process on the stand-in host, the vertices as the export writes them.
struct Built {
  std::vector<tsxVertex> vertices;
  int32_t faces;
};
// Runs the build on the probe's process-wide scene. The reset before it makes object 0 the
// polyhedron just built, and the vertices and the face count are copied into the result before the
// closing reset clears the scene again.
Built BuildHere(const PixelGrid& grid, int32_t type, int32_t tessellate) {
  tsxProbeReset();
  BuildRequest request{&grid, type, tessellate, 0, nullptr, nullptr};
  RunBuildSequence(request, nullptr);
  tsxPolyhedron* p = tsxProbeSceneObject(0);
  const tsxVertex* v = tsxProbeVertices(p);
  Built built{std::vector<tsxVertex>(v, v + tsxProbeVertexCount(p)), tsxProbeFaceCount(p)};
  if (type == kPlane) {
    // Maps (2, 3, 1) to (-2, -3, 1): heights stay untouched, so they can still be compared bit for
    // bit. A coordinate of 0 becomes -0 here. Cylinder and sphere are taken as built.
    for (tsxVertex& each : built.vertices)
      each.x = -each.x, each.y = -each.y;  // the half turn about z
  }
  tsxProbeReset();
  return built;
}

// The bytes are promoted to int before adding, so the sum runs from 0 to 765 without wrapping.
int32_t Brightness(const Bgr& p) { return p.blue + p.green + p.red; }

// Uneven in both directions, so a mirrored or transposed picture gives other brightnesses: (1, 0)
// sums to 23, but (0, 1) to 7 + 61 = 68. Results are kept to a byte, as in red at (6, 4), where
// 312 becomes 56. The top left pixel is black, which exercises brightness 0.
Bgr Picture(int32_t c, int32_t fromTop) {
  return Bgr{uint8_t(23 * c + 7 * fromTop), uint8_t(61 * fromTop), uint8_t(c * fromTop * 13 % 256)};
}

// The OBJ's vertices against the picture: plane heights bit for bit, cylinder and sphere radii.
void ExpectMeshFollowsPicture(const std::vector<tsxVertex>& v, int32_t type, int32_t w, int32_t h,
                              const PixelFunction& picture) {
  if (type == kPlane) {
    // Asserted before any indexing, so a mesh of the wrong size ends the check here. ASSERT leaves
    // only this helper; the calling test carries on.
    ASSERT_EQ(v.size(), PlaneVertexCount(w, h));
    for (int32_t c = 0; c < w; ++c) {
      for (int32_t n = 0; n < h; ++n) {
        // A brightness of at most 765 times a float is exact in double, so the cast to float is
        // the only rounding. That makes a comparison of bits possible.
        const float z = float(Brightness(picture(c, h - 1 - n)) * double(kHeightScale));
        // Only the first w * h vertices are checked. They run column by column, each from the
        // bottom of the picture up: with h = 4, column 2 and n = 1 is vertex 9 and shows row 2
        // from the top.
        EXPECT_EQ(Bits(v[size_t(c * h + n)].z), Bits(z)) << c << "," << n;
      }
    }
  } else {
    const bool sphere = type == kSphere;
    ASSERT_EQ(v.size(), sphere ? SphereVertexCount(w, h) : CylinderVertexCount(w, h));
    for (int32_t n = 0; n < h; ++n) {
      for (int32_t c = 0; c < w; ++c) {
        // A sphere has two vertices ahead of its rings, a cylinder none. With w = 5, ring 1 and
        // position 3 is vertex 10 of a sphere and vertex 8 of a cylinder.
        const tsxVertex& p = v[size_t((sphere ? 2 : 0) + n * w + c)];
        // Sphere rings start at the picture's top row, cylinder rings at its bottom row, so ring 1
        // of 4 shows row 1 of the sphere's picture but row 2 of the cylinder's.
        const int32_t fromTop = sphere ? n : h - 1 - n;
        // The 1 added to the brightness gives a black pixel a radius of one kRadiusScale instead
        // of 0. It also keeps the relative tolerance below from shrinking to nothing.
        const double r = (Brightness(picture(c, fromTop)) + 1) * double(kRadiusScale);
        const double d2 =
            double(p.x) * p.x + double(p.y) * p.y + (sphere ? double(p.z) * p.z : 0.0);
        // A cylinder's radius is measured from the z axis, a sphere's from the origin. The
        // coordinates were each rounded to float, so the radius is only near r, and the tolerance
        // scales with it.
        EXPECT_NEAR(std::sqrt(d2), r, r * 1e-6) << "ring " << n << " position " << c;
      }
    }
  }
}

TEST_F(CliBuild, VerticesFollowThePixelsBitForBit) {
  // Width and height differ, so swapping them shows. A row of 5 pixels takes 15 bytes and needs
  // one byte of padding, so a reader that ignores the padding drifts from row to row.
  const int32_t w = 5, h = 4;
  struct Row {
    const char* label;
    const char* type;
    int32_t typeValue;
    bool tessellate;
  } rows[] = {
      {"plane", "plane", kPlane, false},
      {"plane tessellated", "plane", kPlane, true},
      {"cylinder", "cylinder", kCylinder, false},
      {"cylinder tessellated", "cylinder", kCylinder, true},
      {"sphere", "sphere", kSphere, false},
      {"sphere tessellated", "sphere", kSphere, true},
  };
  WriteBytes(dir_ / "up.bmp", MakeBmp(w, h, false, Picture));
  WriteBytes(dir_ / "down.bmp", MakeBmp(w, h, true, Picture));
  TestGrid grid(w, h, false, Picture);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The extension's own mesh, vertex for vertex as its build makes it in the host.
    const std::string flags = std::string("--extension-mesh --type ") + row.type +
                              (row.tessellate ? " --tessellate" : "");
    // The labels contain spaces, and so do these file names; the quotes in the command line keep
    // each one a single argument.
    const fs::path upObj = dir_ / (std::string(row.label) + " up.obj");
    const fs::path downObj = dir_ / (std::string(row.label) + " down.obj");
    const CliRun up = Tellumorph("build " + flags + " '" + (dir_ / "up.bmp").string() + "' -o '" +
                                 upObj.string() + "'");
    ASSERT_EQ(up.exitCode, 0) << up.err;
    EXPECT_EQ(up.err, "");
    // Options in another order, the top-down file.
    const CliRun down = Tellumorph("build -o '" + downObj.string() + "' '" +
                                   (dir_ / "down.bmp").string() + "' " + flags);
    ASSERT_EQ(down.exitCode, 0) << down.err;
    // The two files store their rows in opposite order but hold one picture, so the meshes must
    // agree to the byte.
    EXPECT_EQ(ReadText(upObj), ReadText(downObj));

    const std::string obj = ReadText(upObj);
    const std::vector<tsxVertex> v = ObjVertices(obj);
    const Built built = BuildHere(grid.grid, row.typeValue, row.tessellate);
    const std::vector<tsxVertex>& here = built.vertices;
    ASSERT_EQ(v.size(), here.size());
    for (size_t k = 0; k < v.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(v[k].x, here[k].x);  // == so that a -0 written as "-0" still matches
      EXPECT_EQ(v[k].y, here[k].y);
      // The host's z is the file's y, read back without a sign change, so even the sign of a zero
      // must survive the text. It also requires the OBJ to carry enough digits to restore each
      // float exactly.
      EXPECT_EQ(Bits(v[k].z), Bits(here[k].z));
    }

    // An independent check against the pixels: the comparison above would pass if the tool and the
    // build in this process shared the same mistake.
    ExpectMeshFollowsPicture(v, row.typeValue, w, h, Picture);
    int32_t faceLines = 0;
    // rfind with position 0 matches only at the start of the line, so this counts face records
    // alone.
    for (const std::string& line : Lines(obj)) faceLines += line.rfind("f ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(faceLines, built.faces);
    EXPECT_EQ(up.out, std::string(row.type) + ": " + std::to_string(v.size()) + " vertices, " +
                          std::to_string(built.faces) + " faces -> " + upObj.string() + "\n");
  }
}

// --extension-mesh writes the file the stand-in host's own export writes of the extension's build,
// byte for byte, in every format and up axis.
TEST_F(CliBuild, ExtensionMeshIsTheHostsOwnExportByteForByte) {
  const int32_t w = 7, h = 5;
  WriteBytes(dir_ / "picture.bmp", MakeBmp(w, h, false, Picture));
  TestGrid grid(w, h, false, Picture);
  const struct {
    const char* name;
    int32_t value;
  } types[] = {{"plane", kPlane}, {"cylinder", kCylinder}, {"sphere", kSphere}};
  // The last two rows name the up axis explicitly. For OBJ, which is Y-up by default, asking for z
  // has to reach the writer to match the reference.
  struct Row {
    const char* label;
    const char* output;
    meshio::UpAxis up;
    const char* upOption;
  } rows[] = {
      {"obj", "mesh.obj", meshio::UpAxis::kFormatDefault, ""},
      {"ply", "mesh.ply", meshio::UpAxis::kFormatDefault, ""},
      {"stl", "mesh.stl", meshio::UpAxis::kFormatDefault, ""},
      {"glb", "mesh.glb", meshio::UpAxis::kFormatDefault, ""},
      {"obj --up z", "mesh.obj", meshio::UpAxis::kZ, " --up z"},
      {"ply --up y", "mesh.ply", meshio::UpAxis::kY, " --up y"},
  };
  for (const auto& type : types) {
    for (int32_t tessellate : {0, 1}) {
      for (const Row& row : rows) {
        SCOPED_TRACE(std::string(type.name) + (tessellate ? " tessellated " : " ") + row.label);
        // The export below takes the whole scene, so it must hold this one build and nothing from
        // the previous round. The reset after the export must not move ahead of it, or there would
        // be nothing to write.
        tsxProbeReset();
        const BuildRequest request{&grid.grid, type.value, tessellate, 0, nullptr, nullptr};
        RunBuildSequence(request, nullptr);
        // The prefix keeps the reference apart from the tool's own output, which has the same name
        // in the same directory.
        const fs::path reference = dir_ / (std::string("host-") + row.output);
        int error = 0;
        ASSERT_EQ(modeller::WriteMeshFile(reference.string(), modeller::Scene(), &error, row.up),
                  0);
        tsxProbeReset();
        const fs::path written = dir_ / row.output;
        const CliRun run =
            Tellumorph(std::string("build --extension-mesh --type ") + type.name +
                       (tessellate ? " --tessellate" : "") + row.upOption + " '" +
                       (dir_ / "picture.bmp").string() + "' -o '" + written.string() + "'");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string bytes = ReadText(written);
        // Without this, two empty reads would compare equal and the test would pass on nothing.
        ASSERT_FALSE(bytes.empty());
        // Compared inside EXPECT_TRUE, so a mismatch prints the short message and not the contents
        // of two mesh files.
        EXPECT_TRUE(bytes == ReadText(reference)) << "differs from the host's export";
      }
    }
  }
}

// Ordinary tools put more than the 40-byte info header, or a colour table, before the pixels; each
// file's mesh follows its own picture whatever lies between the headers and bfOffBits.
TEST_F(CliBuild, EveryTypeBuildsThePixelsAtBfOffBits) {
  const int32_t w = 6, h = 5;
  const PixelFunction black = [](int32_t, int32_t) { return Bgr{0, 0, 0}; };
  // Bytes put between the 54 header bytes and the pixels, bfOffBits and bfSize following them.
  const auto gap = [](std::vector<uint8_t> f, size_t bytes, uint8_t fill) {
    bmptest::InsertBeforePixels(f, bytes, fill);
    return f;
  };
  const std::vector<uint8_t> plain = MakeBmp(w, h, false, Picture);
  // A V5 header has 124 bytes against the plain 40, so 84 more push the pixels from 54 to 138. The
  // filler is not black: reading pixels from 54 would give a visibly different mesh.
  std::vector<uint8_t> v5 = gap(plain, 124 - 40, 0xC3);
  PutLE32(v5, kBiSize, 124);  // biSize of a V5 header
  // 256 entries of 4 bytes, moving the pixels to 54 + 1024 = 1078. The white filler shows up if it
  // is read as pixels.
  std::vector<uint8_t> palette = gap(plain, 1024, 0xFF);
  PutLE32(palette, kBiClrUsed, 256);  // biClrUsed
  std::vector<uint8_t> past = plain;
  PutLE32(past, kBfOffBits, uint32_t(plain.size()) + 64);
  // A 6 x 5 picture has 5 rows of 20 bytes, so the file has 154 bytes. The header now places the
  // pixels at 218 and gives a size of 318, consistent in itself but beyond the real end.
  PutLE32(past, kBfSize, uint32_t(plain.size()) + 64 + uint32_t(plain.size() - 54));
  std::vector<uint8_t> below = plain;
  // An offset of 20 points into the headers. The expected mesh is that of the unchanged picture,
  // which still starts at 54.
  PutLE32(below, kBfOffBits, 20);
  struct Row {
    const char* label;
    std::vector<uint8_t> file;
    const PixelFunction* picture;
  };
  // The rows hold pointers to a PixelFunction, so the plain function needs a wrapper object that
  // outlives them.
  const PixelFunction picture = Picture;
  const Row rows[] = {
      {"V5 header, bfOffBits 138", v5, &picture},
      {"256-entry colour table, bfOffBits 1078", palette, &picture},
      {"bfOffBits past the end of the file: all black", past, &black},
      {"bfOffBits 20, inside the headers: pixels from 54", below, &picture},
  };
  const struct {
    const char* name;
    int32_t value;
  } types[] = {{"plane", kPlane}, {"cylinder", kCylinder}, {"sphere", kSphere}};
  for (const Row& row : rows) {
    WriteBytes(dir_ / "offset.bmp", row.file);
    for (const auto& type : types) {
      SCOPED_TRACE(std::string(row.label) + ", " + type.name);
      const fs::path obj = dir_ / "offset.obj";
      const CliRun run =
          Tellumorph(std::string("build --extension-mesh --type ") + type.name + " '" +
                     (dir_ / "offset.bmp").string() + "' -o '" + obj.string() + "'");
      ASSERT_EQ(run.exitCode, 0) << run.err;
      ExpectMeshFollowsPicture(ObjVertices(ReadText(obj)), type.value, w, h, *row.picture);
    }
  }
}

TEST_F(CliBuild, BadBitmapGivesTheLoadMessageAndNoFile) {
  WriteBytes(dir_ / "narrow.bmp", MakeBmp(2, 5, false, Picture));
  // 3 x 3 meets the minimum size, and only the bit count is altered, so the refusal can come from
  // nothing but the depth.
  std::vector<uint8_t> eight = MakeBmp(3, 3, false, Picture);
  PutLE16(eight, kBiBitCount, 8);
  WriteBytes(dir_ / "eight.bmp", eight);
  const std::string d = dir_.string();
  struct Row {
    const char* label;
    std::string input;
    std::string message;
  } rows[] = {
      {"missing", d + "/missing.bmp", "Error getting handle to " + d + "/missing.bmp."},
      {"2 by 5", d + "/narrow.bmp",
       "The bitmap " + d + "/narrow.bmp must be at least 3x3 (in pixels)."},
      {"8 bit", d + "/eight.bmp", "The bitmap " + d + "/eight.bmp must be 24 bit."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path obj = dir_ / "out.obj";
    const CliRun run =
        Tellumorph("build --type cylinder '" + row.input + "' -o '" + obj.string() + "'");
    // Exit code 1 stands for a build that failed; the bad usage test expects 2 for a command line
    // that cannot be accepted.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, row.message + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(obj));
  }
}

// A bare name is looked up in the current directory and named "./NAME" in the message.
TEST_F(CliBuild, BareNameIsInTheCurrentDirectory) {
  // 3 x 3 is the smallest picture accepted, so this also covers the lower limit from its good
  // side.
  WriteBytes(dir_ / "here.bmp", MakeBmp(3, 3, false, Picture));
  // The tool runs in dir_.
  EXPECT_EQ(Tellumorph("build --type plane here.bmp -o a.obj").exitCode, 0);
  EXPECT_TRUE(fs::exists(dir_ / "a.obj"));
  const CliRun gone = Tellumorph("build --type plane gone.bmp -o b.obj");
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_EQ(gone.err, "Error getting handle to ./gone.bmp.\n");
  EXPECT_FALSE(fs::exists(dir_ / "b.obj"));
}

TEST_F(CliBuild, FailedExportSaysSoAndLeavesNothing) {
  WriteBytes(dir_ / "ok.bmp", MakeBmp(3, 3, false, Picture));
  struct Row {
    const char* label;
    fs::path output;
    const char* reason;
  } rows[] = {
      {"no such directory", dir_ / "absent" / "out.obj", "No such file or directory"},
      {"unknown format", dir_ / "out.xyz",
       "its extension names no format this tool writes (.obj, .ply, .stl or .glb)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const CliRun run = Tellumorph("build --type sphere '" + (dir_ / "ok.bmp").string() + "' -o '" +
                                  row.output.string() + "'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "tellumorph: cannot write " + row.output.string() + ": " + row.reason + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(row.output));
  }
  // Nothing else either: no temporary file left beside the target.
  std::vector<std::string> left;
  // SetUp emptied the directory, so the input must be its only entry. This would also catch the
  // tool creating the absent directory.
  for (const auto& entry : fs::directory_iterator(dir_))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"ok.bmp"});
}

TEST_F(CliBuild, BadUsageNamesTheWordAndWhatWasExpectedThenTheUsageLine) {
  WriteBytes(dir_ / "ok.bmp", MakeBmp(3, 3, false, Picture));
  const std::string in = "'" + (dir_ / "ok.bmp").string() + "'";
  const std::string out = "'" + (dir_ / "out.obj").string() + "'";
  // Compared as a whole with stderr, line end included. A new option of build has to be added here
  // and, separately, to the list in the unknown option row.
  const std::string usage =
      "usage: tellumorph build --type plane|cylinder|sphere [--tessellate] [--solid BASE] "
      "[--height H] "
      "[--relief D] [--invert] [--size L] [--level [LO:HI]] [--true-scale] [--exaggerate F] "
      "[--fill] [--quiet] [--up y|z] [--max-error E] "
      "[--max-triangles N] [--threads N] [--verbose] [--extension-mesh] [--texture PICTURE] "
      "[--no-uvs] IN -o OUT\n";
  struct Row {
    const char* label;
    std::string args;
    std::string message;
  } rows[] = {
      {"no arguments", "", "tellumorph: missing --type (expected --type plane|cylinder|sphere)"},
      {"no type", in + " -o " + out,
       "tellumorph: missing --type (expected --type plane|cylinder|sphere)"},
      {"unknown type", "--type cone " + in + " -o " + out,
       "tellumorph: unknown type 'cone' (expected plane, cylinder or sphere)"},
      {"type in capitals", "--type Plane " + in + " -o " + out,
       "tellumorph: unknown type 'Plane' (expected plane, cylinder or sphere)"},
      {"type without value", in + " -o " + out + " --type",
       "tellumorph: --type needs a value (expected plane, cylinder or sphere)"},
      {"no output", "--type plane " + in, "tellumorph: missing -o (expected -o OUT)"},
      {"-o without value", "--type plane " + in + " -o",
       "tellumorph: -o needs a value (expected the output file)"},
      {"-o empty", "--type plane " + in + " -o ''", "tellumorph: -o needs a file name, not ''"},
      {"no input", "--type plane -o " + out,
       "tellumorph: no input picture (expected a picture file)"},
      {"empty input", "--type plane '' -o " + out,
       "tellumorph: an empty input name (expected a picture file)"},
      {"two inputs", "--type plane " + in + " second.png -o " + out,
       "tellumorph: a second input 'second.png' (expected one picture)"},
      {"two types", "--type plane --type sphere " + in + " -o " + out,
       "tellumorph: --type given twice (expected it once)"},
      {"tessellate twice", "--type plane --tessellate --tessellate " + in + " -o " + out,
       "tellumorph: --tessellate given twice (expected it once)"},
      {"unknown option", "--type plane --smooth " + in + " -o " + out,
       "tellumorph: unknown option '--smooth' (expected one of --type, --tessellate, --solid, "
       "--height, "
       "--relief, --invert, --size, --level, --true-scale, --exaggerate, --fill, --quiet, --up, "
       "--max-error, --max-triangles, "
       "--threads, --verbose, --extension-mesh, --texture, --no-uvs, -o)"},
      {"unknown up axis", "--type plane --up x " + in + " -o " + out,
       "tellumorph: unknown up axis 'x' (expected y or z)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const CliRun run = Tellumorph("build " + row.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, row.message + "\n" + usage);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dir_ / "out.obj"));
  }
  const CliRun help = Tellumorph("build --help");
  EXPECT_EQ(help.exitCode, 0);
  // Lines dropped the newline, so it is put back for the comparison. If the help were empty, at(0)
  // would throw and fail the test.
  EXPECT_EQ(Lines(help.out).at(0) + "\n", usage);
}

// Every option the help lists is in the usage line of build, in both the tool's help and build's.
TEST_F(CliBuild, UsageLineListsEveryOptionTheHelpLists) {
  for (const char* args : {"--help", "build --help"}) {
    SCOPED_TRACE(args);
    const CliRun help = Tellumorph(args);
    ASSERT_EQ(help.exitCode, 0);
    std::string usage;
    // Holds each option with its value, such as "--solid BASE", cut at the first double blank that
    // separates it from its description.
    std::vector<std::string> listed;
    for (const std::string& line : Lines(help.out)) {
      const size_t at = line.find("tellumorph build ");
      // An offset below 8 admits the 7 characters of "usage: " or a small indent, but not a
      // mention later in a sentence. Only the first match is kept.
      if (usage.empty() && at != std::string::npos && at < 8) usage = line.substr(at);
      // Option lines of build's help: four blanks, then the option and its value.
      if (line.rfind("    -", 0) == 0) listed.push_back(line.substr(4, line.find("  ", 4) - 4));
    }
    ASSERT_FALSE(usage.empty());
    // Guards against a change in the help's layout: with no option lines recognised, the loop
    // below would check nothing and pass.
    ASSERT_GE(listed.size(), 4u);
    for (const std::string& option : listed) {
      const std::string name = option.substr(0, option.find(' '));
      // The three forms are a bare required option such as " -o ", a bracketed flag such as
      // "[--fill]" and a bracketed option with a value such as "[--size L]". The delimiters on
      // both sides keep a name from matching as part of a longer one.
      const bool named = usage.find(" " + name + " ") != std::string::npos ||
                         usage.find("[" + name + "]") != std::string::npos ||
                         usage.find("[" + name + " ") != std::string::npos;
      EXPECT_TRUE(named) << name << " is not in: " << usage;
    }
  }
}

}  // namespace
