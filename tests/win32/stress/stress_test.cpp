// The real tellumorph.dll under a host that activates and deactivates it whenever it likes, and a
// user who clicks faster than builds finish: nothing may crash, hang, leak a thread or a handle, or
// lose the settings.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/mesh_estimate.h"
#include "modeller/tsxapi_probe.h"
#include "tests/support/bmp_builder.h"
#include "tests/win32/stress/stress_host.h"

using namespace testhost;
using namespace stresshost;

namespace {

// Two sizes, so that the objects show which picture each build read; a build that must still run
// while the host or the user acts is held at the host (kHeldCall), so the sizes need not be slow.
constexpr int kBigSide = 160;
constexpr int kOtherWidth = 150, kOtherHeight = 160;
constexpr int kCycles = 200;
// Two rounds of the ten kinds of cycle before the baseline: one with its builds held, one racing.
constexpr int kWarmUpCycles = 20;
// Before the build reads a pixel: a load in another dialog may then give up the block it reads.
constexpr char kHeldCall[] = "tsxPolyhGetVxArray";

uint32_t OtherPattern(int x, int y) { return uint32_t(x ^ y) * 0x010203u & 0xFFFFFFu; }

struct Picture {
  const char* name;
  int width, height;
};
const Picture kBig = {"big.bmp", kBigSide, kBigSide};
const Picture kOther = {"other.bmp", kOtherWidth, kOtherHeight};

constexpr char kEight[] = "eight.bmp";  // an 8-bit file: its load fails with a message box

std::string PathOf(const char* name) { return WorkDirectory() + "\\" + name; }

// Answers the restore's message box from a thread of its own, while the host's thread is blocked
// in a deactivation that waits for the dialog being created.
struct BoxAnswerer {
  std::string text;
  static DWORD WINAPI Run(LPVOID self) {
    static_cast<BoxAnswerer*>(self)->text = AnswerMessageBox(nullptr);
    return 0;
  }
};

void WriteFilesOnce() {
  static bool written = false;
  if (written) return;
  WriteBytes(PathOf(kBig.name), MakeBmp(kBig.width, kBig.height, PatternPixel));
  WriteBytes(PathOf(kOther.name), MakeBmp(kOther.width, kOther.height, OtherPattern));
  std::vector<uint8_t> eight = MakeBmp(4, 4, PatternPixel);
  bmptest::PutLE16(eight, bmptest::kBiBitCount, 8);
  WriteBytes(PathOf(kEight), eight);
  written = true;
}

// Ends the process with a message when the test stops making progress: a hang inside an entry
// point cannot be timed out from the thread that called it.
class Watchdog {
 public:
  explicit Watchdog(DWORD patience) : patience_(patience) {
    wake_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  }
  ~Watchdog() {
    stop_ = true;
    SetEvent(wake_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    CloseHandle(wake_);
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Marks progress; `stage` (a literal) names what the test does next.
  void Step(int cycle, const char* stage) {
    cycle_ = cycle;
    stage_ = stage;
    SetEvent(wake_);
  }

 private:
  static DWORD WINAPI Run(LPVOID self) {
    Watchdog* dog = static_cast<Watchdog*>(self);
    while (!dog->stop_) {
      if (WaitForSingleObject(dog->wake_, dog->patience_) == WAIT_TIMEOUT) {
        std::fprintf(stderr, "HANG: no progress for %lu ms at cycle %d, %s\n", dog->patience_,
                     dog->cycle_.load(), dog->stage_.load());
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
      }
    }
    return 0;
  }

  DWORD patience_;
  HANDLE wake_;
  HANDLE thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> cycle_{-1};
  std::atomic<const char*> stage_{"start"};
};

bool ParseInt(const std::string& text, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0') return false;
  *value = int(parsed);
  return true;
}

struct Settings {
  int type = -1, tessellate = -1, x = 0, y = 0;
  std::string directory, bitmap;
};

// The settings file as six "key=value" lines ending in CR LF and nothing else; "" when it is, or
// what is wrong with it.
std::string ReadSettings(Settings* out) {
  const std::string bytes = ReadAll(SettingsFile());
  static const char* const kKeys[] = {
      "primitive type=", "tessellate=", "base directory=", "base bitmap=", "windowx=", "windowy="};
  std::vector<std::string> values;
  size_t at = 0;
  for (const char* key : kKeys) {
    const size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) return "fewer than six lines: '" + bytes + "'";
    const std::string line = bytes.substr(at, end - at);
    if (line.rfind(key, 0) != 0) return "line '" + line + "' lacks the key '" + key + "'";
    values.push_back(line.substr(strlen(key)));
    at = end + 2;
  }
  if (at != bytes.size()) return "more than six lines: '" + bytes + "'";
  if (!ParseInt(values[0], &out->type) || out->type < 0 || out->type > 2)
    return "type '" + values[0] + "'";
  if (!ParseInt(values[1], &out->tessellate) || out->tessellate < 0 || out->tessellate > 1) {
    return "tessellate '" + values[1] + "'";
  }
  out->directory = values[2];
  out->bitmap = values[3];
  if (!ParseInt(values[4], &out->x)) return "windowx '" + values[4] + "'";
  if (!ParseInt(values[5], &out->y)) return "windowy '" + values[5] + "'";
  return "";
}

void SelectType(HWND dialog, int type) {
  HWND combo = GetDlgItem(dialog, kCombo);
  SendMessageA(combo, CB_SETCURSEL, WPARAM(type), 0);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kCombo, CBN_SELCHANGE), LPARAM(combo));
}

