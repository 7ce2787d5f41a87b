// The writers' pieces natively: chunks made on several threads come out in order, a failure stops
// the file, the vertex normals a range at a time have the bits of the whole array's, and larger
// faces weigh more in them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "meshio/chunk_writer.h"
#include "meshio/normals.h"
#include "modeller/mesh_export.h"
#include "modeller/polyhedron.h"
#include "parallel/thread_pool.h"

namespace {

using meshio::ChunkBytes;
using meshio::NormalRanges;
using modeller::Polyhedron;

// What chunk i holds: its number and a length that varies from chunk to chunk (some empty).
std::string ChunkText(uint64_t i) {
  return std::string((i * 7919) % 23 * 97, char('a' + i % 26)) + std::to_string(i) + "|";
}

std::string ReadBack(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

TEST(ExportChunks, ComeOutInOrderWhateverOrderTheyAreMadeIn) {
  struct Row {
    const char* label;
    uint64_t count;
  };
  const Row rows[] = {{"none", 0}, {"one", 1}, {"fewer than the threads", 3}, {"many", 500}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const bool ok = meshio::WriteChunks(
        file, row.count, [](uint64_t chunk, unsigned worker, ChunkBytes& bytes) {
          EXPECT_LT(worker, parallel::WorkerCount());
          // Early chunks take longest, so later ones are made first.
          if (chunk < 8) std::this_thread::sleep_for(std::chrono::milliseconds(8 - chunk));
          const std::string text = ChunkText(chunk);
          bytes.resize(text.size());
          std::memcpy(bytes.data(), text.data(), text.size());
          return true;
        });
    EXPECT_TRUE(ok);
    std::string expected;
    for (uint64_t i = 0; i < row.count; ++i) expected += ChunkText(i);
    EXPECT_EQ(ReadBack(file), expected);
    std::fclose(file);
  }
}

TEST(ExportChunks, AChunkThatCannotBeMadeStopsTheFileBeforeIt) {
  struct Row {
    const char* label;
    bool throws;
  };
  for (const Row& row : {Row{"returns false", false}, Row{"throws", true}}) {
    SCOPED_TRACE(row.label);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const uint64_t bad = 37;
    const bool ok =
        meshio::WriteChunks(file, 400, [&](uint64_t chunk, unsigned, ChunkBytes& bytes) {
          if (chunk == bad) {
            if (row.throws) throw std::bad_alloc();
            return false;
          }
          const std::string text = ChunkText(chunk);
          bytes.assign(text.begin(), text.end());
          return true;
        });
    EXPECT_FALSE(ok);
    // Some of the chunks before it, in order, and nothing from it on (the file is given up).
    std::string before;
    for (uint64_t i = 0; i < bad; ++i) before += ChunkText(i);
    const std::string written = ReadBack(file);
    EXPECT_LE(written.size(), before.size());
    EXPECT_TRUE(before.compare(0, written.size(), written) == 0)
        << "not a start of the chunks before";
    std::fclose(file);
  }
}

TEST(ExportChunks, AFailedWriteIsReported) {
  const std::string path = ::testing::TempDir() + "chunks-read-only.bin";
  std::FILE* create = std::fopen(path.c_str(), "wb");
  ASSERT_NE(create, nullptr);
  std::fclose(create);
  std::FILE* file = std::fopen(path.c_str(), "rb");  // writes to it fail
  ASSERT_NE(file, nullptr);
  const bool ok = meshio::WriteChunks(file, 50, [](uint64_t chunk, unsigned, ChunkBytes& bytes) {
    const std::string text = ChunkText(chunk) + std::string(10000, 'x');
    bytes.assign(text.begin(), text.end());
    return true;
  });
  EXPECT_FALSE(ok);
  std::fclose(file);
  std::remove(path.c_str());
}

// Bits of every normal, a range at a time, against the whole array's.
void ExpectSameNormals(const Polyhedron& polyhedron) {
  const meshio::MeshView p = modeller::ViewOf(polyhedron);
  const auto whole = meshio::VertexNormals(p, meshio::WrittenVertices(p));
  const NormalRanges ranges(p);
  ASSERT_EQ(ranges.Count(), (uint64_t(p.VertexCount()) + NormalRanges::kRangeVertices - 1) /
                                NormalRanges::kRangeVertices);
  std::vector<meshio::NormalSum> scratch;
  std::vector<meshio::Vertex> normals;
  uint64_t checked = 0;
  for (uint64_t r = 0; r < ranges.Count(); ++r) {
    ranges.Normals(r, scratch, normals);
    for (size_t i = 0; i < normals.size(); ++i, ++checked) {
      ASSERT_EQ(std::memcmp(&normals[i], &whole[checked], sizeof(meshio::Vertex)), 0)
          << "vertex " << checked;
    }
  }
  EXPECT_EQ(checked, p.VertexCount());
}

// A bumpy height on every vertex, so that no two normals are alike.
void Bump(Polyhedron& p) {
  for (uint32_t i = 0; i < p.vertexCount; ++i) {
    tsxVertex& v = p.vertices[i];
    const float s = 1.0f + 0.05f * std::sin(float(i) * 0.37f);
    v = {v.x * s, v.y * s, v.z + 0.1f * std::cos(float(i) * 0.11f)};
  }
}

// A torus of quads listed in a scattered order, touching every range from every block.
Polyhedron ScatteredTorus(uint32_t around, uint32_t across) {
  const uint32_t quads = around * across;
  Polyhedron p;
  p.vertexCount = quads;
  p.vertices.reset(new tsxVertex[quads]);
  for (uint32_t i = 0; i < around; ++i) {
    for (uint32_t j = 0; j < across; ++j) {
      const double u = 2 * M_PI * i / around, t = 2 * M_PI * j / across;
      p.vertices[i * across + j] = {float((3 + std::cos(t)) * std::cos(u)),
                                    float((3 + std::cos(t)) * std::sin(u)), float(std::sin(t))};
    }
  }
  p.faceOffsets.push_back(0);
  auto v = [&](uint32_t i, uint32_t j) { return (i % around) * across + j % across; };
  for (uint32_t n = 0; n < quads; ++n) {
    const uint32_t q = uint32_t(uint64_t{n} * 7919 % quads), i = q / across, j = q % across;
    for (uint32_t corner : {v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j + 1)})
      p.faceIndices.push_back(corner);
    p.faceOffsets.push_back(uint32_t(p.faceIndices.size()));
  }
  return p;
}

TEST(ExportNormals, ARangeAtATimeGivesTheBitsOfTheWholeArray) {
  struct Row {
    const char* label;
    std::unique_ptr<Polyhedron> p;
    bool tessellate, turned;
  };
  std::vector<Row> rows;
  rows.push_back({"small sphere, one range", modeller::MakeSphere(12, 7, 1.0f), false, false});
  rows.push_back({"plane over three ranges, turned", modeller::MakePlane(299, 199), false, true});
  rows.push_back({"tessellated plane", modeller::MakePlane(259, 139), true, false});
  rows.push_back({"cylinder with its wide caps", modeller::MakeCylinder(400, 120, 1.0f, 1.0f, 2.0f),
                  false, false});
  rows.push_back({"sphere", modeller::MakeSphere(300, 160, 1.0f), false, false});
  rows.push_back(
      {"scattered torus", std::make_unique<Polyhedron>(ScatteredTorus(300, 180)), false, false});
  for (Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_NE(row.p, nullptr);
    Bump(*row.p);
    if (row.turned) {
      row.p->hasTransform = true;
      row.p->transform = {-1, 0, 0, 0.25f, 0, -1, 0, 0, 0, 0, 1, 0};
    }
    if (row.tessellate) {
      ASSERT_TRUE(modeller::Tessellate(*row.p));
    }
    ExpectSameNormals(*row.p);
  }
}

// Faces with no area, repeated corners and vertices that no face touches, across a range's edge.
TEST(ExportNormals, ARangeAtATimeKeepsTheOddCases) {
  Polyhedron p;
  const uint32_t edge = NormalRanges::kRangeVertices;
  p.vertexCount = edge + 8;
  p.vertices.reset(new tsxVertex[p.vertexCount]());
  for (uint32_t i = 0; i < p.vertexCount; ++i)
    p.vertices[i] = {float(i % 5), float(i % 3) * 0.5f, float(i % 7)};
  p.vertices[edge + 1] = p.vertices[edge - 1];  // a face through both has no area
  const std::vector<std::vector<uint32_t>> faces = {
      {edge - 2, edge - 1, edge, edge + 1},  // across the edge of the first range
      {edge - 1, edge + 1, edge - 1},        // no area
      {edge, edge, edge + 2, edge + 3},      // a repeated corner counts twice
      {edge + 3, edge + 2},                  // two corners: no area
      {0, edge + 4, 1},                      // from the first range's start to the second range
  };
  p.faceOffsets.push_back(0);
  for (const auto& face : faces) {
    p.faceIndices.insert(p.faceIndices.end(), face.begin(), face.end());
    p.faceOffsets.push_back(uint32_t(p.faceIndices.size()));
  }
  ExpectSameNormals(p);
}

TEST(ExportNormals, LargerFacesWeighMore) {
  // Vertex 0 at the origin is shared by a square of side `a` in the floor (facing +z) and a
  // triangle of legs `b` in the wall x = 0 (wound to face -x): the normal leans to the larger one.
  struct Row {
    const char* label;
    float a, b;
    double expectedX, expectedZ;  // the unit direction of (area of the wall, area of the floor)
  } rows[] = {
      {"equal areas", 1.0f, std::sqrt(2.0f), -1 / std::sqrt(2.0), 1 / std::sqrt(2.0)},
      {"floor four times the wall", 2.0f, std::sqrt(2.0f), -1 / std::sqrt(17.0),
       4 / std::sqrt(17.0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const float a = row.a, b = row.b;
    // A plain view over arrays of its own: the writers need no host.
    const std::vector<meshio::Vertex> vertices = {{0, 0, 0},  {a, 0, 0}, {a, a, 0}, {0, a, 0},
                                                  {0, -b, 0}, {0, 0, b}, {5, 5, 5}};
    const std::vector<uint32_t> indices = {0, 1, 2, 3, 0, 4, 5};
    const std::vector<uint32_t> offsets = {0, 4, 7};
    meshio::MeshView p;
    p.vertices = vertices;
    p.faceIndices = indices;
    p.faceOffsets = offsets;
    const auto positions = meshio::WrittenVertices(p);
    const auto normals = meshio::VertexNormals(p, positions);
    EXPECT_NEAR(normals[0].x, row.expectedX, 1e-6);
    EXPECT_NEAR(normals[0].y, 0.0, 1e-6);
    EXPECT_NEAR(normals[0].z, row.expectedZ, 1e-6);
    EXPECT_EQ(normals[2].z, 1.0f) << "only the floor";
    EXPECT_EQ(normals[5].x, -1.0f) << "only the wall, wound to face -x";
    EXPECT_EQ(normals[6].z, 1.0f) << "a vertex of no face gets +z";
  }
}

}  // namespace
