// tellumorph build at the ends of its options' ranges, in either tree: every file it writes holds
// finite coordinates and triangles of non-zero area in 32-bit floats, and a build that could not
// is refused with the option named, exit 2 and no file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli_runner.h"
#include "tests/support/mesh_readers.h"

namespace fs = std::filesystem;

namespace {

// Black in a 2 by 2 block at the top-left and along the whole left edge, so that a full relief or a
// thin solid meets neighbouring black pixels; greys elsewhere.
Rgba BlackCorner(int32_t c, int32_t r) {
  // The left column alone is black below row 1; the block adds only pixels (1, 0) and (1, 1). In
  // the 3 by 3 picture that leaves four grey pixels.
  const bool black = c == 0 || (c < 2 && r < 2);
  // Greys run from 60 to 249, so no pixel outside the black area reaches either end of the range.
  // Pixel (2, 1) gives 34 + 29 = 63, hence 123.
  const uint8_t g = black ? 0 : uint8_t(60 + (17 * c + 29 * r) % 190);
  return Rgba{g, g, g, 255};
}

// The cross product of two edges in float, as a reader computing the triangle's normal takes it.
bool HasFloatArea(const tsxVertex& a, const tsxVertex& b, const tsxVertex& c) {
  // Both edges start at a, and the differences are rounded to float before they are multiplied.
  // Sides near 1e-30 are representable, but their product near 1e-60 is below the smallest float
  // and becomes zero, so distinct corners alone do not prove an area.
  const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
  const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
  const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  // One non-zero component is enough, since a triangle lying flat in z has only nz. The finite
  // test also turns away a NaN, which would otherwise pass as unequal to zero.
  return std::isfinite(nx) && std::isfinite(ny) && std::isfinite(nz) &&
         (nx != 0 || ny != 0 || nz != 0);
}

// kEither accepts both outcomes, for options whose result may differ from picture to picture.
// Whichever outcome comes is still checked in full by its own branch of the loop.
enum class Expect { kBuilds, kRefused, kEither };

TEST(CliFloatLimits, EveryWrittenCoordinateIsFiniteAndEveryTriangleHasArea) {
  const fs::path dir = TestDirectory("cli_float_limits");
  struct Picture {
    int32_t width, rows;
  } pictures[] = {{3, 3}, {5, 4}, {17, 9}, {64, 64}};
  // The pictures are written once, under names such as p17x9.bmp that the loop over the rows
  // composes again from the same two numbers.
  for (const Picture& p : pictures) {
    WriteBytes(dir / ("p" + std::to_string(p.width) + "x" + std::to_string(p.rows) + ".bmp"),
               Bmp24(p.width, p.rows, BlackCorner));
  }
  struct Row {
    const char* label;
    const char* type;
    std::vector<std::string> options;
    Expect expect;
    const char* named;  // the option a refusal names; null when none may be refused
  } rows[] = {
      {"plane as the extension builds it", "plane", {}, Expect::kBuilds, nullptr},
      {"cylinder as the extension builds it", "cylinder", {}, Expect::kBuilds, nullptr},
      {"sphere as the extension builds it", "sphere", {}, Expect::kBuilds, nullptr},
      {"plane, tessellated", "plane", {"--tessellate"}, Expect::kBuilds, nullptr},
      {"sphere, tessellated", "sphere", {"--tessellate"}, Expect::kBuilds, nullptr},
      {"the largest height and size",
       "plane",
       {"--height", "999999999", "--size", "999999999"},
       Expect::kBuilds,
       nullptr},
      {"the largest height and solid, tessellated",
       "plane",
       {"--height", "999999999", "--solid", "999999999", "--tessellate"},
       Expect::kBuilds,
       nullptr},
      // The walls' bottom edge, 1 unit long, beside a rim far higher than a float resolves.
      {"a solid thin beside the highest relief",
       "plane",
       {"--height", "999999999", "--size", "999999999", "--solid", "1", "--tessellate"},
       Expect::kEither,
       "--solid"},
      {"the largest cylinder", "cylinder", {"--size", "999999999"}, Expect::kBuilds, nullptr},
      {"the largest sphere",
       "sphere",
       {"--size", "999999999", "--tessellate"},
       Expect::kBuilds,
       nullptr},
      {"a tiny height", "plane", {"--height", "1e-300"}, Expect::kBuilds, nullptr},
      {"a tiny relief", "sphere", {"--relief", "1e-300"}, Expect::kBuilds, nullptr},
      {"a size whose triangles vanish", "plane", {"--size", "1e-30"}, Expect::kRefused, "--size"},
      {"a sphere whose triangles vanish",
       "sphere",
       {"--size", "1e-30", "--tessellate"},
       Expect::kRefused,
       "--size"},
      {"a cylinder whose triangles vanish",
       "cylinder",
       {"--size", "1e-30"},
       Expect::kRefused,
       "--size"},
      {"full relief on a sphere", "sphere", {"--relief", "1"}, Expect::kRefused, "--relief"},
      {"full relief on a cylinder", "cylinder", {"--relief", "1"}, Expect::kRefused, "--relief"},
      {"a small size", "plane", {"--size", "1e-15", "--tessellate"}, Expect::kEither, "--size"},
      {"the thinnest solid", "plane", {"--solid", "1e-44"}, Expect::kEither, "--solid"},
      {"a thin solid, tessellated",
       "plane",
       {"--solid", "1e-30", "--tessellate"},
       Expect::kEither,
       "--solid"},
      {"a thin solid on a small plane",
       "plane",
       {"--solid", "1e-20", "--size", "1e-10"},
       Expect::kEither,
       "--size"},
  };
  // Each row runs against four pictures and two formats, so one added row costs eight runs of the
  // tool.
  for (const Row& row : rows) {
    for (const Picture& p : pictures) {
      for (const char* format : {".stl", ".ply"}) {
        const std::string input =
            "p" + std::to_string(p.width) + "x" + std::to_string(p.rows) + ".bmp";
        SCOPED_TRACE(std::string(row.label) + ", " + input + ", " + format);
        // The name is shared by the runs of one format. The check that a refusal leaves no file
        // therefore depends on each successful run removing its output.
        const fs::path output = dir / (std::string("out") + format);
        std::vector<std::string> args = {
            "build", "--type", row.type, ToolPath(dir / input), "--quiet", "-o", ToolPath(output)};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const CliRun run = RunTellumorph(args, dir);
        if (run.exitCode == 0) {
          EXPECT_NE(row.expect, Expect::kRefused) << run.out;
          MeshFile mesh;
          // A mesh that cannot be read or has no faces ends the whole test, because the loops
          // below would otherwise pass with nothing to check.
          ASSERT_EQ(ReadMeshFile(ReadText(output), format, &mesh), "");
          ASSERT_FALSE(mesh.faces.empty());
          for (const tsxVertex& v : mesh.positions) {
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
                << v.x << " " << v.y << " " << v.z;
          }
          for (size_t f = 0; f < mesh.faces.size(); ++f) {
            const std::vector<uint32_t>& face = mesh.faces[f];
            // Faces may have more than three corners, so each is fanned from its first: a quad
            // gives (0, 1, 2) and (0, 2, 3). Writing the bound as i + 1 < size avoids an unsigned
            // wrap on an empty face.
            for (size_t i = 1; i + 1 < face.size(); ++i) {
              ASSERT_TRUE(HasFloatArea(mesh.positions[face[0]], mesh.positions[face[i]],
                                       mesh.positions[face[i + 1]]))
                  << "face " << f << ", triangle " << i;
            }
          }
          // Without this, the next refused run in the same format would find this file and fail.
          fs::remove(output);
        } else {
          EXPECT_NE(row.expect, Expect::kBuilds) << run.err;
          EXPECT_EQ(run.exitCode, 2) << run.err;
          // This must come before the next line, since building a std::string from a null pointer
          // is undefined.
          ASSERT_NE(row.named, nullptr) << run.err;
          // Searching backwards from position 0 can match only at the start, so this is a prefix
          // test. The trailing space makes the option's name match whole.
          EXPECT_EQ(run.err.rfind(std::string("tellumorph: ") + row.named + " ", 0), 0u) << run.err;
          EXPECT_NE(run.err.find(" in 32-bit floats (take a "), std::string::npos) << run.err;
          // The first newline must be the last character. An empty text would satisfy this too, as
          // npos equals 0 - 1 in size_t, but the prefix test has already failed it.
          EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
          EXPECT_EQ(run.out, "");
          EXPECT_FALSE(fs::exists(output));
        }
      }
    }
  }
}

}  // namespace