bool Locked(HWND dialog) {
  return Text(dialog) == "Processing . . . " && !ItemEnabled(dialog, kCreate) &&
         !ItemEnabled(dialog, kLoad) && !ItemEnabled(dialog, kTessellate) &&
         !ItemEnabled(dialog, kCombo);
}

bool Idle(HWND dialog) {
  return Text(dialog) == "Tellumorph" && ItemEnabled(dialog, kCreate) &&
         ItemEnabled(dialog, kLoad) && ItemEnabled(dialog, kTessellate) &&
         ItemEnabled(dialog, kCombo);
}

// Public: the cycles below play on it from outside.
class StressTest : public ::testing::Test {
 public:
  void SetUp() override {
    WriteFilesOnce();
    extension = &TheExtension();
    MainView();
    extension->deactivate();
    ASSERT_TRUE(PumpUntil([] { return ParamDialogs().empty(); }))
        << "a dialog of an earlier test is open";
    DeleteFileA(SettingsFile().c_str());
    tsxProbeReset();
    uint8_t record[100];
    extension->getData(record, kStressHostId);
  }

  void TearDown() override {
    ReleaseHeldCalls();  // a test that failed while it held a build
    extension->deactivate();
    PumpUntil([] { return ParamDialogs().empty(); });
    WaitForBuilds();
  }

  // Activates and waits for the dialog and the end of its settings restore (a loaded bitmap
  // enables "Create"; a restore that ends in the reset leaves the name empty).
  HWND Activate() {
    EXPECT_EQ(extension->onLeftClick(), 1);
    HWND dialog = WaitForParamDialog();
    EXPECT_NE(dialog, nullptr) << "no dialog came";
    if (dialog && !synced) {
      // The extension keeps the Tessellate flag from earlier tests; a dialog without settings
      // shows it in its box.
      tessellate = IsDlgButtonChecked(dialog, kTessellate) == BST_CHECKED ? 1 : 0;
      synced = true;
    }
    if (dialog && !picture.empty() && picture != kEight) {
      EXPECT_TRUE(PumpUntil([&] { return ItemEnabled(dialog, kCreate); }))
          << "the restore never loaded " << picture;
    }
    return dialog;
  }

