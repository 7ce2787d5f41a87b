// The builders and the stand-in host on several threads at once, as the extension runs them (a
// build of an earlier dialog may still run while a newer dialog's build starts) while another
// thread reads the call log, the scene and a build's progress. Meant for ThreadSanitizer
// (scripts/tsan); without it, it still checks that concurrent builds give exactly what a lone build
// gives.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/mesh_estimate.h"
#include "bitmap/pixel_grid.h"
#include "builders/build_sequence.h"
#include "modeller/tsxapi_probe.h"

namespace {

constexpr int32_t kHostId = 64;

// A bottom-up grid over a buffer of its own, with a pattern that differs per `seed`.
struct OwnedGrid {
  std::vector<uint8_t> bytes;
  PixelGrid grid{};

  OwnedGrid(int32_t width, int32_t rows, uint32_t seed) {
    grid.width = width;
    grid.rows = rows;
    grid.padding = width % 4;
    grid.topDown = int32_t(seed % 2);
    bytes.assign(size_t(RowStride(grid) * rows), 0);
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = uint8_t((i * 2654435761u + seed * 97u) >> 11);
    grid.bits = bytes.data();
    grid.blockBytes = uint32_t(bytes.size());
  }
};

struct Job {
  int32_t type;
  int32_t tessellate;
  std::unique_ptr<OwnedGrid> grid;
  std::vector<tsxVertex> alone;  // the vertices a build gives when nothing else runs
};

std::vector<Job> MakeJobs(int count) {
  std::vector<Job> jobs;
  for (int i = 0; i < count; ++i) {
    Job job;
    job.type = i % 3;
    job.tessellate = (i / 3) % 2;
    job.grid = std::make_unique<OwnedGrid>(40 + 7 * i, 30 + 5 * i, uint32_t(i));
    jobs.push_back(std::move(job));
  }
  return jobs;
}

std::vector<tsxVertex> VerticesOf(tsxPolyhedron* object) {
  const tsxVertex* v = tsxProbeVertices(object);
  return std::vector<tsxVertex>(v, v + tsxProbeVertexCount(object));
}

bool SameBits(const std::vector<tsxVertex>& a, const std::vector<tsxVertex>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(tsxVertex)) == 0;
}

std::string CreateCall(const Job& job) {
  const int32_t w = job.grid->grid.width, h = job.grid->grid.rows;
  switch (job.type) {
    case kPlane:
      return "tsxCreatePlane(" + std::to_string(w - 1) + "," + std::to_string(h - 1) + ")";
    case kCylinder:
      return "tsxCreateCylinder(" + std::to_string(w) + "," + std::to_string(h) + ",1,1,2)";
    default:
      return "tsxCreateSphere(" + std::to_string(w) + "," + std::to_string(h + 1) + ",1)";
  }
}

// The calls of one build, in order, for an object numbered `n` in the log.
std::vector<std::string> ExpectedCalls(const Job& job, const std::string& create, int n) {
  const std::string h = "#" + std::to_string(n);
  std::vector<std::string> calls = {create, "tsxPolyhGetVxArray(" + h + ")"};
  if (job.tessellate) calls.push_back("tsxPolyhTessellate(" + h + ")");
  calls.push_back("tsxPolyhComputeFaceAdjacency(" + h + ")");
  calls.push_back("tsxPolyhMarkTopologyChange(" + h + ")");
  calls.push_back("tsxPolyhMarkGeomChange(" + h + ")");
  if (job.type == kPlane)
    calls.push_back("tsxPolyhSetVxTxmx(" + h + ",[-1,0,0,0,0,-1,0,0,0,0,1,0])");
  calls.push_back("tsxSceneAddObject(" + h + ",0)");
  calls.push_back("tsxForceLeftClick(" + std::to_string(kHostId) + ")");
  return calls;
}

