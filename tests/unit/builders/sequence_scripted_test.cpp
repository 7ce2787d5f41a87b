// The build sequence over a scripted host of the test's own, which can refuse a create or withhold
// the vertex array: what the stand-in host never does for a valid grid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builders/build_sequence.h"
#include "builders/displace.h"
#include "tests/unit/builders/test_grid.h"

namespace {

// Defines the host's C functions itself, so that RunBuildSequence can be driven through failures
// and its calls compared in order. Each function appends a line to the current host's log, and the
// restore callback writes to the same log, which fixes its place among the host calls. Two flags
// make a create or the vertex array request return null. The fixture must set the global host
// pointer before the sequence runs, since the functions use it unchecked.
struct ScriptedHost {
  std::vector<std::string> calls;
  bool refuseCreate = false;
  bool withholdVertices = false;
  std::vector<float> vertices;
  int polyhedronTag = 0;  // its address is the handle handed out
  // An opaque token: the functions here compare it or log it but never read through it as a
  // polyhedron.
  tsxPolyhedron* Handle() { return reinterpret_cast<tsxPolyhedron*>(&polyhedronTag); }
};
// The C functions take no context argument, so they find the running test's host through this
// pointer.
ScriptedHost* gHost = nullptr;

// Turns a handle into stable text, since addresses vary from run to run. A handle other than the
// one given out logs as "?" and so fails the comparison.
std::string Ref(tsxPolyhedron* p) {
  if (p == nullptr) return "null";
  return p == gHost->Handle() ? "P" : "?";
}

tsxPolyhedron* Created(const std::string& call, size_t vertexCount) {
  // Logged before the refusal, so a refused create still shows up as an attempt.
  gHost->calls.push_back(call);
  if (gHost->refuseCreate) return nullptr;
  // Three floats per vertex, all 0.5, a known value against which a later write can be detected.
  // Assigning may move the storage, so an array pointer from before this create must not be used
  // after it.
  gHost->vertices.assign(3 * vertexCount, 0.5f);
  return gHost->Handle();
}

}  // namespace

extern "C" {
// Logged like the others, so an unexpected call would break the exact lists that most tests here
// compare.
tsxWindow TSXAPI tsxGetMainViewHwnd(void) {
  gHost->calls.push_back("tsxGetMainViewHwnd");
  return nullptr;
}
void TSXAPI tsxForceLeftClick(int32_t id) {
  gHost->calls.push_back("tsxForceLeftClick " + std::to_string(id));
}
tsxPolyhedron* TSXAPI tsxCreatePlane(int32_t a, int32_t b) {
  // The count function takes vertices per side, one more than the numbers passed to the create: 3
  // and 2 stand for 4 by 3 vertices.
  return Created("tsxCreatePlane", size_t(PlaneVertexCount(a + 1, b + 1)));
}
tsxPolyhedron* TSXAPI tsxCreateCylinder(int32_t w, int32_t h, float, float, float) {
  return Created("tsxCreateCylinder", size_t(CylinderVertexCount(w, h)));
}
tsxPolyhedron* TSXAPI tsxCreateSphere(int32_t w, int32_t bands, float) {
  // A sphere of n bands is counted with n - 1 rows, so 5 bands give the size for 4 rows.
  return Created("tsxCreateSphere", size_t(SphereVertexCount(w, bands - 1)));
}
tsxVertex* TSXAPI tsxPolyhGetVxArray(tsxPolyhedron* p) {
  gHost->calls.push_back("tsxPolyhGetVxArray " + Ref(p));
  if (gHost->withholdVertices) return nullptr;
  return reinterpret_cast<tsxVertex*>(gHost->vertices.data());
}
void TSXAPI tsxPolyhTessellate(tsxPolyhedron* p) {
  gHost->calls.push_back("tsxPolyhTessellate " + Ref(p));
}
void TSXAPI tsxPolyhComputeFaceAdjacency(tsxPolyhedron* p) {
  gHost->calls.push_back("tsxPolyhComputeFaceAdjacency " + Ref(p));
}
void TSXAPI tsxPolyhMarkTopologyChange(tsxPolyhedron* p) {
  gHost->calls.push_back("tsxPolyhMarkTopologyChange " + Ref(p));
}
void TSXAPI tsxPolyhMarkGeomChange(tsxPolyhedron* p) {
  gHost->calls.push_back("tsxPolyhMarkGeomChange " + Ref(p));
}
void TSXAPI tsxPolyhSetVxTxmx(tsxPolyhedron* p, float*) {
  gHost->calls.push_back("tsxPolyhSetVxTxmx " + Ref(p));
}
void TSXAPI tsxSceneAddObject(tsxPolyhedron* p, int32_t flags) {
  gHost->calls.push_back("tsxSceneAddObject " + Ref(p) + " " + std::to_string(flags));
}
}