  // Rewrites the settings file as the last deactivation left it, but naming `name`: the next
  // activation's restore loads that bitmap.
  void PointSettingsAt(const char* name) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "primitive type=%d\r\ntessellate=%d\r\nbase directory=%s\r\nbase bitmap=%s\r\n"
                  "windowx=%d\r\nwindowy=%d\r\n",
                  type, tessellate, WorkDirectory().c_str(), name, position.first, position.second);
    const std::string bytes = text;
    WriteBytes(SettingsFile(), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    picture = name;
    if (picture == kBig.name) current = kBig;
    if (picture == kOther.name) current = kOther;
  }

  void Load(HWND dialog, const Picture& p) {
    ASSERT_EQ(LoadThroughChooser(dialog, PathOf(p.name)), "") << p.name;
    picture = p.name;
    current = p;
  }

  // Presses "Create" as the user does and counts the build, expecting it in the scene later.
  void Create(HWND dialog) {
    const int type = int(SendMessageA(GetDlgItem(dialog, kCombo), CB_GETCURSEL, 0, 0));
    SendMessageA(GetDlgItem(dialog, kCreate), BM_CLICK, 0, 0);
    const MeshCounts counts = MeshEstimate(type, tessellate, current.width, current.height);
    expected.emplace_back(counts.vertices, counts.faces);
    // Locked until its build hands back. A build that is not held may be over already: then an
    // object is in the scene (added before the restore; read after the lock, so a restore in
    // between cannot pass for a missing lock).
    const bool locked = Locked(dialog);
    EXPECT_TRUE(locked || tsxProbeSceneCount() > 0) << "Create did not lock the dialog";
  }

  bool BuildsRunning() { return tsxProbeSceneCount() < int(expected.size()); }

  // With `hold`, the builds from now on wait at the host until Release: they are surely running
  // when the host deactivates or the user acts. Without it they race as they come.
  void Hold(bool hold) {
    holding = hold;
    if (hold) HoldCallsAt(kHeldCall);
  }
  // Presses "Create" and, when builds are held, waits until this one is (`held` in all).
  void CreateHeld(HWND dialog, int held) {
    Create(dialog);
    if (holding) {
      EXPECT_TRUE(WaitForHeldCalls(held)) << "the build never reached the host";
    }
  }
  void Release() {
    ReleaseHeldCalls();
    holding = false;
  }

  // Deactivates and checks what must hold after every deactivation; false when something did not.
  bool Deactivate() {
    inFlight += BuildsRunning() ? 1 : 0;
    extension->deactivate();
    EXPECT_TRUE(ParamDialogs().empty()) << "a dialog outlived the deactivation";
    Settings s;
    const std::string wrong = ReadSettings(&s);
    EXPECT_EQ(wrong, "") << "the settings file after a deactivation";
    if (!wrong.empty()) return false;
    if (position.first == kNoPosition) position = {s.x, s.y};
    const bool good = s.type == type && s.tessellate == tessellate &&
                      s.directory == WorkDirectory() && s.bitmap == picture &&
                      std::make_pair(s.x, s.y) == position;
    EXPECT_EQ(s.type, type);
    EXPECT_EQ(s.tessellate, tessellate);
    EXPECT_EQ(s.directory, WorkDirectory());
    EXPECT_EQ(s.bitmap, picture);
    EXPECT_EQ(std::make_pair(s.x, s.y), position) << "the dialog's position was lost";
    return good;
  }

  // Waits until every build started has added its object, then checks the objects and empties the
  // scene (builds of a megapixel each would soon fill a 32-bit process).
  void WaitForBuilds() {
    const DWORD patience = kPatience + 30000 * DWORD(expected.size());
    ASSERT_TRUE(PumpUntil([&] { return !BuildsRunning(); }, patience))
        << tsxProbeSceneCount() << " of " << expected.size() << " builds ended";
    std::vector<std::pair<int64_t, int64_t>> built;
    for (int i = 0; i < tsxProbeSceneCount(); ++i) {
      tsxPolyhedron* object = tsxProbeSceneObject(i);
      built.emplace_back(tsxProbeVertexCount(object), tsxProbeFaceCount(object));
      const tsxVertex* v = tsxProbeVertices(object);
      int bad = 0;
      for (int k = 0; v && k < tsxProbeVertexCount(object); ++k) {
        bad += std::isfinite(v[k].x) && std::isfinite(v[k].y) && std::isfinite(v[k].z) ? 0 : 1;
      }
      EXPECT_EQ(bad, 0) << "object " << i << " has vertices that are not finite";
    }
    std::sort(built.begin(), built.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(built, expected) << "objects (vertices, faces) against the builds started";
    buildsDone += int(expected.size());
    expected.clear();
    tsxProbeReset();
  }

  static constexpr int kNoPosition = 0x7FFFFFFF;
  const Extension* extension = nullptr;
  std::string picture;     // the bitmap name the settings must hold
  Picture current = kBig;  // the loaded picture
  int type = 0;            // the type the settings must hold
  int tessellate = 0;      // the flag the settings must hold
  std::pair<int, int> position{kNoPosition, 0};
  std::vector<std::pair<int64_t, int64_t>>
      expected;  // (vertices, faces) of each build not yet checked
  int buildsDone = 0;
  int inFlight = 0;  // deactivations that came while a build ran
  bool synced = false;
  bool holding = false;
};