// Reads what another thread may read while builds run: the log, the scene and each finished object.
// Returns the number of passes made; counts objects whose vertices are not finite into *bad.
void ReadWhileBuilding(const std::atomic<bool>& done, int* passes, int* bad) {
  while (!done.load()) {
    const int32_t calls = tsxProbeCallCount();
    char text[256];
    for (int32_t i = 0; i < calls; ++i) tsxProbeCallAt(i, text, sizeof text, nullptr);
    const int32_t scene = tsxProbeSceneCount();
    for (int32_t i = 0; i < scene; ++i) {
      // An object is in the scene only once its build has written it: reading it is safe.
      tsxPolyhedron* object = tsxProbeSceneObject(i);
      const tsxVertex* v = tsxProbeVertices(object);
      const int32_t count = tsxProbeVertexCount(object);
      for (int32_t k = 0; k < count; k += 97) {
        if (!std::isfinite(v[k].x) || !std::isfinite(v[k].y) || !std::isfinite(v[k].z)) ++*bad;
      }
      tsxProbeFaceCount(object);
    }
    ++*passes;
  }
}

class Threads : public testing::Test {
 protected:
  void SetUp() override { tsxProbeReset(); }
  void TearDown() override { tsxProbeReset(); }
};

TEST_F(Threads, ConcurrentBuildsGiveWhatEachGivesAloneWhileTheLogAndSceneAreRead) {
  constexpr int kBuilders = 4;
  constexpr int kPerBuilder = 3;
  std::vector<Job> jobs = MakeJobs(kBuilders * kPerBuilder);
  for (Job& job : jobs) {
    tsxProbeReset();
    const BuildRequest request{&job.grid->grid, job.type, job.tessellate,
                               kHostId,         nullptr,  nullptr};
    RunBuildSequence(request, nullptr);
    ASSERT_EQ(tsxProbeSceneCount(), 1);
    job.alone = VerticesOf(tsxProbeSceneObject(0));
  }
  tsxProbeReset();

  std::atomic<bool> done{false};
  int passes = 0, bad = 0;
  std::thread reader(ReadWhileBuilding, std::cref(done), &passes, &bad);
  std::vector<std::thread> builders;
  for (int b = 0; b < kBuilders; ++b) {
    builders.emplace_back([&jobs, b] {
      for (int k = 0; k < kPerBuilder; ++k) {
        const Job& job = jobs[size_t(b * kPerBuilder + k)];
        const BuildRequest request{&job.grid->grid, job.type, job.tessellate,
                                   kHostId,         nullptr,  nullptr};
        RunBuildSequence(request, nullptr);
      }
    });
  }
  for (std::thread& t : builders) t.join();
  done = true;
  reader.join();
  EXPECT_GT(passes, 0);
  EXPECT_EQ(bad, 0);

  // Every build is in the scene with the vertices it has alone, and its calls, read per thread,
  // come in the build's own order.
  ASSERT_EQ(tsxProbeSceneCount(), kBuilders * kPerBuilder);
  std::map<uint32_t, std::vector<std::string>> byThread;
  const int32_t calls = tsxProbeCallCount();
  for (int32_t i = 0; i < calls; ++i) {
    char text[256];
    uint32_t thread = 0;
    ASSERT_EQ(tsxProbeCallAt(i, text, sizeof text, &thread), 0);
    byThread[thread].push_back(text);
  }
  EXPECT_EQ(byThread.size(), size_t(kBuilders));
  // Every job has a grid of its own size, so its create call names it.
  std::map<std::string, const Job*> byCreate;
  for (const Job& job : jobs) byCreate[CreateCall(job)] = &job;
  ASSERT_EQ(byCreate.size(), jobs.size());
  int matched = 0;
  for (int32_t i = 0; i < tsxProbeSceneCount(); ++i) {
    const std::vector<tsxVertex> built = VerticesOf(tsxProbeSceneObject(i));
    for (const Job& job : jobs) matched += SameBits(built, job.alone) ? 1 : 0;
  }
  EXPECT_EQ(matched, kBuilders * kPerBuilder)
      << "a build's vertices differ from the same build alone";
  for (const auto& [thread, texts] : byThread) {
    SCOPED_TRACE("thread " + std::to_string(thread));
    ASSERT_FALSE(texts.empty());
    // Each thread ran its builds one after another: split its calls at each create.
    size_t at = 0;
    int builds = 0;
    while (at < texts.size()) {
      const std::string& create = texts[at];
      ASSERT_EQ(create.rfind("tsxCreate", 0), 0u) << create;
      const std::string handle = texts[at + 1].substr(texts[at + 1].find('#'));
      const int n = std::stoi(handle.substr(1));
      const auto found = byCreate.find(create);
      ASSERT_NE(found, byCreate.end()) << create;
      const Job* job = found->second;
      const std::vector<std::string> expected = ExpectedCalls(*job, create, n);
      ASSERT_LE(at + expected.size(), texts.size());
      EXPECT_EQ(std::vector<std::string>(texts.begin() + long(at),
                                         texts.begin() + long(at + expected.size())),
                expected);
      at += expected.size();
      ++builds;
    }
    EXPECT_EQ(builds, kPerBuilder);
  }
}

