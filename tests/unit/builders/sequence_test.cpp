// The build sequence on the stand-in host: the calls in order from its call log, and what lands in
// its scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builders/build_sequence.h"
#include "builders/displace.h"
#include "modeller/tsxapi_probe.h"
#include "tests/unit/builders/test_grid.h"

namespace {

std::vector<std::string> CallLog() {
  std::vector<std::string> calls;
  const int32_t count = tsxProbeCallCount();
  for (int32_t i = 0; i < count; ++i) {
    char text[256];
    // An entry is kept only if the probe reports 0 for it. One that cannot be read leaves the
    // vector shorter, so the comparison with the expected list fails rather than passing over it.
    if (tsxProbeCallAt(i, text, sizeof text, nullptr) == 0) calls.emplace_back(text);
  }
  return calls;
}

// The defaults are values that a single restore cannot leave: times is still 0, and -1 is no
// possible call count. Counting the calls instead of setting a flag also shows a restore that runs
// twice.
struct RestoreRecord {
  int times = 0;
  int32_t callsBefore = -1;
};

// The context is cast without a check, so a request that names this callback must carry a
// RestoreRecord that outlives the run.
void RecordRestore(void* context) {
  auto* record = static_cast<RestoreRecord*>(context);
  ++record->times;
  record->callsBefore = tsxProbeCallCount();
}

// The reset on both sides keeps a scene, a log or a refusal from reaching the next test, even when
// an assertion has ended this one early.
class SequenceOnStandInHost : public testing::Test {
 protected:
  void SetUp() override { tsxProbeReset(); }
  void TearDown() override { tsxProbeReset(); }
};

// Three rows of four numbers, the last of each row being the shift: x and y change sign, z stays
// and nothing moves. A vertex (1,2,3) lands at (-1,-2,3), a half turn about z. Only the plane rows
// expect this call.
const char* const kTransform = "tsxPolyhSetVxTxmx(#1,[-1,0,0,0,0,-1,0,0,0,0,1,0])";

TEST_F(SequenceOnStandInHost, CallsInOrderForEachTypeWithAndWithoutTessellate) {
  // The expected text pins how picture size becomes mesh size. A plane is created by cells, one
  // fewer than the pixels each way, so 4 by 3 gives (3,2); a cylinder takes width and rows as they
  // are, 5 by 3 giving (5,3,...); a sphere takes one row more, 20 by 10 giving (20,11,1).
  struct Row {
    const char* label;
    int32_t type, tessellate, width, rows;
    std::vector<std::string> expected;
  } rows[] = {
      {"plane",
       kPlane,
       0,
       4,
       3,
       {"tsxCreatePlane(3,2)", "tsxPolyhGetVxArray(#1)", "tsxPolyhComputeFaceAdjacency(#1)",
        "tsxPolyhMarkTopologyChange(#1)", "tsxPolyhMarkGeomChange(#1)", kTransform,
        "tsxSceneAddObject(#1,0)", "tsxForceLeftClick(77)"}},
      {"plane tessellated",
       kPlane,
       1,
       3,
       3,
       {"tsxCreatePlane(2,2)", "tsxPolyhGetVxArray(#1)", "tsxPolyhTessellate(#1)",
        "tsxPolyhComputeFaceAdjacency(#1)", "tsxPolyhMarkTopologyChange(#1)",
        "tsxPolyhMarkGeomChange(#1)", kTransform, "tsxSceneAddObject(#1,0)",
        "tsxForceLeftClick(77)"}},
      {"cylinder",
       kCylinder,
       0,
       5,
       3,
       {"tsxCreateCylinder(5,3,1,1,2)", "tsxPolyhGetVxArray(#1)",
        "tsxPolyhComputeFaceAdjacency(#1)", "tsxPolyhMarkTopologyChange(#1)",
        "tsxPolyhMarkGeomChange(#1)", "tsxSceneAddObject(#1,0)", "tsxForceLeftClick(77)"}},
      {"cylinder tessellated",
       kCylinder,
       1,
       3,
       4,
       {"tsxCreateCylinder(3,4,1,1,2)", "tsxPolyhGetVxArray(#1)", "tsxPolyhTessellate(#1)",
        "tsxPolyhComputeFaceAdjacency(#1)", "tsxPolyhMarkTopologyChange(#1)",
        "tsxPolyhMarkGeomChange(#1)", "tsxSceneAddObject(#1,0)", "tsxForceLeftClick(77)"}},
      {"sphere",
       kSphere,
       0,
       20,
       10,
       {"tsxCreateSphere(20,11,1)", "tsxPolyhGetVxArray(#1)", "tsxPolyhComputeFaceAdjacency(#1)",
        "tsxPolyhMarkTopologyChange(#1)", "tsxPolyhMarkGeomChange(#1)", "tsxSceneAddObject(#1,0)",
        "tsxForceLeftClick(77)"}},
      {"sphere tessellated",
       kSphere,
       1,
       3,
       3,
       {"tsxCreateSphere(3,4,1)", "tsxPolyhGetVxArray(#1)", "tsxPolyhTessellate(#1)",
        "tsxPolyhComputeFaceAdjacency(#1)", "tsxPolyhMarkTopologyChange(#1)",
        "tsxPolyhMarkGeomChange(#1)", "tsxSceneAddObject(#1,0)", "tsxForceLeftClick(77)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row needs an empty log and scene of its own: its list starts with the create call, and
    // its object is expected to be #1.
    tsxProbeReset();
    TestGrid t(row.width, row.rows, false,
               [](int32_t c, int32_t r) { return OfBrightness(c * 50 + r); });
    RestoreRecord restore;
    // The 77 is only there to be recognised: it must come back unchanged as the argument of
    // tsxForceLeftClick.
    BuildRequest request{&t.grid, row.type, row.tessellate, 77, RecordRestore, &restore};
    RunBuildSequence(request, nullptr);
    EXPECT_EQ(CallLog(), row.expected);
    // The restore comes after the scene add and before the forced click.
    EXPECT_EQ(restore.times, 1);
    // The restore must have seen every call but the last. The plain plane logs 8 calls, so
    // callsBefore has to be 7.
    EXPECT_EQ(restore.callsBefore, int32_t(row.expected.size()) - 1);
    EXPECT_EQ(tsxProbeSceneCount(), 1);
  }
}

// The vertices the stand-in keeps are the displaced ones, as many as each type's layout has.
TEST_F(SequenceOnStandInHost, SceneHoldsTheDisplacedVertices) {
  // The vertex counts come from the layout functions of the builders, so this checks that the host
  // object and the displacement agree on the size of the array.
  struct Row {
    const char* label;
    int32_t type;
    uint64_t vertices;
  } rows[] = {
      {"plane", kPlane, PlaneVertexCount(6, 5)},
      {"cylinder", kCylinder, CylinderVertexCount(6, 5)},
      {"sphere", kSphere, SphereVertexCount(6, 5)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    tsxProbeReset();
    // White has the top brightness, 3 * 255 = 765, which gives a plane height of 1 and a radius of
    // 1. The expected values below are then the same for every pixel.
    TestGrid t(6, 5, true, [](int32_t, int32_t) { return Bgr{255, 255, 255}; });
    BuildRequest request{&t.grid, row.type, 0, 1, nullptr, nullptr};
    BuildProgress progress{};
    RunBuildSequence(request, &progress);
    ASSERT_EQ(tsxProbeSceneCount(), 1);
    tsxPolyhedron* p = tsxProbeSceneObject(0);
    // The progress must name the very object that went into the scene, not a copy of it.
    EXPECT_EQ(p, progress.polyhedron);
    EXPECT_EQ(progress.created, 1);
    // This has to stop the test on a mismatch, since the loop below reads row.vertices entries
    // from the array.
    ASSERT_EQ(uint64_t(tsxProbeVertexCount(p)), row.vertices);
    const tsxVertex* v = tsxProbeVertices(p);
    ASSERT_NE(v, nullptr);
    // The sphere's layout has two vertices ahead of those made from pixels, so the radius check
    // starts at index 2. The other types start with a pixel at 0.
    const int64_t first = row.type == kSphere ? 2 : 0;
    for (int64_t k = first; k < int64_t(row.vertices); ++k) {
      SCOPED_TRACE(k);
      if (row.type == kPlane) {
        // 0x3F800000 is exactly 1.0f. Heights involve no trigonometry, so no tolerance is allowed
        // here.
        EXPECT_EQ(Bits(v[k].z), 0x3F800000u);
      } else if (row.type == kCylinder) {
        // The squared distance from the z axis, worked out in double so that the check adds hardly
        // any rounding to that of the stored floats. The sphere below adds z, which makes it the
        // distance from the origin.
        EXPECT_NEAR(double(v[k].x) * v[k].x + double(v[k].y) * v[k].y, 1.0, 1e-6);
      } else {
        EXPECT_NEAR(double(v[k].x) * v[k].x + double(v[k].y) * v[k].y + double(v[k].z) * v[k].z,
                    1.0, 1e-6);
      }
    }
    float transform[12];
    // The probe answers 1 when a transform was set on the object and 0 when none was, so this also
    // shows that cylinders and spheres get none.
    EXPECT_EQ(tsxProbeTransform(p, transform), row.type == kPlane ? 1 : 0);
    if (row.type == kPlane) {
      const float expected[12] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0};
      // Comparing bits tells 0 from -0, which == would not.
      for (int i = 0; i < 12; ++i) EXPECT_EQ(Bits(transform[i]), Bits(expected[i])) << i;
    }
  }
}

// Two builds in a row make two objects; neither touches the other.
TEST_F(SequenceOnStandInHost, EachBuildAddsItsOwnObject) {
  // The two ends of the brightness range, so that a build writing into the other's vertices would
  // change a height from 1 to 0 or back.
  TestGrid white(3, 3, false, [](int32_t, int32_t) { return Bgr{255, 255, 255}; });
  TestGrid black(3, 3, false, [](int32_t, int32_t) { return Bgr{0, 0, 0}; });
  BuildRequest first{&white.grid, kPlane, 0, 2, nullptr, nullptr};
  BuildRequest second{&black.grid, kPlane, 0, 2, nullptr, nullptr};
  RunBuildSequence(first, nullptr);
  RunBuildSequence(second, nullptr);
  ASSERT_EQ(tsxProbeSceneCount(), 2);
  EXPECT_NE(tsxProbeSceneObject(0), tsxProbeSceneObject(1));
  // Index 4 is the centre of a 3 by 3 plane: column 1, row 1, at 1 * 3 + 1.
  EXPECT_EQ(Bits(tsxProbeVertices(tsxProbeSceneObject(0))[4].z), 0x3F800000u);
  EXPECT_EQ(Bits(tsxProbeVertices(tsxProbeSceneObject(1))[4].z), 0u);
  const std::vector<std::string> calls = CallLog();
  // A plane without tessellation makes 8 calls. The second build therefore starts at index 8 with
  // its create, and its scene add is at 8 + 6 = 14, now for object #2.
  ASSERT_EQ(calls.size(), 16u);
  EXPECT_EQ(calls[8], "tsxCreatePlane(2,2)");
  EXPECT_EQ(calls[14], "tsxSceneAddObject(#2,0)");
}

// A grid that cannot be sampled whole: no create, just the restore and the click.
TEST_F(SequenceOnStandInHost, UnsampleableGridGivesRestoreAndClickOnly) {
  TestGrid t(4, 4, false, [](int32_t, int32_t) { return Bgr{1, 1, 1}; });
  // One byte less than the rows take up, the smallest shortfall there can be.
  t.grid.blockBytes -= 1;
  RestoreRecord restore;
  BuildRequest request{&t.grid, kSphere, 1, 9, RecordRestore, &restore};
  RunBuildSequence(request, nullptr);
  const std::vector<std::string> expected = {"tsxForceLeftClick(9)"};
  EXPECT_EQ(CallLog(), expected);
  EXPECT_EQ(restore.times, 1);
  // No host call precedes the restore, so the forced click is the first and only one.
  EXPECT_EQ(restore.callsBefore, 0);
  EXPECT_EQ(tsxProbeSceneCount(), 0);
}

// A host out of memory: no polyhedron, or one without a vertex array. The progress says nothing was
// created, which the dialog reports; the restore and the click still come, nothing is added.
TEST_F(SequenceOnStandInHost, RefusedCreateOrVertexArrayIsReportedAsNothingCreated) {
  // A refused call is still logged, so each list ends with the call that failed and then the
  // click. Where only the vertex array is refused, the object exists and has its number #1, but
  // must not reach the scene.
  struct Row {
    const char* label;
    int32_t refusal;
    int32_t type;
    std::vector<std::string> expected;
  } rows[] = {
      {"plane refused", tsxRefuseCreate, kPlane, {"tsxCreatePlane(3,2)", "tsxForceLeftClick(6)"}},
      {"cylinder refused",
       tsxRefuseCreate,
       kCylinder,
       {"tsxCreateCylinder(4,3,1,1,2)", "tsxForceLeftClick(6)"}},
      {"sphere refused",
       tsxRefuseCreate,
       kSphere,
       {"tsxCreateSphere(4,4,1)", "tsxForceLeftClick(6)"}},
      {"plane without vertices",
       tsxRefuseVertexArray,
       kPlane,
       {"tsxCreatePlane(3,2)", "tsxPolyhGetVxArray(#1)", "tsxForceLeftClick(6)"}},
      {"sphere without vertices",
       tsxRefuseVertexArray,
       kSphere,
       {"tsxCreateSphere(4,4,1)", "tsxPolyhGetVxArray(#1)", "tsxForceLeftClick(6)"}},
  };
  TestGrid t(4, 3, false, [](int32_t, int32_t) { return Bgr{9, 9, 9}; });
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    tsxProbeReset();
    tsxProbeRefuse(row.refusal);
    RestoreRecord restore;
    // Tessellation is asked for in every row, so its absence from the lists shows that the failure
    // skips that step too.
    BuildRequest request{&t.grid, row.type, 1, 6, RecordRestore, &restore};
    BuildProgress progress{};
    progress.created = 7;  // whatever was there before
    RunBuildSequence(request, &progress);
    // The 7 put in beforehand is neither of the field's usual values, so a 0 here proves that the
    // sequence wrote the field itself.
    EXPECT_EQ(progress.created, 0);
    EXPECT_EQ(CallLog(), row.expected);
    EXPECT_EQ(restore.times, 1);
    EXPECT_EQ(restore.callsBefore, int32_t(row.expected.size()) - 1);
    EXPECT_EQ(tsxProbeSceneCount(), 0);
  }
}

// Each step's end is marked once, right after its last host call (the displacement makes none), so
// a caller timing the marks times the steps; the tessellation only when asked for, nothing when the
// host gives no vertex array.
struct StepMark {
  // Both members are needed to place a mark: the step says which one ended, the call says how far
  // the host log had got.
  BuildStep step;
  std::string lastCall;
};

void RecordStep(void* context, BuildStep step) {
  // The log is read again at every mark, while the build is under way. An empty log gives an empty
  // string, since back() on an empty vector is undefined.
  const std::vector<std::string> calls = CallLog();
  static_cast<std::vector<StepMark>*>(context)->push_back(
      {step, calls.empty() ? std::string() : calls.back()});
}

TEST_F(SequenceOnStandInHost, MarksEachStepRightAfterItsHostCalls) {
  // Create and displace expect the same last call, because the displacement adds nothing to the
  // log; only the step tells the two marks apart.
  const StepMark create = {BuildStep::kCreate, "tsxPolyhGetVxArray(#1)"},
                 displace = {BuildStep::kDisplace, "tsxPolyhGetVxArray(#1)"},
                 tessellate = {BuildStep::kTessellate, "tsxPolyhTessellate(#1)"},
                 adjacency = {BuildStep::kAdjacency, "tsxPolyhComputeFaceAdjacency(#1)"};
  struct Row {
    const char* label;
    int32_t type, tessellate, refusal;
    std::vector<StepMark> expected;
  } rows[] = {
      {"plane", kPlane, 0, 0, {create, displace, adjacency}},
      {"plane tessellated", kPlane, 1, 0, {create, displace, tessellate, adjacency}},
      {"cylinder", kCylinder, 0, 0, {create, displace, adjacency}},
      {"cylinder tessellated", kCylinder, 1, 0, {create, displace, tessellate, adjacency}},
      {"sphere", kSphere, 0, 0, {create, displace, adjacency}},
      {"sphere tessellated", kSphere, 1, 0, {create, displace, tessellate, adjacency}},
      {"create refused", kSphere, 1, tsxRefuseCreate, {}},
      {"no vertex array", kPlane, 1, tsxRefuseVertexArray, {}},
  };
  TestGrid t(5, 4, false, [](int32_t x, int32_t y) {
    return Bgr{uint8_t(x * 40), uint8_t(y * 50), 7};
  });
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    tsxProbeReset();
    // Zero in the table stands for a host that refuses nothing.
    if (row.refusal != 0) tsxProbeRefuse(row.refusal);
    std::vector<StepMark> marks;
    BuildRequest request{&t.grid, row.type, row.tessellate, 3, nullptr, nullptr};
    BuildProgress progress{};
    // The marks are reported through the progress, not the request, so a caller that passes no
    // progress gets none.
    progress.stepDone = RecordStep;
    progress.stepContext = &marks;
    RunBuildSequence(request, &progress);
    // The loop indexes both lists by the same i, so unequal lengths must end the test here.
    ASSERT_EQ(marks.size(), row.expected.size());
    for (size_t i = 0; i < marks.size(); ++i) {
      SCOPED_TRACE(i);
      // As ints, the steps show up as plain numbers in a failure message.
      EXPECT_EQ(int(marks[i].step), int(row.expected[i].step));
      EXPECT_EQ(marks[i].lastCall, row.expected[i].lastCall);
    }
  }
}

}  // namespace