// One cycle of the host and the user; `cycle` chooses what they do.
void PlayCycle(StressTest& t, Watchdog& dog, int cycle) {
  const int kind = cycle % 10;
  dog.Step(cycle, "activation");
  HWND dialog = t.Activate();
  ASSERT_NE(dialog, nullptr);
  const int type = (cycle / 10) % 3;
  // Every other ten cycles the builds of kinds 0 to 2 are held, the others race as they come.
  const bool hold = (cycle / 10) % 2 == 0;
  switch (kind) {
    case 0: {  // the host deactivates while a build runs
      SelectType(dialog, type);
      t.type = type;
      dog.Step(cycle, "create, then deactivation during the build");
      t.Hold(hold);
      t.CreateHeld(dialog, 1);
      t.Deactivate();
      break;
    }
    case 1: {  // ... and activates again at once; the new dialog's restore loads another bitmap
      dog.Step(cycle, "deactivation during a build, then activation");
      t.Hold(hold);
      t.CreateHeld(dialog, 1);
      t.Deactivate();
      t.PointSettingsAt(t.current.name == std::string(kBig.name) ? kOther.name : kBig.name);
      HWND next = t.Activate();
      ASSERT_NE(next, nullptr);
      ASSERT_NE(next, dialog);
      dog.Step(cycle, "build in the new dialog while the old build runs");
      t.CreateHeld(next, 2);
      t.Deactivate();
      break;
    }
    case 2: {  // the user closes the dialog during a build; the host deactivates later
      SelectType(dialog, (type + 1) % 3);
      t.type = (type + 1) % 3;
      t.Hold(hold);
      t.CreateHeld(dialog, 1);
      dog.Step(cycle, "close box during a build");
      SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
      EXPECT_FALSE(IsWindow(dialog));
      t.Deactivate();
      break;
    }
    case 3: {  // "Create" again the moment a build hands the dialog back
      t.Hold(false);
      // The first build's forced click may come any time after it enabled "Create".
      const int clicks = ForcedClicks();
      t.Create(dialog);
      dog.Step(cycle, "waiting for the build to hand back");
      HWND create = GetDlgItem(dialog, kCreate);
      const DWORD start = GetTickCount();
      while (!IsWindowEnabled(create) && GetTickCount() - start < kPatience) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
      }
      ASSERT_TRUE(IsWindowEnabled(create)) << "the build never handed back";
      // The first build is past the held call: only the second can wait there.
      t.Hold(hold);
      t.CreateHeld(dialog, 1);
      // Once the first build's own steps are over, the dialog must still show the second one (the
      // lock read before the scene, so a second build just ended cannot pass for an unlocked one).
      EXPECT_TRUE(PumpUntil([&] { return ForcedClicks() > clicks || !t.BuildsRunning(); }));
      const bool locked = Locked(dialog);
      if (t.BuildsRunning()) {
        EXPECT_TRUE(locked) << "the first build's restore unlocked the second";
      }
      dog.Step(cycle, "deactivation during the second build");
      t.Deactivate();
      break;
    }
    case 4: {  // the restore's load fails with its message box, answered at once or under a
               // deactivation
      t.Deactivate();
      const Picture good = t.current;
      t.PointSettingsAt(kEight);
      const std::string message = "The bitmap " + PathOf(kEight) + " must be 24 bit.";
      if ((cycle / 10) % 2 == 0) {
        dog.Step(cycle, "failing restore, its box answered");
        HWND failing = t.Activate();
        EXPECT_EQ(AnswerMessageBox(nullptr), message);
        EXPECT_TRUE(PumpUntil([&] { return failing && !ItemEnabled(failing, kCreate); }));
        t.picture = "";
        t.Deactivate();
      } else {
        dog.Step(cycle, "deactivation while the failing restore's box is up");
        BoxAnswerer answerer;
        HANDLE helper = CreateThread(nullptr, 0, BoxAnswerer::Run, &answerer, 0, nullptr);
        ASSERT_NE(helper, nullptr);
        EXPECT_EQ(t.extension->onLeftClick(), 1);
        t.picture = "";
        t.Deactivate();
        EXPECT_EQ(WaitForSingleObject(helper, kPatience), WAIT_OBJECT_0);
        CloseHandle(helper);
        EXPECT_EQ(answerer.text, message);
      }
      t.PointSettingsAt(good.name);
      break;
    }
    case 5: {  // a second activation brings the open dialog forward
      dog.Step(cycle, "second activation");
      EXPECT_EQ(t.extension->onLeftClick(), 1);
      Pump(kQuietPeriod);
      EXPECT_EQ(ParamDialogs(), std::vector<HWND>{dialog});
      t.Deactivate();
      break;
    }
    case 6: {  // close box, then an activation opens a new dialog
      dog.Step(cycle, "close box");
      SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
      EXPECT_FALSE(IsWindow(dialog));
      HWND next = t.Activate();
      EXPECT_NE(next, nullptr);
      t.Deactivate();
      break;
    }
    case 7: {  // deactivation while the next dialog is still being created
      t.Deactivate();
      dog.Step(cycle, "deactivation right after activation");
      EXPECT_EQ(t.extension->onLeftClick(), 1);
      t.Deactivate();
      Pump(kQuietPeriod);
      EXPECT_TRUE(ParamDialogs().empty()) << "a dialog opened after the deactivation";
      break;
    }
    case 8: {  // deactivation while the Help box is up
      PostMessageA(GetDlgItem(dialog, kHelp), BM_CLICK, 0, 0);
      dog.Step(cycle, "help box");
      HWND help = WaitForWindow("#32770", "Tellumorph Help", dialog);
      EXPECT_NE(help, nullptr);
      dog.Step(cycle, "deactivation under the help box");
      t.Deactivate();
      EXPECT_FALSE(IsWindow(help));
      break;
    }
    case 9: {  // Tessellate flips, and the settings keep it
      SendMessageA(GetDlgItem(dialog, kTessellate), BM_CLICK, 0, 0);
      t.tessellate ^= 1;
      t.Deactivate();
      break;
    }
  }
  t.Release();
  if (!t.expected.empty()) {
    dog.Step(cycle, "waiting for the builds");
    t.WaitForBuilds();
  }
}