// A progress line (the CLI's) reads where a build stands while the builder writes it; the values it
// sees must always name a real row and column, and the object, once set, is the build's own.
TEST_F(Threads, ProgressReadWhileABuildRunsNamesRealRowsAndColumns) {
  OwnedGrid picture(300, 200, 7);
  struct Row {
    const char* label;
    int32_t type;
  } rows[] = {{"plane", kPlane}, {"cylinder", kCylinder}, {"sphere", kSphere}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    tsxProbeReset();
    BuildProgress progress{};
    std::atomic<bool> done{false}, watching{false};
    int outside = 0, reads = 0;
    tsxPolyhedron* seen = nullptr;
    std::thread watcher([&] {
      while (!done.load()) {
        const int32_t r = progress.row;
        const int32_t c = progress.column;
        if (r < 0 || r >= picture.grid.rows || c < 0 || c >= picture.grid.width) ++outside;
        if (progress.polyhedron != nullptr) seen = progress.polyhedron;
        ++reads;
        watching = true;
      }
    });
    // The build starts once the watcher reads, so a quick build cannot end before it looks at all.
    while (!watching.load()) std::this_thread::yield();
    const BuildRequest request{&picture.grid, row.type, 0, kHostId, nullptr, nullptr};
    RunBuildSequence(request, &progress);
    done = true;
    watcher.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(outside, 0);
    ASSERT_EQ(tsxProbeSceneCount(), 1);
    if (seen != nullptr) {
      EXPECT_EQ(seen, tsxProbeSceneObject(0));
    }
    EXPECT_EQ(progress.polyhedron, tsxProbeSceneObject(0));
  }
}

// Two builds do run at once (one from a closed dialog, one from the next). Even if they shared one
// progress record, each build's own result must not depend on it.
TEST_F(Threads, TwoBuildsSharingOneProgressRecordStillBuildWhatTheyBuildAlone) {
  OwnedGrid first(256, 180, 3);
  OwnedGrid second(200, 240, 4);
  const BuildRequest a{&first.grid, kSphere, 1, kHostId, nullptr, nullptr};
  const BuildRequest b{&second.grid, kCylinder, 0, kHostId, nullptr, nullptr};
  RunBuildSequence(a, nullptr);
  RunBuildSequence(b, nullptr);
  ASSERT_EQ(tsxProbeSceneCount(), 2);
  const std::vector<tsxVertex> aloneA = VerticesOf(tsxProbeSceneObject(0));
  const std::vector<tsxVertex> aloneB = VerticesOf(tsxProbeSceneObject(1));
  tsxProbeReset();

  BuildProgress shared{};
  std::thread one([&] { RunBuildSequence(a, &shared); });
  std::thread two([&] { RunBuildSequence(b, &shared); });
  one.join();
  two.join();
  ASSERT_EQ(tsxProbeSceneCount(), 2);
  int matched = 0;
  for (int32_t i = 0; i < 2; ++i) {
    const std::vector<tsxVertex> built = VerticesOf(tsxProbeSceneObject(i));
    matched += SameBits(built, aloneA) || SameBits(built, aloneB) ? 1 : 0;
  }
  EXPECT_EQ(matched, 2);
}

}  // namespace