namespace {

void Restore(void* context) { static_cast<ScriptedHost*>(context)->calls.push_back("restore"); }

// Each test gets a fresh host, but the loops inside a test share it, which is why they clear the
// log on every pass. The global pointer is reset before the host is destroyed.
class SequenceOverScriptedHost : public testing::Test {
 protected:
  void SetUp() override { gHost = &host; }
  void TearDown() override { gHost = nullptr; }
  ScriptedHost host;
};

// Indexed by the request's type, so the order must match the values of kPlane, kCylinder and
// kSphere.
const char* const kCreates[] = {"tsxCreatePlane", "tsxCreateCylinder", "tsxCreateSphere"};

TEST_F(SequenceOverScriptedHost, RefusedCreateGivesRestoreAndClickOnly) {
  for (int32_t type : {kPlane, kCylinder, kSphere}) {
    for (int32_t tessellate : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " tessellate " << tessellate);
      host.calls.clear();
      host.refuseCreate = true;
      TestGrid t(4, 3, false, [](int32_t, int32_t) { return Bgr{1, 2, 3}; });
      BuildRequest request{&t.grid, type, tessellate, 41, Restore, &host};
      // Starts with a non-null handle, so the null expected below can only come from the sequence
      // overwriting it.
      BuildProgress progress{host.Handle(), -1, -1};
      RunBuildSequence(request, &progress);
      const std::vector<std::string> expected = {kCreates[type], "restore", "tsxForceLeftClick 41"};
      EXPECT_EQ(host.calls, expected);
      EXPECT_EQ(progress.polyhedron, nullptr);
    }
  }
}

TEST_F(SequenceOverScriptedHost, MissingVertexArrayIsNotWrittenNorHandedOn) {
  for (int32_t type : {kPlane, kCylinder, kSphere}) {
    SCOPED_TRACE(type);
    host.calls.clear();
    host.withholdVertices = true;
    TestGrid t(3, 3, false, [](int32_t, int32_t) { return Bgr{255, 255, 255}; });
    // Tessellation is requested, yet the expected list has no tessellate, mark or add call:
    // without the array the sequence goes straight to the restore and the click.
    BuildRequest request{&t.grid, type, 1, 5, Restore, &host};
    RunBuildSequence(request, nullptr);
    const std::vector<std::string> expected = {kCreates[type], "tsxPolyhGetVxArray P", "restore",
                                               "tsxForceLeftClick 5"};
    EXPECT_EQ(host.calls, expected);
    for (float f : host.vertices) EXPECT_EQ(Bits(f), Bits(0.5f));
  }
}

// A grid the reader would never hand over (too small, or a block that does not hold its rows)
// creates nothing and reads nothing; the dialog still gets its restore and the host its click.
TEST_F(SequenceOverScriptedHost, UnsampleableGridCreatesNothing) {
  struct Row {
    const char* label;
    int32_t width, rows;
    int32_t blockShortBy;
    bool nullGrid;
  } rows[] = {
      {"2 by 3", 2, 3, 0, false},
      {"3 by 2", 3, 2, 0, false},
      {"block one byte short", 4, 4, 1, false},
      {"no grid", 3, 3, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    host.calls.clear();
    TestGrid t(row.width, row.rows, false, [](int32_t, int32_t) { return Bgr{9, 9, 9}; });
    // Only the claimed size shrinks, so the 4 by 4 grid is otherwise well formed and must be
    // refused for that one byte.
    t.grid.blockBytes -= uint32_t(row.blockShortBy);
    BuildRequest request{row.nullGrid ? nullptr : &t.grid, kCylinder, 0, 3, Restore, &host};
    RunBuildSequence(request, nullptr);
    const std::vector<std::string> expected = {"restore", "tsxForceLeftClick 3"};
    EXPECT_EQ(host.calls, expected);
  }
}

TEST_F(SequenceOverScriptedHost, UnknownTypeCreatesNothing) {
  TestGrid t(3, 3, false, [](int32_t, int32_t) { return Bgr{9, 9, 9}; });
  // Type 3 is one past the last entry of kCreates. The restore callback is null as well, so the
  // click is the only call left.
  BuildRequest request{&t.grid, 3, 0, 8, nullptr, nullptr};
  RunBuildSequence(request, nullptr);
  const std::vector<std::string> expected = {"tsxForceLeftClick 8"};
  EXPECT_EQ(host.calls, expected);
}

TEST_F(SequenceOverScriptedHost, ProgressKeepsTheHandleAndEndsAtTheLastPixel) {
  TestGrid t(6, 4, false, [](int32_t, int32_t) { return Bgr{9, 9, 9}; });
  BuildRequest request{&t.grid, kSphere, 0, 1, nullptr, nullptr};
  // Row and column start at -1, outside the grid, so the final 3 and 5, the last indices of 4 rows
  // and 6 columns, must have been written during the run.
  BuildProgress progress{nullptr, -1, -1};
  RunBuildSequence(request, &progress);
  EXPECT_EQ(progress.polyhedron, host.Handle());
  EXPECT_EQ(progress.row, 3);
  EXPECT_EQ(progress.column, 5);
}

}  // namespace