TEST_F(StressTest, TwoHundredCyclesLeaveNoThreadNoHandleAndSixGoodLines) {
  Watchdog dog(120000);
  // Warm-up: one cycle of each kind starts what the process starts once (the chooser's and the
  // message box's helpers, the test framework's own thread), so that it does not count as a leak.
  dog.Step(-1, "first load");
  {
    HWND dialog = Activate();
    ASSERT_NE(dialog, nullptr);
    Load(dialog, kBig);
    Deactivate();
  }
  // Then two rounds of the ten kinds, the first with its builds held, the second racing: the
  // system makes one event and one mutant of its own late, once, sooner under load, and counted
  // after the first round only they failed the test for load, not for a leak. A leak per cycle
  // still shows 200 times over.
  for (int cycle = 0; cycle < kWarmUpCycles; ++cycle) {
    PlayCycle(*this, dog, cycle);
    if (HasFatalFailure()) return;
  }
  ASSERT_EQ(expected.size(), 0u);
  Pump(kQuietPeriod);
  const int threadsAtStart = ThreadCount();
  const int handlesAtStart = HandleCount();
  ASSERT_GT(threadsAtStart, 0);
  ASSERT_GT(handlesAtStart, 0);

  const int buildsBefore = buildsDone;
  const int inFlightBefore = inFlight;
  int survived = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    PlayCycle(*this, dog, cycle);
    if (HasFatalFailure()) break;
    ++survived;
  }
  dog.Step(kCycles, "final wait for the builds");
  WaitForBuilds();
  extension->deactivate();

  // Threads of ended builds and dialogs leave the snapshot a moment after they return.
  int threadsAtEnd = 0, handlesAtEnd = 0;
  PumpUntil(
      [&] {
        threadsAtEnd = ThreadCount();
        handlesAtEnd = HandleCount();
        return threadsAtEnd <= threadsAtStart && handlesAtEnd <= handlesAtStart;
      },
      20000);
  std::printf(
      "stress: %d of %d cycles survived, %d builds (%d deactivations during a build), "
      "threads %d -> %d, handles %d -> %d\n",
      survived, kCycles, buildsDone - buildsBefore, inFlight - inFlightBefore, threadsAtStart,
      threadsAtEnd, handlesAtStart, handlesAtEnd);
  RecordProperty("cycles", survived);
  RecordProperty("threads", std::to_string(threadsAtStart) + "->" + std::to_string(threadsAtEnd));
  RecordProperty("handles", std::to_string(handlesAtStart) + "->" + std::to_string(handlesAtEnd));
  EXPECT_EQ(survived, kCycles);
  EXPECT_LE(threadsAtEnd, threadsAtStart) << "threads left behind";
  EXPECT_LE(handlesAtEnd, handlesAtStart) << "handles left open";
  EXPECT_GT(inFlight - inFlightBefore, 0)
      << "no deactivation caught a build running: the bitmap is too small";
}

// The open-file chooser in a new dialog while the previous dialog's build still runs: a failing
// load with its box answered, then another bitmap, then a build over it. (Wine's chooser keeps a
// few handles of its own per use, so only threads are counted here.)
TEST_F(StressTest, ChooserLoadsWhileAnEarlierDialogsBuildRuns) {
  Watchdog dog(120000);
  constexpr int kChooserCycles = 20;
  HWND first = Activate();
  ASSERT_NE(first, nullptr);
  Load(first, kBig);
  Deactivate();
  Pump(kQuietPeriod);
  const int threadsAtStart = ThreadCount();
  int survived = 0;
  for (int cycle = 0; cycle < kChooserCycles; ++cycle) {
    dog.Step(cycle, "activation");
    HWND dialog = Activate();
    ASSERT_NE(dialog, nullptr);
    Hold(true);
    CreateHeld(dialog, 1);
    dog.Step(cycle, "deactivation during the build");
    Deactivate();
    HWND next = Activate();
    ASSERT_NE(next, nullptr);
    dog.Step(cycle, "failing chooser load during the old build");
    EXPECT_EQ(LoadThroughChooser(next, PathOf(kEight)),
              "The bitmap " + PathOf(kEight) + " must be 24 bit.");
    EXPECT_FALSE(ItemEnabled(next, kCreate));
    dog.Step(cycle, "chooser load during the old build");
    Load(next, current.name == std::string(kBig.name) ? kOther : kBig);
    if (cycle % 2 == 1) {
      SendMessageA(GetDlgItem(next, kTessellate), BM_CLICK, 0, 0);
      tessellate ^= 1;
    }
    CreateHeld(next, 2);
    Deactivate();
    Release();
    dog.Step(cycle, "waiting for the builds");
    WaitForBuilds();
    if (HasFatalFailure()) break;
    ++survived;
  }
  int threadsAtEnd = 0;
  PumpUntil([&] { return (threadsAtEnd = ThreadCount()) <= threadsAtStart; }, 20000);
  std::printf("stress with the chooser: %d of %d cycles survived, threads %d -> %d\n", survived,
              kChooserCycles, threadsAtStart, threadsAtEnd);
  EXPECT_EQ(survived, kChooserCycles);
  EXPECT_LE(threadsAtEnd, threadsAtStart) << "threads left behind";
}

// The user closes the dialog just as the host deactivates the extension: whichever comes first, the
// settings keep the type, the Tessellate state, the bitmap and the position.
TEST_F(StressTest, CloseBoxRacingTheDeactivationLosesNoSetting) {
  Watchdog dog(120000);
  constexpr int kRounds = 60;
  HWND dialog = Activate();
  ASSERT_NE(dialog, nullptr);
  Load(dialog, kOther);
  SelectType(dialog, 2);
  type = 2;
  Deactivate();
  int lost = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    dog.Step(round, "close box against the deactivation");
    dialog = Activate();
    ASSERT_NE(dialog, nullptr);
    // Chosen anew every round, so that one round's loss does not carry into the next.
    type = 1 + round % 2;
    SelectType(dialog, type);
    if (round % 3 == 1) {
      // The user moved it first: the new position must be kept as well.
      SetWindowPos(dialog, nullptr, 40 + round, 30 + round, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      position = {40 + round, 30 + round};
    }
    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    lost += Deactivate() ? 0 : 1;
    if (HasFatalFailure()) break;
  }
  std::printf("close box against deactivation: settings wrong after %d of %d rounds\n", lost,
              kRounds);
}

// --- a click the moment a build enables "Create" again
// ---------------------------------------------

// The Create button's own procedure, and the event set the first time it is enabled once armed.
WNDPROC gCreateProc = nullptr;
HANDLE gCreateEnabled = nullptr;
std::atomic<bool> gArmed{false};

// Runs on the dialog thread; tells the user (the test's thread) that "Create" can be pressed.
LRESULT CALLBACK SignalWhenEnabled(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CallWindowProcA(gCreateProc, button, message, wParam, lParam);
  if (message == WM_ENABLE && wParam && gArmed.exchange(false)) SetEvent(gCreateEnabled);
  return result;
}

// Waits for `event` while serving this thread's messages; false after `timeout` ms.
bool WaitServing(HANDLE event, DWORD timeout) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD spent = GetTickCount() - start;
    if (spent > timeout) return false;
    const DWORD woken = MsgWaitForMultipleObjects(1, &event, FALSE, timeout - spent, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0) return true;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
}

// The user presses "Create" again the instant the first build enables it. Whenever the dialog
// thread serves that click, the build it starts must find the dialog locked and keep it so: the
// rest of the first build's restore must not unlock it.
TEST_F(StressTest, CreatePressedTheMomentABuildEnablesItKeepsTheNextBuildLocked) {
  Watchdog dog(120000);
  HWND dialog = Activate();
  ASSERT_NE(dialog, nullptr);
  Load(dialog, kBig);
  HWND create = GetDlgItem(dialog, kCreate);
  gCreateEnabled = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  gCreateProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(create, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SignalWhenEnabled)));
  ASSERT_NE(gCreateProc, nullptr);

  constexpr int kRounds = 5;
  int unlocked = 0, looked = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    dog.Step(round, "first build");
    const int clicksBefore = ForcedClicks();
    // Armed first: a quick build may enable "Create" again before Create() returns.
    gArmed = true;
    Create(dialog);
    ASSERT_TRUE(WaitServing(gCreateEnabled, kPatience)) << "the first build never enabled Create";
    dog.Step(round, "second Create");
    // The first build is past the held call: only the second waits there.
    Hold(true);
    SendMessageA(create, BM_CLICK, 0, 0);
    const MeshCounts counts = MeshEstimate(0, tessellate, kBig.width, kBig.height);
    expected.emplace_back(counts.vertices, counts.faces);
    // The first build's restore is over once its forced click has come.
    ASSERT_TRUE(PumpUntil([&] { return ForcedClicks() > clicksBefore; }));
    ASSERT_TRUE(WaitForHeldCalls()) << "the second Create started no build";
    const bool locked = Locked(dialog);
    if (BuildsRunning()) {
      ++looked;
      if (!locked) {
        ++unlocked;
        ADD_FAILURE() << "during the second build: caption '" << Text(dialog) << "', Create "
                      << ItemEnabled(dialog, kCreate) << ", Load Bitmap "
                      << ItemEnabled(dialog, kLoad) << ", Tessellate "
                      << ItemEnabled(dialog, kTessellate) << ", type box "
                      << ItemEnabled(dialog, kCombo);
      }
    }
    dog.Step(round, "second build");
    Release();
    WaitForBuilds();
    EXPECT_TRUE(PumpUntil([&] { return Idle(dialog); }))
        << "the second build did not hand the dialog back";
  }
  SetWindowLongPtrA(create, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gCreateProc));
  CloseHandle(gCreateEnabled);
  std::printf("create at once: %d of %d second builds seen running, %d of them unlocked\n", looked,
              kRounds, unlocked);
  EXPECT_GT(looked, 0) << "every second build ended before the test could look";
  Deactivate();
}

}  // namespace
