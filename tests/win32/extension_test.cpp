// The real tellumorph.dll driven as the host and a user would: exports, activation and
// deactivation, the dialog's commands, the chooser, the load failures, the builds and the threads
// they leave.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "modeller/tsxapi_probe.h"
#include "tellumorph_version.h"
#include "tests/support/bmp_builder.h"
#include "tests/win32/test_host.h"

using namespace testhost;

namespace {

// Compared whole against the dialog's text, so the four spaces between the two parts and the
// missing space after each colon count as well.
constexpr char kZeroCounts[] = "verts:0    faces:0";
constexpr char kChooserTitle[] = "Open The Bitmap To Be Used To Create The Mesh . . . ";

// Adds the three low bytes, so the result runs from 0 for black to 765 for white and does not
// depend on the order of the channels: 0xC02030 gives 192 + 32 + 48 = 272.
uint32_t Brightness(uint32_t rgb) {
  return (rgb & 0xFF) + ((rgb >> 8) & 0xFF) + ((rgb >> 16) & 0xFF);
}

// Copies the bytes instead of casting a pointer, which the aliasing rules would make undefined.
// Both types must have the same size, four bytes here.
float FloatFromBits(uint32_t bits) {
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

// Lets two floats be compared bit for bit. Unlike ==, this tells 0 from -0 and shows a result that
// is off by a single rounding step.
uint32_t BitsOf(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Given as bits so that the factor does not depend on how a compiler rounds a decimal or a
// division. It maps a brightness of 765 to a height of about 1 and black to 0.
const float kHeightScale = FloatFromBits(0x3AAB5601);  // 1/765 in single precision
// Applied to brightness + 1, which runs from 1 to 766. A black pixel therefore still gets a radius
// of about 0.0013 and not 0, and a white one gets about 1.
const float kRadiusScale = FloatFromBits(0x3AAB1CBE);  // 1/766 in single precision

// CB_SETCURSEL changes the selection without notifying the parent, so the helper sends the
// CBN_SELCHANGE that a user's choice would have caused. Without it the combo box would show the
// new type while the dialog still worked with the old one.
void SelectType(HWND dialog, int type) {
  HWND combo = GetDlgItem(dialog, kCombo);
  SendMessageA(combo, CB_SETCURSEL, WPARAM(type), 0);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kCombo, CBN_SELCHANGE), LPARAM(combo));
}

// BM_CLICK is sent, so the call returns after the dialog has handled the click and the result can
// be checked at once. A click that opens a modal box has to be posted instead, because a sent one
// would block this thread until the box closed.
void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Calls whose text starts with `prefix`.
int CountCalls(const char* prefix) {
  int count = 0;
  // rfind with a start of 0 can match at position 0 and nowhere else, which makes it a test for a
  // prefix that does not search the rest of the text.
  for (const Call& call : Calls()) count += call.text.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

std::string Path(const std::string& directory, const std::string& name) {
  return directory + "\\" + name;
}

// A file of `width` by `height` pixels of the shared test pattern.
std::string WritePattern(const std::string& name, int width, int height, bool topDown = false) {
  // The same pixel function, PatternPixel, later gives the expected heights and radii, so a test
  // can check a mesh knowing just the width and height it passed here.
  std::string path = Path(WorkDirectory(), name);
  WriteBytes(path, MakeBmp(width, height, PatternPixel, topDown));
  return path;
}

// Asks for the attributes, so a directory of that name would count as existing too.
bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Drives one extension that keeps its state from test to test, so SetUp must bring it back to
// inactive, with no settings file, an empty call log and the usual host id. The order matters:
// deactivating an active extension writes the settings and makes a host call, so the file is
// deleted and the log is reset after it.
class ExtensionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    extension = &TheExtension();
    MainView();
    extension->deactivate();
    ASSERT_TRUE(PumpUntil([] { return ParamDialogs().empty(); }))
        << "a dialog of an earlier test is still open";
    // Every test starts from the reset unless it writes a settings file itself.
    DeleteFileA(SettingsFile().c_str());
    // Comes after the deactivation so that a forced click left over from an earlier test is not
    // counted in this one.
    tsxProbeReset();
    ResetForcedClicks();
    // getData fills exactly 100 bytes. The call matters for the id it hands over: it returns in
    // the forced click, which the tests expect as 4711, and one test replaces it with 77.
    uint8_t record[100];
    extension->getData(record, kHostId);
  }

  void TearDown() override {
    ReleaseHeldCalls();  // a test that failed while it held a build
    extension->deactivate();
    PumpUntil([] { return ParamDialogs().empty(); });
  }

  // Uses EXPECT because the ASSERT macros need a function that returns void. After a failure the
  // result may be null, and the caller goes on with it unless it checks.
  HWND Activate() {
    EXPECT_EQ(extension->onLeftClick(), 1);
    HWND dialog = WaitForParamDialog();
    EXPECT_NE(dialog, nullptr) << "no dialog came";
    return dialog;
  }

  // Presses "Create" and waits for the build's forced click.
  void Build(HWND dialog) {
    // Read before the press, so that a build which ends at once is still counted and earlier
    // clicks cannot satisfy the wait. The second wait is for the combo box to be enabled again,
    // the sign that the dialog was restored. An ASSERT that fails here leaves this helper, not the
    // test that called it.
    const int clicks = ForcedClicks();
    Click(dialog, kCreate);
    ASSERT_TRUE(WaitForForcedClicks(clicks + 1)) << "the build never handed back";
    ASSERT_TRUE(PumpUntil([&] { return ItemEnabled(dialog, kCombo); }))
        << "the dialog was not restored";
  }

  // Borrowed from TheExtension() in SetUp and not owned by the fixture.
  const Extension* extension = nullptr;
};

// --- registration and the entry points that must do nothing -------------------------------------

TEST_F(ExtensionTest, GetDataCopiesTheHundredByteRecordAndReturnsZero) {
  // The 28 bytes behind the 100 of the record are a guard: they are filled with 0xCC and must
  // still hold it after the call.
  uint8_t buffer[128];
  memset(buffer, 0xCC, sizeof buffer);
  EXPECT_EQ(extension->getData(buffer, 77), 0);

  // Starting from zeros makes the padding part of the check: bytes 10 to 31 after the ten letters
  // of the name must be 0, and so must whatever the author's text leaves free before byte 96.
  uint8_t expected[100] = {};
  memcpy(expected, "Tellumorph", 10);
  memcpy(expected + 32, TELLUMORPH_AUTHOR, strlen(TELLUMORPH_AUTHOR));
  expected[96] = 0x81;
  expected[97] = 0x00;
  expected[98] = 0x01;
  expected[99] = 0x00;
  for (int i = 0; i < 100; ++i) EXPECT_EQ(buffer[i], expected[i]) << "byte " << i;
  for (int i = 100; i < 128; ++i)
    EXPECT_EQ(buffer[i], 0xCC) << "byte " << i << " written past the record";

  // The id handed over comes back unchanged in the forced click of the close.
  Activate();
  extension->deactivate();
  // No pumping is needed before reading the log, because deactivate() returns after the dialog has
  // gone and its call to the host has been made.
  std::vector<Call> calls = Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().text, "tsxForceLeftClick(77)");
}

TEST_F(ExtensionTest, DeactivationWithoutActivationDoesNothing) {
  extension->deactivate();
  extension->deactivate();
  // That nothing happens can only be watched for a while. The pause gives a posted message or
  // another thread the time to show an effect before the checks.
  Pump(kQuietPeriod);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(ForcedClicks(), 0);
  EXPECT_TRUE(ParamDialogs().empty());
  EXPECT_FALSE(Exists(SettingsFile())) << "a deactivation without activation wrote the settings";
}

TEST_F(ExtensionTest, SecondDeactivationDoesNothing) {
  Activate();
  extension->deactivate();
  // The count is taken after the first deactivation, whose forced click is already in the log.
  // Deleting the settings file then makes a second write visible, since an unchanged file would
  // look the same as one written again with the same values.
  const size_t calls = Calls().size();
  ASSERT_TRUE(Exists(SettingsFile()));
  DeleteFileA(SettingsFile().c_str());
  extension->deactivate();
  Pump(kQuietPeriod);
  EXPECT_EQ(Calls().size(), calls);
  EXPECT_EQ(ForcedClicks(), 1);
  EXPECT_FALSE(Exists(SettingsFile())) << "the second deactivation wrote the settings again";
}

TEST_F(ExtensionTest, RightClickNeverHasAnyEffect) {
  // Tried first while the extension is inactive and then with a dialog open and a bitmap loaded,
  // because either state could react in its own way.
  extension->onRightClick();
  Pump(kQuietPeriod);
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(ParamDialogs().empty());

  HWND dialog = Activate();
  WritePattern("right.bmp", 4, 3);
  ASSERT_EQ(LoadThroughChooser(dialog, Path(WorkDirectory(), "right.bmp")), "");
  const size_t calls = Calls().size();
  extension->onRightClick();
  Pump(kQuietPeriod);
  EXPECT_EQ(Calls().size(), calls);
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_EQ(ItemText(dialog, kName), "right.bmp");
  EXPECT_TRUE(ItemEnabled(dialog, kCreate));
  extension->deactivate();
  EXPECT_FALSE(IsWindow(dialog));
}

// --- activation, the dialog's first state, deactivation
// ---------------------------------------------

TEST_F(ExtensionTest, ActivationOpensTheEmptyDialogOverTheMainView) {
  EXPECT_EQ(extension->onLeftClick(), 1);
  HWND dialog = WaitForParamDialog();
  ASSERT_NE(dialog, nullptr);

  EXPECT_EQ(GetWindow(dialog, GW_OWNER), MainView());
  // For a popup window GetParent returns the owner, so this agrees with GW_OWNER above. The
  // missing WS_CHILD below confirms that the dialog is owned by the main view and does not sit
  // inside it.
  EXPECT_EQ(GetParent(dialog), MainView());
  EXPECT_EQ(Text(dialog), "Tellumorph");
  const LONG style = GetWindowLongA(dialog, GWL_STYLE);
  // WS_CAPTION consists of two bits, so the masked style is compared with the whole mask. A test
  // for a nonzero result would accept a window that has just a border.
  EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU), WS_POPUP | WS_CAPTION | WS_SYSMENU);
  EXPECT_EQ(style & WS_CHILD, 0);

  HWND combo = GetDlgItem(dialog, kCombo);
  EXPECT_EQ(ComboItems(combo), (std::vector<std::string>{"plane", "cylinder", "sphere"}));
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0);

  // "Create" is the one control that starts disabled, as there is no bitmap to build from yet. The
  // rest, the two text fields included, are enabled from the start.
  struct Control {
    int id;
    const char* text;
    bool enabled;
  };
  const Control controls[] = {
      {kLoad, "Load Bitmap", true},
      {kCreate, "Create", false},
      {kHelp, "Help!", true},
      {kName, "", true},
      {kTessellate, "Tessellate", true},
      {kAbout, "About", true},
      {kCounts, kZeroCounts, true},
  };
  for (const Control& control : controls) {
    SCOPED_TRACE(control.id);
    EXPECT_EQ(ItemText(dialog, control.id), control.text);
    EXPECT_EQ(ItemEnabled(dialog, control.id), control.enabled);
  }
  EXPECT_TRUE(ItemEnabled(dialog, kCombo));
  EXPECT_FALSE(Checked(dialog, kTessellate));

  // The dialog thread asked for the main view; it is neither the host's thread nor a builder.
  const DWORD dialogThread = GetWindowThreadProcessId(dialog, nullptr);
  EXPECT_NE(dialogThread, GetCurrentThreadId());
  // Opening the dialog costs the host a single call, the query for the main view. The forced click
  // must not come before the close, since it is what tells the host that the dialog has ended.
  std::vector<Call> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "tsxGetMainViewHwnd()");
  EXPECT_EQ(calls[0].thread, dialogThread);

  // Deactivation returns once the dialog is gone and the host has had its click.
  extension->deactivate();
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(ForcedClicks(), 1);
  calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].text, "tsxForceLeftClick(4711)");
  EXPECT_EQ(calls[1].thread, dialogThread);
}

TEST_F(ExtensionTest, SecondActivationBringsTheOpenDialogForward) {
  HWND dialog = Activate();
  EXPECT_EQ(extension->onLeftClick(), 1);
  Pump(kQuietPeriod);
  // Activations do not nest: after two left clicks there is still one dialog and one query for the
  // main view, and a single deactivation closes everything with one forced click.
  EXPECT_EQ(ParamDialogs(), std::vector<HWND>{dialog});
  EXPECT_EQ(CountCalls("tsxGetMainViewHwnd"), 1);
  extension->deactivate();
  Pump(kQuietPeriod);
  EXPECT_TRUE(ParamDialogs().empty());
  EXPECT_EQ(ForcedClicks(), 1);
}

TEST_F(ExtensionTest, CloseBoxKeepsTheExtensionActiveAndDeactivationSendsToNoWindow) {
  HWND dialog = Activate();
  const DWORD dialogThread = GetWindowThreadProcessId(dialog, nullptr);
  // A type and a position that differ from an untouched dialog's, so that the settings checked
  // further down can only have come from this dialog, although it is closed by the time they are
  // written.
  SelectType(dialog, 2);
  SetWindowPos(dialog, nullptr, 210, 97, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // What the close box sends. The message is sent and not posted, so the dialog thread has handled
  // it when the call returns and the window can be checked without pumping.
  SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(ForcedClicks(), 1);
  ASSERT_FALSE(Calls().empty());
  EXPECT_EQ(Calls().back().text, "tsxForceLeftClick(4711)");
  EXPECT_EQ(Calls().back().thread, dialogThread);

  const size_t calls = Calls().size();
  // Closing the dialog gives the host its click but does not write the settings. That is left to
  // the deactivation, which in turn makes no further host call here.
  EXPECT_FALSE(Exists(SettingsFile()));
  extension->deactivate();  // must not hang
  Pump(kQuietPeriod);
  EXPECT_EQ(Calls().size(), calls);
  EXPECT_EQ(ForcedClicks(), 1);
  // Still written, with what the dialog showed when it was closed.
  EXPECT_EQ(ReadAll(SettingsFile()),
            "primitive type=2\r\ntessellate=0\r\nbase directory=\r\nbase bitmap=\r\n"
            "windowx=210\r\nwindowy=97\r\n");

  // The next activation opens a fresh dialog.
  HWND next = Activate();
  EXPECT_NE(next, nullptr);
  EXPECT_EQ(ItemText(next, kCounts), kZeroCounts);
  extension->deactivate();
  EXPECT_FALSE(IsWindow(next));
}

TEST_F(ExtensionTest, DeactivationRightAfterActivationClosesTheDialogBeingCreated) {
  EXPECT_EQ(extension->onLeftClick(), 1);
  // Called without waiting for the dialog, so it can arrive while the dialog thread is still
  // starting. The dialog must be created and closed in the ordinary way: one query for the main
  // view, one forced click and no window left.
  extension->deactivate();
  EXPECT_TRUE(ParamDialogs().empty());
  Pump(kQuietPeriod);
  EXPECT_TRUE(ParamDialogs().empty()) << "a dialog stayed open with the extension inactive";
  EXPECT_EQ(CountCalls("tsxGetMainViewHwnd"), 1);
  EXPECT_EQ(ForcedClicks(), 1);
}

TEST_F(ExtensionTest, FiftyActivationsLeaveNoThreadBehind) {
  // A few cycles first, so that threads started once for a process do not count (the test
  // framework's first SCOPED_TRACE starts one of its own).
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    HWND dialog = Activate();
    // The second warm-up cycle takes the close box route, so that whatever that route starts once
    // for the process is also running before the threads are counted.
    if (cycle == 1) SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    extension->deactivate();
  }
  const int before = ThreadCount();
  ASSERT_GT(before, 0);
  for (int cycle = 0; cycle < 50; ++cycle) {
    SCOPED_TRACE(cycle);
    HWND dialog = Activate();
    ASSERT_NE(dialog, nullptr);
    // Odd cycles close the dialog by its close box and then deactivate, even ones leave the
    // closing to the deactivation. A thread leaked on either route would add 25 to the count.
    if (cycle % 2 == 1) SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    extension->deactivate();
    ASSERT_FALSE(IsWindow(dialog));
  }
  // One click for each of the 3 warm-up cycles and the 50 counted ones, whichever way the dialog
  // was closed.
  EXPECT_EQ(ForcedClicks(), 53);
  int after = 0;
  // A thread may need a moment to end after its last visible act, so the count gets up to ten
  // seconds to fall back. Fewer threads than before is accepted as well.
  PumpUntil([&] { return (after = ThreadCount()) <= before; }, 10000);
  EXPECT_LE(after, before);
}

// --- the dialog's commands
// ------------------------------------------------------------------------

TEST_F(ExtensionTest, TypeAndTessellateGiveTheCountsOfTheLoadedBitmap) {
  HWND dialog = Activate();
  // Without a bitmap every type and either state shows the zero counts.
  for (int tessellate = 0; tessellate < 2; ++tessellate) {
    for (int type = 0; type < 3; ++type) {
      SelectType(dialog, type);
      EXPECT_EQ(ItemText(dialog, kCounts), kZeroCounts) << type << "," << tessellate;
      EXPECT_FALSE(ItemEnabled(dialog, kCreate));
    }
    Click(dialog, kTessellate);
  }
  EXPECT_FALSE(Checked(dialog, kTessellate));

  ASSERT_EQ(LoadThroughChooser(dialog, WritePattern("twenty.bmp", 20, 10)), "");
  struct Row {
    const char* label;
    int type;
    bool tessellate;
    const char* counts;
  };
  // For 20 by 10 pixels the plane has 20*10 grid vertices plus 18*8 inner ones, 344, and 2*19*9 =
  // 342 faces. The cylinder has 20*9 sides and 2 caps, 182; tessellated, 360 triangles and 2*18
  // for the caps, 396. The sphere adds 2 poles to the 200 vertices and has 180 + 2*20 = 220 faces,
  // tessellated 360 + 40 = 400.
  const Row rows[] = {
      {"plane", 0, false, "verts:344    faces:342"},
      {"cylinder", 1, false, "verts:200    faces:182"},
      {"sphere", 2, false, "verts:202    faces:220"},
      {"sphere tessellated", 2, true, "verts:202    faces:400"},
      {"plane tessellated", 0, true, "verts:344    faces:684"},
      {"cylinder tessellated", 1, true, "verts:200    faces:396"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The box toggles, so it is clicked only when it differs from the row. A click without this
    // check would undo the setting in rows that follow one with the same state.
    if (Checked(dialog, kTessellate) != row.tessellate) Click(dialog, kTessellate);
    EXPECT_EQ(Checked(dialog, kTessellate), row.tessellate);
    SelectType(dialog, row.type);
    EXPECT_EQ(ItemText(dialog, kCounts), row.counts);
  }
  // Two clicks bring box and counts back.
  Click(dialog, kTessellate);
  EXPECT_FALSE(Checked(dialog, kTessellate));
  EXPECT_EQ(ItemText(dialog, kCounts), "verts:200    faces:182");
  Click(dialog, kTessellate);
  EXPECT_TRUE(Checked(dialog, kTessellate));
  EXPECT_EQ(ItemText(dialog, kCounts), "verts:200    faces:396");
  // Leaves the box unchecked, because the flag behind it outlives the dialog and would still be
  // set at the next activation in this process.
  Click(dialog, kTessellate);
}

TEST_F(ExtensionTest, ChooserCancelKeepsTheStateItFound) {
  HWND dialog = Activate();
  EXPECT_EQ(UseChooser(dialog, nullptr), kChooserTitle);
  EXPECT_FALSE(ItemEnabled(dialog, kCreate));
  EXPECT_EQ(ItemText(dialog, kCounts), kZeroCounts);
  EXPECT_EQ(ItemText(dialog, kName), "");

  ASSERT_EQ(LoadThroughChooser(dialog, WritePattern("hill.bmp", 3, 3)), "");
  EXPECT_EQ(ItemText(dialog, kName), "hill.bmp");
  // The smallest size that loads. The plane has 9 grid vertices and 1 inner one, with 2*2*2 = 8
  // faces. As a sphere, further down, it has 9 + 2 vertices and 3*2 + 2*3 = 12 faces.
  EXPECT_EQ(ItemText(dialog, kCounts), "verts:10    faces:8");
  EXPECT_TRUE(ItemEnabled(dialog, kCreate));

  SelectType(dialog, 2);
  // Planted so that the cancel has something to replace. The right counts appearing afterwards
  // then prove that they were written anew for the sphere, which an untouched text could not show.
  SetDlgItemTextA(dialog, kCounts, "stale");
  EXPECT_EQ(UseChooser(dialog, nullptr), kChooserTitle);
  // The result is not checked here: if the text never changes, the comparison on the next line
  // fails and prints it.
  PumpUntil([&] { return ItemText(dialog, kCounts) != "stale"; });
  EXPECT_EQ(ItemText(dialog, kCounts), "verts:11    faces:12");
  EXPECT_EQ(ItemText(dialog, kName), "hill.bmp");
  EXPECT_TRUE(ItemEnabled(dialog, kCreate));
}

// The directory shows in the messages: a file that fails names the split that the chooser made.
TEST_F(ExtensionTest, ChooserSplitsTheChosenPathIntoDirectoryAndName) {
  CreateDirectoryA("C:\\maps", nullptr);
  CreateDirectoryA("C:\\maps\\deep", nullptr);
  std::vector<uint8_t> good = MakeBmp(3, 3, PatternPixel);
  std::vector<uint8_t> eightBit = good;
  // The bit count is the one thing changed, so the load gets far enough to be refused with a
  // message that contains the full path, while the same file with 24 bits loads.
  bmptest::PutLE16(eightBit, bmptest::kBiBitCount, 8);
  WriteBytes("C:\\maps\\hill.bmp", good);
  WriteBytes("C:\\hill.bmp", good);
  WriteBytes("C:\\maps\\flat.bmp", eightBit);
  WriteBytes("C:\\flat.bmp", eightBit);
  WriteBytes("C:\\maps\\deep\\flat.bmp", eightBit);
  WriteBytes("C:\\maps\\100%s.bmp", eightBit);

  HWND dialog = Activate();
  struct Row {
    const char* path;
    const char* message;
  };
  // The directory changes from row to row, so a stale one would show up in the next message. Files
  // in the root must keep exactly one backslash after the colon, and the "%s" in the last name
  // must come out as it stands and not be taken for a format specifier.
  const Row rows[] = {
      {"C:\\maps\\hill.bmp", ""},
      {"C:\\maps\\flat.bmp", "The bitmap C:\\maps\\flat.bmp must be 24 bit."},
      {"C:\\hill.bmp", ""},
      {"C:\\flat.bmp", "The bitmap C:\\flat.bmp must be 24 bit."},
      {"C:\\maps\\deep\\flat.bmp", "The bitmap C:\\maps\\deep\\flat.bmp must be 24 bit."},
      {"C:\\maps\\100%s.bmp", "The bitmap C:\\maps\\100%s.bmp must be 24 bit."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(LoadThroughChooser(dialog, row.path), row.message);
    // LoadThroughChooser gives back the text of the message that came up, and an empty one stands
    // for a successful load.
    if (row.message[0] == '\0') {
      EXPECT_EQ(ItemText(dialog, kName), "hill.bmp");
      EXPECT_TRUE(ItemEnabled(dialog, kCreate));
    }
  }
}

// Each failure's exact message, and the dialog after it, following a good load each time.
TEST_F(ExtensionTest, EveryLoadFailureShowsItsMessageAndEmptiesTheDialog) {
  const std::vector<uint8_t> good = MakeBmp(5, 4, PatternPixel);
  using bmptest::kBfSize, bmptest::kBiBitCount, bmptest::kBiCompression, bmptest::kBiHeight,
      bmptest::kBiWidth, bmptest::PutLE16, bmptest::PutLE32;
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* format;  // the message with "%s" standing for directory\name
  };
  std::vector<Row> rows;
  // Works on a fresh copy of the good file each time, so a row differs from a loadable bitmap in
  // just what its function changes and the damage of one row does not reach the next.
  auto add = [&](const char* name, const char* format, auto mutate) {
    std::vector<uint8_t> bytes = good;
    mutate(bytes);
    rows.push_back({name, bytes, format});
  };
  add("eight.bmp", "The bitmap %s must be 24 bit.", [](auto& b) { PutLE16(b, kBiBitCount, 8); });
  add("thirtytwo.bmp", "The bitmap %s must be 24 bit.",
      [](auto& b) { PutLE16(b, kBiBitCount, 32); });
  // Wrong in two ways at once, which fixes the order of the checks: the bit count is judged before
  // the compression, so the message speaks of 24 bit. The next row keeps 24 bit and is refused for
  // its compression.
  add("rle8.bmp", "The bitmap %s must be 24 bit.", [](auto& b) {
    PutLE16(b, kBiBitCount, 8);
    PutLE32(b, kBiCompression, 1);  // BI_RLE8
  });
  add("fields.bmp", "The bitmap %s must be uncompressed.",
      [](auto& b) { PutLE32(b, kBiCompression, bmptest::kBiBitfields); });
  // The two headers take 14 + 40 = 54 bytes. A bfSize of 40 is less than that and must end in the
  // allocation message; 54 in the next row leaves exactly no bytes for the pixels and must end in
  // the locking message.
  add("under.bmp", "Error allocating memory for bitmap bits for %s.",
      [](auto& b) { PutLE32(b, kBfSize, 40); });
  add("equal.bmp", "Error locking memory for bitmap bits for %s.",
      [](auto& b) { PutLE32(b, kBfSize, 54); });
  add("narrow.bmp", "The bitmap %s must be at least 3x3 (in pixels).",
      [](auto& b) { PutLE32(b, kBiWidth, 2); });
  add("low.bmp", "The bitmap %s must be at least 3x3 (in pixels).",
      [](auto& b) { PutLE32(b, kBiHeight, 2); });
  // The magnitude 5 would be wide enough, but a negative width is refused. A negative height, by
  // contrast, is the normal mark of a top-down file and loads.
  add("mirrored.bmp", "The bitmap %s must be at least 3x3 (in pixels).",
      [](auto& b) { PutLE32(b, kBiWidth, uint32_t(-5)); });
  // The lowest 32-bit value has no positive counterpart: negating it as a top-down height cannot
  // give a usable number of rows. It must be refused like a picture that is too low.
  add("lowest.bmp", "The bitmap %s must be at least 3x3 (in pixels).",
      [](auto& b) { PutLE32(b, kBiHeight, 0x80000000u); });
  // Ten bytes are too few for the 14-byte file header. The 30 bytes of the next row hold that
  // header whole but just 16 of the 40 bytes of the info header, so the failure moves on to the
  // second read.
  add("stub.bmp", "Error reading bitmap file header for %s.", [](auto& b) { b.resize(10); });
  add("halfhead.bmp", "Error reading bitmap info header for %s.", [](auto& b) { b.resize(30); });

  const std::string directory = WorkDirectory();
  WriteBytes(Path(directory, "good.bmp"), good);
  HWND dialog = Activate();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(Path(directory, row.name), row.bytes);
    // Puts a name, counts and an enabled "Create" into the dialog before the failure. Without them
    // the checks for an empty dialog would also pass if the failed load had changed nothing.
    ASSERT_EQ(LoadThroughChooser(dialog, Path(directory, "good.bmp")), "");
    EXPECT_TRUE(ItemEnabled(dialog, kCreate));

    char expected[600];
    snprintf(expected, sizeof expected, row.format, Path(directory, row.name).c_str());
    EXPECT_EQ(LoadThroughChooser(dialog, Path(directory, row.name)), expected);
    EXPECT_EQ(ItemText(dialog, kName), "");
    EXPECT_EQ(ItemText(dialog, kCounts), kZeroCounts);
    EXPECT_FALSE(ItemEnabled(dialog, kCreate));
    EXPECT_TRUE(ItemEnabled(dialog, kLoad));
    EXPECT_EQ(Text(dialog), "Tellumorph");
  }
  // The good file still loads afterwards.
  EXPECT_EQ(LoadThroughChooser(dialog, Path(directory, "good.bmp")), "");
  // 5*4 grid vertices and 3*2 inner ones make 26, and 2*4*3 makes 24 faces, as the type is still
  // the plane.
  EXPECT_EQ(ItemText(dialog, kCounts), "verts:26    faces:24");
}

TEST_F(ExtensionTest, HelpAndAboutOpenModalBoxesThatOnlyTheirCloseBoxCloses) {
  HWND dialog = Activate();
  // Posted, because the box runs its own message loop inside the click's handler. A sent click
  // would not return until the box closed, and closing it is this test's job.
  PostMessageA(GetDlgItem(dialog, kHelp), BM_CLICK, 0, 0);
  HWND help = WaitForWindow("#32770", "Tellumorph Help", dialog);
  ASSERT_NE(help, nullptr);
  EXPECT_NE(GetWindowLongA(help, GWL_STYLE) & WS_MINIMIZEBOX, 0);
  EXPECT_FALSE(IsWindowEnabled(dialog)) << "the help box is not modal to the dialog";
  // Listed in the order of the child windows, which is not the order of the steps. The doubled
  // ampersands are how a static control is told to draw one, and the window text keeps both.
  const std::vector<std::string> helpTexts = {
      "STEP # 1 - SELECT PRIMITIVE TYPE\nUse the dropdown listbox to select either a plane, "
      "cylinder, or "
      "sphere.",
      "STEP # 3 - TESSELLATE?\nCheck the Tessellate option if you want the primitive created to be "
      "triangulated (this guarantees that all points in each face are co-planar and can eliminate "
      "rendering artifacts). However, this creates twice as many faces.",
      "STEP # 4 - CREATE\nClick Create to create the primitive.",
      "STEP # 2 - SELECT BITMAP\nClick on the Load Bitmap button to select a bitmap to create the "
      "primitive with (it's kind of like modelling with a bumpmap). Try the sample bitmaps "
      "provided and "
      "don't be afraid to play around with it - be creative!",
      "You control the complexity (# vertices && faces) of the mesh created by changing the "
      "resolution "
      "(# pixels) in the bitmap. Tellumorph displays a preview of each bitmap and the # of faces "
      "&& "
      "vertices for each mesh to be created.",
  };
  EXPECT_EQ(ChildTexts(help), helpTexts);
  // What Escape and Enter turn into does not close it.
  SendMessageA(help, WM_COMMAND, IDCANCEL, 0);
  SendMessageA(help, WM_COMMAND, IDOK, 0);
  SendMessageA(help, WM_NULL, 0, 0);
  // Had one of the commands ended the box, its window would go a little later, when the modal loop
  // notices, so the test waits before it claims that the box is still there.
  Pump(kQuietPeriod);
  EXPECT_TRUE(IsWindow(help) && IsWindowVisible(help));
  PostMessageA(help, WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(help); }));
  EXPECT_TRUE(PumpUntil([&] { return IsWindowEnabled(dialog) != FALSE; }));

  PostMessageA(GetDlgItem(dialog, kAbout), BM_CLICK, 0, 0);
  HWND about = WaitForWindow("#32770", "About Tellumorph", dialog);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(ItemText(about, kAboutVersion), TELLUMORPH_VERSION_TEXT);
  std::vector<std::string> aboutTexts = ChildTexts(about);
  ASSERT_EQ(aboutTexts.size(), 2u);
  EXPECT_NE(aboutTexts[0].find("Tellumorph developers"), std::string::npos);
  SendMessageA(about, WM_COMMAND, IDCANCEL, 0);
  SendMessageA(about, WM_NULL, 0, 0);
  EXPECT_TRUE(IsWindow(about) && IsWindowVisible(about));
  PostMessageA(about, WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(about); }));
  // The dialog goes on working afterwards.
  SelectType(dialog, 1);
  EXPECT_EQ(ItemText(dialog, kCounts), kZeroCounts);
}

// --- builds
// ---------------------------------------------------------------------------------------

std::string HandleIn(const std::string& call) {
  // Cuts out the first argument: "tsxPolyhGetVxArray(#1)" gives "#1", and in a call with several
  // arguments the cut ends at the first comma. The text must contain an opening parenthesis.
  size_t open = call.find('(');
  size_t end = call.find_first_of(",)", open);
  return call.substr(open + 1, end - open - 1);
}

// The grid comes first, column by column, so the vertex of column c and row n is c * height + n.
// The inner points follow a second time in the same order. With 6 by 5 pixels, column 2 and row 1
// is vertex 11, the twins start at 30, and its twin is 33, after the three of column 1.
void ExpectPlaneHeights(tsxPolyhedron* plane, int width, int height) {
  // Also protects the reads below: on a wrong count the ASSERT leaves this helper before it runs
  // past the end of the array.
  ASSERT_EQ(tsxProbeVertexCount(plane), width * height + (width - 2) * (height - 2));
  const tsxVertex* vertices = tsxProbeVertices(plane);
  int twin = width * height;
  for (int c = 0; c < width; ++c) {
    for (int n = 0; n < height; ++n) {
      // Mesh row 0 is the picture's bottom row.
      const float z =
          float(double(Brightness(PatternPixel(c, height - 1 - n))) * double(kHeightScale));
      // An exact comparison is possible because the product of a brightness below 1024 and a
      // 24-bit factor fits a double without loss, so the value is rounded once, on the way to
      // single precision.
      EXPECT_EQ(BitsOf(vertices[c * height + n].z), BitsOf(z)) << "grid " << c << "," << n;
      if (c > 0 && c < width - 1 && n > 0 && n < height - 1) {
        EXPECT_EQ(BitsOf(vertices[twin++].z), BitsOf(z)) << "twin " << c << "," << n;
      }
    }
  }
}

// Unlike the plane, the vertices go ring by ring: ring 2, column 3 of a picture 6 pixels wide is
// vertex 15. The radius is the distance from the z axis, so the check does not depend on the angle
// a column is placed at.
void ExpectCylinderRadii(tsxPolyhedron* cylinder, int width, int height) {
  ASSERT_EQ(tsxProbeVertexCount(cylinder), width * height);
  const tsxVertex* vertices = tsxProbeVertices(cylinder);
  for (int n = 0; n < height; ++n) {
    for (int c = 0; c < width; ++c) {
      const double r = (Brightness(PatternPixel(c, height - 1 - n)) + 1) * double(kRadiusScale);
      const tsxVertex& v = vertices[n * width + c];
      // The coordinates are single precision and went through a sine and cosine, so the radius is
      // allowed a small relative error. The fixed 1e-9 merely keeps the bound above zero.
      EXPECT_NEAR(std::hypot(double(v.x), double(v.y)), r, 1e-6 * r + 1e-9)
          << "ring " << n << ", " << c;
    }
  }
}

// Two pole vertices come before the rings, so column c of ring n is vertex 2 + n * width + c. The
// radius is the distance from the centre, which again leaves the angles out of the check.
void ExpectSphereRadii(tsxPolyhedron* sphere, int width, int height) {
  ASSERT_EQ(tsxProbeVertexCount(sphere), 2 + width * height);
  const tsxVertex* vertices = tsxProbeVertices(sphere);
  double ring0 = 0;
  for (int n = 0; n < height; ++n) {
    for (int c = 0; c < width; ++c) {
      // Ring 0 is the picture's top row.
      const double r = (Brightness(PatternPixel(c, n)) + 1) * double(kRadiusScale);
      const tsxVertex& v = vertices[2 + n * width + c];
      const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
      EXPECT_NEAR(length, r, 1e-6 * r + 1e-9) << "ring " << n << ", " << c;
      // Collects the heights of the first ring, because the pole vertex 0 must lie at their
      // average.
      if (n == 0) ring0 += v.z;
    }
  }
  EXPECT_NEAR(vertices[0].z, ring0 / width, 1e-6);
}

TEST_F(ExtensionTest, EachTypeBuildsOnABuilderThreadWithTheHostCallsInOrder) {
  constexpr int kWidth = 6, kHeight = 5;
  HWND dialog = Activate();
  ASSERT_EQ(LoadThroughChooser(dialog, WritePattern("pattern.bmp", kWidth, kHeight)), "");
  const DWORD dialogThread = GetWindowThreadProcessId(dialog, nullptr);

  struct Row {
    const char* label;
    int type;
    bool tessellate;
    const char* create;
  };
  // A plane is created by its segments, one fewer than the pixels each way: 6 by 5 gives (5,4).
  // The cylinder takes the 6 columns and 5 rings as they are. The sphere takes 6 columns and one
  // segment more than its 5 rings, as the poles add a step at both ends.
  const Row rows[] = {
      {"plane", 0, false, "tsxCreatePlane(5,4)"},
      {"plane tessellated", 0, true, "tsxCreatePlane(5,4)"},
      {"cylinder", 1, false, "tsxCreateCylinder(6,5,1,1,2)"},
      {"cylinder tessellated", 1, true, "tsxCreateCylinder(6,5,1,1,2)"},
      {"sphere", 2, false, "tsxCreateSphere(6,6,1)"},
      {"sphere tessellated", 2, true, "tsxCreateSphere(6,6,1)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    if (Checked(dialog, kTessellate) != row.tessellate) Click(dialog, kTessellate);
    SelectType(dialog, row.type);
    // Clears the calls and the scene of the row before, so that the log starts with this build's
    // create call and the new object is the scene's number 0.
    tsxProbeReset();
    Build(dialog);

    std::vector<Call> calls = Calls();
    ASSERT_GE(calls.size(), 2u);
    // The create call's text does not contain the handle it returned. It is taken from the second
    // call, and the later calls must then name the same one.
    const std::string handle = HandleIn(calls[1].text);
    std::vector<std::string> expected = {row.create, "tsxPolyhGetVxArray(" + handle + ")"};
    // Tessellation replaces the faces, so it has to come before the adjacency is computed. The
    // object enters the scene after the changes are marked, and the forced click comes last, when
    // the host has nothing left to wait for.
    if (row.tessellate) expected.push_back("tsxPolyhTessellate(" + handle + ")");
    expected.push_back("tsxPolyhComputeFaceAdjacency(" + handle + ")");
    expected.push_back("tsxPolyhMarkTopologyChange(" + handle + ")");
    expected.push_back("tsxPolyhMarkGeomChange(" + handle + ")");
    // The plane alone gets a transform. Read as three rows of four numbers it negates x and y and
    // leaves z as it is, which is half a turn about the z axis.
    if (row.type == 0)
      expected.push_back("tsxPolyhSetVxTxmx(" + handle + ",[-1,0,0,0,0,-1,0,0,0,0,1,0])");
    expected.push_back("tsxSceneAddObject(" + handle + ",0)");
    expected.push_back("tsxForceLeftClick(4711)");
    std::vector<std::string> texts;
    for (const Call& call : calls) texts.push_back(call.text);
    EXPECT_EQ(texts, expected);

    // All of one build on one thread that is neither the host's nor the dialog's.
    for (const Call& call : calls) {
      EXPECT_EQ(call.thread, calls[0].thread) << call.text;
      EXPECT_NE(call.thread, dialogThread) << call.text;
      EXPECT_NE(call.thread, GetCurrentThreadId()) << call.text;
    }

    EXPECT_EQ(Text(dialog), "Tellumorph");
    for (int id : {kCreate, kLoad, kTessellate, kCombo}) EXPECT_TRUE(ItemEnabled(dialog, id)) << id;
    EXPECT_EQ(Checked(dialog, kTessellate), row.tessellate);
    EXPECT_EQ(SendMessageA(GetDlgItem(dialog, kCombo), CB_GETCURSEL, 0, 0), row.type);

    ASSERT_EQ(tsxProbeSceneCount(), 1);
    tsxPolyhedron* object = tsxProbeSceneObject(0);
    if (row.type == 0) ExpectPlaneHeights(object, kWidth, kHeight);
    if (row.type == 1) ExpectCylinderRadii(object, kWidth, kHeight);
    if (row.type == 2) ExpectSphereRadii(object, kWidth, kHeight);
  }
}

// A V5 info header or a colour table before the pixels, as ordinary tools write them: the DLL
// builds each type from the pixels at bfOffBits.
TEST_F(ExtensionTest, EachTypeBuildsThePixelsAtBfOffBits) {
  constexpr int kWidth = 6, kHeight = 5;
  // Puts filler between the headers and the pixels and sets the header size. For the V5 header the
  // gap is 124 - 40 = 84 bytes; the colour table is 256 entries of 4 bytes behind a header that
  // stays at 40. A build that read straight behind the 40 bytes would take the 0xC3 filler for
  // pixels.
  const auto withGap = [](size_t bytes, uint32_t biSize) {
    std::vector<uint8_t> f = MakeBmp(kWidth, kHeight, PatternPixel);
    bmptest::InsertBeforePixels(f, bytes, 0xC3);
    bmptest::PutLE32(f, bmptest::kBiSize, biSize);
    return f;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } files[] = {{"v5.bmp", withGap(124 - 40, 124)}, {"palette.bmp", withGap(1024, 40)}};
  HWND dialog = Activate();
  for (const auto& file : files) {
    WriteBytes(Path(WorkDirectory(), file.name), file.file);
    ASSERT_EQ(LoadThroughChooser(dialog, Path(WorkDirectory(), file.name)), "");
    for (int type = 0; type < 3; ++type) {
      SCOPED_TRACE(std::string(file.name) + ", type " + std::to_string(type));
      SelectType(dialog, type);
      tsxProbeReset();
      Build(dialog);
      ASSERT_EQ(tsxProbeSceneCount(), 1);
      tsxPolyhedron* object = tsxProbeSceneObject(0);
      if (type == 0) ExpectPlaneHeights(object, kWidth, kHeight);
      if (type == 1) ExpectCylinderRadii(object, kWidth, kHeight);
      if (type == 2) ExpectSphereRadii(object, kWidth, kHeight);
    }
  }
}

TEST_F(ExtensionTest, TwoCreatesAddTwoObjectsAndTopDownFilesBuildTheSameMesh) {
  HWND dialog = Activate();
  ASSERT_EQ(LoadThroughChooser(dialog, WritePattern("up.bmp", 7, 5)), "");
  Build(dialog);
  // The second build runs from the same loaded bitmap, so the first one must not have used it up
  // or released it.
  Build(dialog);
  ASSERT_EQ(tsxProbeSceneCount(), 2);
  EXPECT_NE(tsxProbeSceneObject(0), tsxProbeSceneObject(1));

  ASSERT_EQ(LoadThroughChooser(dialog, WritePattern("down.bmp", 7, 5, true)), "");
  Build(dialog);
  ASSERT_EQ(tsxProbeSceneCount(), 3);
  ExpectPlaneHeights(tsxProbeSceneObject(2), 7, 5);
  const int count = tsxProbeVertexCount(tsxProbeSceneObject(0));
  ASSERT_EQ(tsxProbeVertexCount(tsxProbeSceneObject(2)), count);
  // Compares the raw bytes of the vertices. Objects 0 and 2 come from files with opposite row
  // order, so the rows must have been put into the same order before any arithmetic was done.
  EXPECT_EQ(memcmp(tsxProbeVertices(tsxProbeSceneObject(0)),
                   tsxProbeVertices(tsxProbeSceneObject(2)), sizeof(tsxVertex) * size_t(count)),
            0);
}

// A build the test holds at the host before it reads a pixel: it is still running for as long as
// the test looks, whatever the picture's size.
constexpr int kHeldWidth = 40, kHeldHeight = 30;
// The second call of each build, right after the create call and before the object is filled or
// added to the scene. Holding here works for the three types alike.
constexpr char kHeldCall[] = "tsxPolyhGetVxArray";

TEST_F(ExtensionTest, DuringABuildTheDialogIsLockedButHelpStillOpens) {
  HWND dialog = Activate();
  ASSERT_EQ(LoadThroughChooser(dialog, WritePattern("held.bmp", kHeldWidth, kHeldHeight)), "");
  Click(dialog, kTessellate);
  HoldCallsAt(kHeldCall);
  Click(dialog, kCreate);
  // Checked without waiting: the dialog is locked while the click is still being handled, so a
  // second press on "Create" cannot slip in before the builder thread gets going.
  EXPECT_EQ(Text(dialog), "Processing . . . ");
  for (int id : {kCreate, kLoad, kTessellate, kCombo}) EXPECT_FALSE(ItemEnabled(dialog, id)) << id;
  EXPECT_TRUE(ItemEnabled(dialog, kHelp));
  EXPECT_TRUE(ItemEnabled(dialog, kAbout));
  ASSERT_TRUE(WaitForHeldCalls()) << "the build never reached the host";

  PostMessageA(GetDlgItem(dialog, kHelp), BM_CLICK, 0, 0);
  HWND help = WaitForWindow("#32770", "Tellumorph Help", dialog);
  EXPECT_NE(help, nullptr);
  // The forced click ends a build, so a count of 0 proves that the help box really opened while
  // the build was running.
  ASSERT_EQ(ForcedClicks(), 0) << "the build ended before the test could look at it";
  EXPECT_EQ(Text(dialog), "Processing . . . ");
  PostMessageA(help, WM_CLOSE, 0, 0);
  PumpUntil([&] { return !IsWindow(help); });

  ReleaseHeldCalls();
  ASSERT_TRUE(WaitForForcedClicks(1));
  // The forced click may be seen a moment before the dialog shows its normal title again, hence
  // the wait.
  EXPECT_TRUE(PumpUntil([&] { return Text(dialog) == "Tellumorph"; }));
  for (int id : {kCreate, kLoad, kTessellate, kCombo}) EXPECT_TRUE(ItemEnabled(dialog, id)) << id;
  ASSERT_EQ(tsxProbeSceneCount(), 1);
  EXPECT_EQ(tsxProbeVertexCount(tsxProbeSceneObject(0)),
            kHeldWidth * kHeldHeight + (kHeldWidth - 2) * (kHeldHeight - 2));
}

TEST_F(ExtensionTest, DeactivationDuringABuildLetsItFinishWithoutTouchingTheNextDialog) {
  HWND dialog = Activate();
  ASSERT_EQ(LoadThroughChooser(dialog, WritePattern("held.bmp", kHeldWidth, kHeldHeight)), "");
  Click(dialog, kTessellate);
  HoldCallsAt(kHeldCall);
  Click(dialog, kCreate);
  ASSERT_TRUE(WaitForHeldCalls()) << "the build never reached the host";
  // Must return although the builder is stuck in a host call: the deactivation waits for the
  // dialog, not for the build.
  extension->deactivate();
  EXPECT_FALSE(IsWindow(dialog));
  // This one click belongs to the dialog's close. The build owes the host its own, which is why
  // the wait after the release is for the second.
  ASSERT_EQ(ForcedClicks(), 1) << "the build ended before the deactivation";
  ASSERT_EQ(CountCalls("tsxSceneAddObject"), 0) << "the build ended before the deactivation";

  // A new dialog loads another bitmap (giving up the block the build reads), then fails a load:
  // "Create" disabled, which a stray restore of the old build would undo.
  HWND next = Activate();
  ASSERT_NE(next, dialog);
  ASSERT_EQ(LoadThroughChooser(next, WritePattern("small.bmp", 4, 4)), "");
  std::vector<uint8_t> eightBit = MakeBmp(4, 4, PatternPixel);
  bmptest::PutLE16(eightBit, bmptest::kBiBitCount, 8);
  WriteBytes(Path(WorkDirectory(), "eight.bmp"), eightBit);
  ASSERT_NE(LoadThroughChooser(next, Path(WorkDirectory(), "eight.bmp")), "");
  ASSERT_FALSE(ItemEnabled(next, kCreate));

  ReleaseHeldCalls();
  ASSERT_TRUE(WaitForForcedClicks(2));
  // The count of clicks says that the build has ended, but a restore it posted could still be on
  // its way. The pause lets it arrive before the new dialog is checked.
  Pump(kQuietPeriod);
  EXPECT_FALSE(ItemEnabled(next, kCreate));
  EXPECT_EQ(Text(next), "Tellumorph");
  EXPECT_EQ(ItemText(next, kCounts), kZeroCounts);
  // The old build ended with its own forced click, on its own thread.
  std::vector<Call> calls = Calls();
  uint32_t builder = 0;
  // Finds the old build's thread by its create call. There is just one in the log so far, because
  // the new dialog has not built anything yet.
  for (const Call& call : calls) {
    if (call.text.rfind("tsxCreatePlane", 0) == 0) builder = call.thread;
  }
  std::vector<std::string> builderCalls;
  for (const Call& call : calls) {
    if (call.thread == builder) builderCalls.push_back(call.text);
  }
  ASSERT_FALSE(builderCalls.empty());
  EXPECT_EQ(builderCalls.back(), "tsxForceLeftClick(4711)");

  // The old build read its own pixels to the end.
  ASSERT_EQ(tsxProbeSceneCount(), 1);
  // The builder reads its pixels after it is released, when two other loads have already taken
  // place. The right heights therefore show that it kept its own block alive.
  ExpectPlaneHeights(tsxProbeSceneObject(0), kHeldWidth, kHeldHeight);

  // The new dialog still builds.
  ASSERT_EQ(LoadThroughChooser(next, Path(WorkDirectory(), "small.bmp")), "");
  tsxProbeReset();
  Build(next);
  EXPECT_EQ(tsxProbeSceneCount(), 1);
}

// The host returns no polyhedron, or one without a vertex array (a 32-bit host out of memory for a
// large bitmap): the dialog comes back as after any build, and one box owned by it says what could
// not be made; the host's click comes once the box is answered.
TEST_F(ExtensionTest, ABuildTheHostCannotCreateSaysSoInOneBoxOwnedByTheDialog) {
  HWND dialog = Activate();
  ASSERT_EQ(LoadThroughChooser(dialog, WritePattern("hill.bmp", 7, 5)), "");
  const std::string click = "tsxForceLeftClick(4711)";
  struct Row {
    const char* label;
    int32_t refusal;
    int type;
    bool tessellate;
    const char* message;
    std::vector<std::string> calls;
  };
  // A refused create leaves just that call and the final click. With a refused vertex array the
  // query for it is logged too, but the unfinished polyhedron must not reach the scene. For 7 by 5
  // pixels the arguments are (6,4) for the plane and (7,6) for the sphere.
  const Row rows[] = {
      {"plane, no polyhedron",
       tsxRefuseCreate,
       0,
       false,
       "Could not create the plane for hill.bmp (7 x 5 pixels): the host has no memory for it.",
       {"tsxCreatePlane(6,4)", click}},
      {"cylinder, no polyhedron",
       tsxRefuseCreate,
       1,
       true,
       "Could not create the cylinder for hill.bmp (7 x 5 pixels): the host has no memory for it.",
       {"tsxCreateCylinder(7,5,1,1,2)", click}},
      {"sphere, no vertex array",
       tsxRefuseVertexArray,
       2,
       false,
       "Could not create the sphere for hill.bmp (7 x 5 pixels): the host has no memory for it.",
       {"tsxCreateSphere(7,6,1)", "tsxPolyhGetVxArray(#1)", click}},
      {"tessellated plane, no vertex array",
       tsxRefuseVertexArray,
       0,
       true,
       "Could not create the plane for hill.bmp (7 x 5 pixels): the host has no memory for it.",
       {"tsxCreatePlane(6,4)", "tsxPolyhGetVxArray(#1)", click}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    if (Checked(dialog, kTessellate) != row.tessellate) Click(dialog, kTessellate);
    SelectType(dialog, row.type);
    tsxProbeReset();
    tsxProbeRefuse(row.refusal);
    const int clicks = ForcedClicks();
    Click(dialog, kCreate);

    HWND box = WaitForWindow("#32770", "Tellumorph Message", dialog);
    ASSERT_NE(box, nullptr) << "no message box owned by the dialog";
    // 0xFFFF is the id the system gives the text control of a message box, -1 cut to 16 bits.
    EXPECT_EQ(ItemText(box, 0xFFFF), row.message);
    // Restored before the box; the click waits for the user's answer.
    EXPECT_EQ(Text(dialog), "Tellumorph");
    for (int id : {kCreate, kLoad, kTessellate, kCombo}) EXPECT_TRUE(ItemEnabled(dialog, id)) << id;
    EXPECT_EQ(ForcedClicks(), clicks);
    // The box has to be answered here, because the build holds back its forced click until then
    // and the wait below would otherwise run out.
    EXPECT_EQ(AnswerMessageBox(dialog), row.message);
    ASSERT_TRUE(WaitForForcedClicks(clicks + 1));
    Pump(kQuietPeriod);
    EXPECT_TRUE(OwnWindows("#32770", "Tellumorph Message").empty()) << "more than one box";

    std::vector<std::string> texts;
    for (const Call& call : Calls()) texts.push_back(call.text);
    EXPECT_EQ(texts, row.calls);
    EXPECT_EQ(tsxProbeSceneCount(), 0);
    EXPECT_EQ(ItemText(dialog, kName), "hill.bmp");
  }
  // A host with memory again builds as ever, without a box.
  tsxProbeRefuse(tsxRefuseNothing);
  Build(dialog);
  EXPECT_EQ(tsxProbeSceneCount(), 1);
  Pump(kQuietPeriod);
  EXPECT_TRUE(OwnWindows("#32770", "Tellumorph Message").empty());

  // The host deactivates while the box is up: the dialog closes with its box, the build still ends
  // with its own click.
  tsxProbeRefuse(tsxRefuseCreate);
  const int clicks = ForcedClicks();
  Click(dialog, kCreate);
  HWND box = WaitForWindow("#32770", "Tellumorph Message", dialog);
  ASSERT_NE(box, nullptr);
  extension->deactivate();
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(box); }));
  // Two clicks are due, one from the dialog closing and one from the build, which gets on once its
  // box has gone with the dialog.
  ASSERT_TRUE(WaitForForcedClicks(clicks + 2)) << "the close's click and the build's";
  EXPECT_EQ(Calls().back().text, "tsxForceLeftClick(4711)");
}

// The class's arrow would replace the wait cursor at the first mouse move; while a build of the
// dialog runs, the dialog and every control in it answer WM_SETCURSOR with the wait cursor, and the
// end-of-build restore ends that.
TEST_F(ExtensionTest, TheWaitCursorStaysForTheWholeBuild) {
  HWND dialog = Activate();
  ASSERT_EQ(LoadThroughChooser(dialog, WritePattern("cursor.bmp", 6, 4)), "");
  // The dialog thread sets the cursor; sharing its input state lets this thread read it.
  const DWORD dialogThread = GetWindowThreadProcessId(dialog, nullptr);
  ASSERT_TRUE(AttachThreadInput(GetCurrentThreadId(), dialogThread, TRUE));
  // The system's own cursors are shared, so loading one again gives the same handle. That is why
  // handles can be compared here and need not be destroyed.
  const HCURSOR wait = LoadCursorA(nullptr, (LPCSTR)IDC_WAIT);
  const HCURSOR arrow = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
  ASSERT_NE(wait, arrow);
  // The cursor the window under the mouse sets.
  const auto answer = [](HWND window) {
    SetCursor(nullptr);
    SendMessageA(window, WM_SETCURSOR, WPARAM(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return GetCursor();
  };
  // Covers the dialog itself, a button that stays enabled during the build, one that is disabled
  // and a text field, since these could each answer the message differently.
  const std::vector<HWND> targets = {dialog, GetDlgItem(dialog, kHelp), GetDlgItem(dialog, kCreate),
                                     GetDlgItem(dialog, kCounts)};
  EXPECT_EQ(answer(dialog), arrow) << "before the build";

  HoldCallsAt(kHeldCall);
  Click(dialog, kCreate);
  ASSERT_TRUE(WaitForHeldCalls()) << "the build never reached the host";
  for (int move = 0; move < 3; ++move) {
    for (HWND target : targets)
      EXPECT_EQ(answer(target), wait) << "window " << GetDlgCtrlID(target);
  }
  ReleaseHeldCalls();
  ASSERT_TRUE(WaitForForcedClicks(1));
  ASSERT_TRUE(PumpUntil([&] { return ItemEnabled(dialog, kCreate); }));
  for (HWND target : targets) {
    // A control may have a cursor of its own, a text field for instance, so outside a build the
    // wait cursor is merely ruled out. The dialog itself must be back to the arrow.
    EXPECT_NE(answer(target), wait) << "after the build, window " << GetDlgCtrlID(target);
  }
  EXPECT_EQ(answer(dialog), arrow);
  AttachThreadInput(GetCurrentThreadId(), dialogThread, FALSE);
}

// --- the settings file
// ----------------------------------------------------------------------------

TEST_F(ExtensionTest, SettingsAreWrittenAtDeactivationAndRestoredAtTheNextActivation) {
  const std::string directory = WorkDirectory();
  WritePattern("restore.bmp", 20, 10);
  HWND dialog = Activate();
  ASSERT_EQ(LoadThroughChooser(dialog, Path(directory, "restore.bmp")), "");
  SelectType(dialog, 1);
  Click(dialog, kTessellate);
  // A negative coordinate is a legal position, so the sign must survive both the writing and the
  // reading.
  SetWindowPos(dialog, nullptr, -20, 33, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  extension->deactivate();

  // Six lines in a fixed order, each ended by CR and LF, with the directory stored without a
  // closing backslash.
  const std::string expected = "primitive type=1\r\ntessellate=1\r\nbase directory=" + directory +
                               "\r\nbase bitmap=restore.bmp\r\nwindowx=-20\r\nwindowy=33\r\n";
  EXPECT_EQ(ReadAll(SettingsFile()), expected);

  HWND next = Activate();
  EXPECT_EQ(SendMessageA(GetDlgItem(next, kCombo), CB_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(Checked(next, kTessellate));
  EXPECT_EQ(ItemText(next, kName), "restore.bmp");
  EXPECT_EQ(ItemText(next, kCounts), "verts:200    faces:396");
  EXPECT_TRUE(ItemEnabled(next, kCreate));
  RECT frame;
  GetWindowRect(next, &frame);
  EXPECT_EQ(frame.left, -20);
  EXPECT_EQ(frame.top, 33);
  // The restored flag is the one the build uses.
  Build(next);
  // Two separate things are restored, the tick in the box and the flag that a build reads. The
  // call in the log proves the second, which the tick alone would not.
  EXPECT_EQ(CountCalls("tsxPolyhTessellate"), 1);
  EXPECT_EQ(CountCalls("tsxCreateCylinder(20,10,"), 1);

  // Unchanged settings come back out byte for byte.
  extension->deactivate();
  EXPECT_EQ(ReadAll(SettingsFile()), expected);
}

// Lines 5 and 6 hold the normal position as GetWindowPlacement gives it, and the restore puts the
// dialog back exactly there, cycle after cycle, also with a work area that does not start at the
// screen's origin. (Wine takes such a work area for SPI_GETWORKAREA only; its window placement
// stays in screen coordinates, where on Windows it is relative to the work area.)
TEST_F(ExtensionTest, DeactivationAndActivationLeaveTheDialogWhereItWas) {
  // The destructor puts the desktop's work area back on any way out of the test, including the
  // return that a failed ASSERT makes.
  struct WorkArea {
    RECT saved{};
    WorkArea() {
      SystemParametersInfoA(SPI_GETWORKAREA, 0, &saved, 0);
      RECT offset = {saved.left + 100, saved.top + 60, saved.right, saved.bottom};
      SystemParametersInfoA(SPI_SETWORKAREA, 0, &offset, 0);
    }
    ~WorkArea() { SystemParametersInfoA(SPI_SETWORKAREA, 0, &saved, 0); }
  } workArea;
  RECT area;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
  ASSERT_EQ(area.left, workArea.saved.left + 100) << "the work area did not move";

  WritePattern("stay.bmp", 9, 6);
  HWND dialog = Activate();
  ASSERT_EQ(LoadThroughChooser(dialog, Path(WorkDirectory(), "stay.bmp")), "");
  // Chosen around the shifted work area: well inside it, partly off the screen's left edge, and at
  // the screen's origin outside it. {100, 60} is the area's own corner if it began at 0,0.
  const POINT positions[] = {{250, 180}, {-20, 33}, {100, 60}, {0, 0}};
  for (const POINT& at : positions) {
    SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
    SetWindowPos(dialog, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT frame;
    GetWindowRect(dialog, &frame);
    WINDOWPLACEMENT placement;
    memset(&placement, 0, sizeof placement);
    // GetWindowPlacement requires the length to be set beforehand.
    placement.length = sizeof placement;
    ASSERT_TRUE(GetWindowPlacement(dialog, &placement));
    const std::string lines = "windowx=" + std::to_string(placement.rcNormalPosition.left) +
                              "\r\nwindowy=" + std::to_string(placement.rcNormalPosition.top) +
                              "\r\n";
    // Repeated because a mix-up of work area and screen coordinates adds up: with this offset the
    // dialog would move by 100 and 60 pixels per cycle.
    for (int cycle = 0; cycle < 3; ++cycle) {
      SCOPED_TRACE(cycle);
      extension->deactivate();
      const std::string settings = ReadAll(SettingsFile());
      ASSERT_GE(settings.size(), lines.size());
      // The position takes the last two lines, so comparing the end of the file leaves the type,
      // the flag and the bitmap out of this test.
      EXPECT_EQ(settings.substr(settings.size() - lines.size()), lines);
      dialog = Activate();
      ASSERT_TRUE(PumpUntil([&] { return ItemEnabled(dialog, kCreate); }))
          << "the restore did not load";
      RECT now;
      GetWindowRect(dialog, &now);
      EXPECT_EQ(now.left, frame.left);
      EXPECT_EQ(now.top, frame.top);
      EXPECT_EQ(now.right, frame.right);
      EXPECT_EQ(now.bottom, frame.bottom);
      EXPECT_TRUE(IsWindowVisible(dialog));
    }
  }
}

// Busy for longer than the writer's query once waited before it gave up (10 s).
constexpr DWORD kBusyDialogThread = 11000;
// Runs on a thread of its own, since the test's thread is stuck in deactivate() for the whole time
// and could not release the call itself.
DWORD WINAPI ReleaseHeldCallsLater(LPVOID) {
  Sleep(kBusyDialogThread);
  ReleaseHeldCalls();
  return 0;
}

// The dialog thread busy when the host deactivates (held here in the close box's call to the
// host): the writer waits for it however long, and the six lines describe that dialog, never the
// one closed before it.
TEST_F(ExtensionTest, ADeactivationWhileTheDialogThreadIsBusyWritesThatDialogsValues) {
  // The dialog before keeps its own type and position when its close box closes it.
  HWND first = Activate();
  // Type 1 at 60,70 differs from the next dialog's type 2 at 210,97 in each value, so stale
  // settings could not pass for the right ones.
  SelectType(first, 1);
  SetWindowPos(first, nullptr, 60, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SendMessageA(first, WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_FALSE(IsWindow(first));

  HWND dialog = Activate();
  ASSERT_NE(dialog, first);
  SelectType(dialog, 2);
  SetWindowPos(dialog, nullptr, 210, 97, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // Set after the first dialog is closed, because that close makes the same host call and would
  // have been held too.
  HoldCallsAt("tsxForceLeftClick");
  // Posted, as a sent message would leave this thread waiting in the very call that is being held,
  // and it could never go on to deactivate.
  PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(WaitForHeldCalls()) << "the close never reached the host";
  HANDLE releaser = CreateThread(nullptr, 0, ReleaseHeldCallsLater, nullptr, 0, nullptr);
  ASSERT_NE(releaser, nullptr);
  extension->deactivate();
  EXPECT_EQ(WaitForSingleObject(releaser, Options().patience), WAIT_OBJECT_0);
  CloseHandle(releaser);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(ReadAll(SettingsFile()),
            "primitive type=2\r\ntessellate=0\r\nbase directory=\r\nbase bitmap=\r\n"
            "windowx=210\r\nwindowy=97\r\n");
}

TEST_F(ExtensionTest, ABitmapThatNoLongerLoadsShowsItsMessageAtTheRestoredPosition) {
  const std::string directory = WorkDirectory();
  DeleteFileA(Path(directory, "gone.bmp").c_str());
  // Differs from what the extension writes: plain line feeds and a backslash after the directory.
  // Both must be accepted on reading, and the check at the end shows them written back in the
  // usual form.
  WriteText(SettingsFile(), "primitive type=2\ntessellate=0\nbase directory=" + directory +
                                "\\\nbase bitmap=gone.bmp\nwindowx=150\nwindowy=120\n");
  EXPECT_EQ(extension->onLeftClick(), 1);
  HWND dialog = nullptr;
  HWND box = nullptr;
  // Looks for the message first and reaches the dialog through its owner, because the message
  // comes up during the restore and has to be examined before it is answered.
  ASSERT_TRUE(PumpUntil([&] {
    for (HWND w : OwnWindows("#32770", "Tellumorph Message")) {
      box = w;
      dialog = GetWindow(w, GW_OWNER);
    }
    return box != nullptr;
  }));
  // The dialog is already shown where it was, with the message over it.
  EXPECT_TRUE(IsWindowVisible(dialog));
  RECT frame;
  GetWindowRect(dialog, &frame);
  EXPECT_EQ(frame.left, 150);
  EXPECT_EQ(frame.top, 120);
  EXPECT_EQ(AnswerMessageBox(dialog),
            "Error getting handle to " + Path(directory, "gone.bmp") + ".");
  ASSERT_EQ(WaitForParamDialog(), dialog);
  EXPECT_EQ(SendMessageA(GetDlgItem(dialog, kCombo), CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(ItemText(dialog, kName), "");
  EXPECT_EQ(ItemText(dialog, kCounts), kZeroCounts);
  EXPECT_FALSE(ItemEnabled(dialog, kCreate));

  // The stored directory lost its backslash; the name is gone, so the next restore resets.
  extension->deactivate();
  EXPECT_EQ(ReadAll(SettingsFile()),
            "primitive type=2\r\ntessellate=0\r\nbase directory=" + directory +
                "\r\nbase bitmap=\r\nwindowx=150\r\nwindowy=120\r\n");
  HWND next = Activate();
  EXPECT_EQ(SendMessageA(GetDlgItem(next, kCombo), CB_GETCURSEL, 0, 0), 0);
  EXPECT_TRUE(OwnWindows("#32770", "Tellumorph Message").empty());
}

// A deactivation while a failed load's message is still up: the load has failed and no bitmap is
// loaded, so the file stores no name, the same as after the message (the failed file's directory
// stays, as it does for the next chooser), and the next activation resets without the message.
TEST_F(ExtensionTest, ADeactivationDuringAFailedLoadsMessageStoresNoName) {
  const std::string directory = WorkDirectory();
  const std::string failing = Path(directory, "failing");
  CreateDirectoryA(failing.c_str(), nullptr);
  std::vector<uint8_t> eightBit = MakeBmp(4, 3, PatternPixel);
  // Byte 28 is the low byte of the bit count: 14 bytes of file header and 14 into the info header.
  // Its 24 becomes 8, so the load fails.
  eightBit[28] = 8;
  WriteBytes(Path(failing, "flat.bmp"), eightBit);
  WritePattern("good.bmp", 4, 3);

  struct Row {
    const char* label;
    const char* loadedFirst;  // a bitmap loaded before the failing one, or null
    int type;
    bool tessellate;
  };
  const Row rows[] = {
      {"after a good load", "good.bmp", 1, true},
      {"as the first load", nullptr, 2, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    DeleteFileA(SettingsFile().c_str());
    HWND dialog = Activate();
    ASSERT_NE(dialog, nullptr);
    if (row.loadedFirst) {
      ASSERT_EQ(LoadThroughChooser(dialog, Path(directory, row.loadedFirst)), "");
    }
    SelectType(dialog, row.type);
    // The flag outlives the dialog; the reset shows it in the box.
    if (Checked(dialog, kTessellate) != row.tessellate) Click(dialog, kTessellate);
    SetWindowPos(dialog, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);

    // Only picks the file and leaves the message open. LoadThroughChooser would wait for the
    // message and answer it, but here it has to be up when the host deactivates.
    ASSERT_EQ(UseChooser(dialog, Path(failing, "flat.bmp").c_str()), kChooserTitle);
    HWND box = WaitForWindow("#32770", "Tellumorph Message", dialog);
    ASSERT_NE(box, nullptr) << "the failed load showed no message";
    extension->deactivate();
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(box) && !IsWindow(dialog); }))
        << "the message or the dialog outlived the deactivation";
    // Type, flag and position are those of the dialog, and the directory is the failed file's. The
    // name is empty even in the row that had loaded good.bmp before, because the failure already
    // gave that bitmap up.
    EXPECT_EQ(ReadAll(SettingsFile()), "primitive type=" + std::to_string(row.type) +
                                           "\r\ntessellate=" + (row.tessellate ? "1" : "0") +
                                           "\r\nbase directory=" + failing +
                                           "\r\nbase bitmap=\r\nwindowx=40\r\nwindowy=50\r\n");

    HWND next = Activate();
    ASSERT_NE(next, nullptr);
    Pump(kQuietPeriod);
    const std::vector<HWND> boxes = OwnWindows("#32770", "Tellumorph Message");
    EXPECT_TRUE(boxes.empty()) << "the next activation showed the failed load's message again";
    // Answers a message that should not be there, so that the checks below and the deactivation
    // are not held up by it.
    for (HWND stray : boxes) PostMessageA(GetDlgItem(stray, IDOK), BM_CLICK, 0, 0);
    // The stored type was 1 or 2, yet the combo box shows 0: an empty bitmap name makes the reader
    // refuse the file and reset the dialog.
    EXPECT_EQ(SendMessageA(GetDlgItem(next, kCombo), CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(ItemText(next, kName), "");
    EXPECT_EQ(ItemText(next, kCounts), kZeroCounts);
    EXPECT_FALSE(ItemEnabled(next, kCreate));
    extension->deactivate();
    ASSERT_TRUE(PumpUntil([] { return ParamDialogs().empty(); }));
  }
}

TEST_F(ExtensionTest, ARefusedSettingsFileResetsTheDialogWithTheTessellateBoxFromTheFlag) {
  const std::string directory = WorkDirectory();
  WritePattern("fine.bmp", 4, 4);
  const std::string tail =
      "base directory=" + directory + "\nbase bitmap=fine.bmp\nwindowx=5\nwindowy=6\n";
  struct Row {
    const char* label;
    std::string text;  // empty: no file at all
    bool tessellateAfter;
  };
  // The flag starts at 1 (set below); only an accepted line 2 changes it.
  const std::vector<Row> rows = {
      {"no file", "", true},
      {"type 3", "primitive type=3\ntessellate=0\n" + tail, true},
      {"type -1", "primitive type=-1\ntessellate=0\n" + tail, true},
      {"tessellate 2", "primitive type=1\ntessellate=2\n" + tail, true},
      {"one-character directory",
       "primitive type=1\ntessellate=0\nbase directory=C\nbase bitmap=fine.bmp\n"
       "windowx=5\nwindowy=6\n",
       false},
      {"short name",
       "primitive type=2\ntessellate=1\nbase directory=" + directory +
           "\nbase bitmap=f\n"
           "windowx=5\nwindowy=6\n",
       true},
  };
  HWND dialog = Activate();
  // A click turns the box over, so the flag has to be 0 at this point to become 1 for the first
  // row.
  Click(dialog, kTessellate);
  extension->deactivate();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.text.empty()) {
      DeleteFileA(SettingsFile().c_str());
    } else {
      WriteText(SettingsFile(), row.text);
    }
    dialog = Activate();
    EXPECT_TRUE(OwnWindows("#32770", "Tellumorph Message").empty());
    EXPECT_EQ(SendMessageA(GetDlgItem(dialog, kCombo), CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(ItemText(dialog, kName), "");
    EXPECT_EQ(ItemText(dialog, kCounts), kZeroCounts);
    EXPECT_FALSE(ItemEnabled(dialog, kCreate));
    EXPECT_EQ(Checked(dialog, kTessellate), row.tessellateAfter);
    // Box and flag agree: one click turns both over.
    const bool before = Checked(dialog, kTessellate);
    Click(dialog, kTessellate);
    EXPECT_NE(Checked(dialog, kTessellate), before);
    Click(dialog, kTessellate);
    // Keep the flag at 1 for the next row.
    if (!Checked(dialog, kTessellate)) Click(dialog, kTessellate);
    DeleteFileA(SettingsFile().c_str());
    extension->deactivate();
  }
}

// --- the preview
// ----------------------------------------------------------------------------------

// What the dialog's client area shows, as PrintWindow captures it.
struct Capture {
  std::vector<COLORREF> pixels;
  int width = 0, height = 0;
  COLORREF At(int x, int y) const {
    // CLR_INVALID equals no real colour, so a point outside the client area fails its comparison
    // and does not read beyond the vector.
    if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
    return pixels[size_t(y) * size_t(width) + size_t(x)];
  }
  // The square reaches 130 pixels, or the client area's edge if that comes first.
  int SquareWidth() const { return width < 130 ? width : 130; }
  int SquareHeight() const { return height < 130 ? height : 130; }
};

Capture Printed(HWND dialog) {
  RECT client;
  GetClientRect(dialog, &client);
  Capture capture;
  // A client rectangle starts at 0,0, so its right and bottom are the width and the height.
  capture.width = client.right;
  capture.height = client.bottom;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // Made compatible with the screen and not with the memory DC, which holds a one-pixel monochrome
  // bitmap at this stage and would give a black and white capture.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, capture.width, capture.height);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  PrintWindow(dialog, memory, PW_CLIENTONLY);
  for (int y = 0; y < capture.height; ++y) {
    for (int x = 0; x < capture.width; ++x) capture.pixels.push_back(GetPixel(memory, x, y));
  }
  // The bitmap has to be out of the DC before it is deleted, as GDI does not delete one that is
  // still selected.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return capture;
}

// Turns 0xRRGGBB into a COLORREF, which keeps red in the lowest byte: 0x2040E0 becomes 0xE04020.
COLORREF AsColorref(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Four flat quarters, so that every stretching mode gives the same colours inside them.
uint32_t Quarters(int x, int y, int width, int height) {
  // The right and the bottom half begin at the middle pixel: for 100 by 50 at x = 50 and y = 25.
  // The four colours differ, so a picture that is upside down or mirrored is noticed.
  const bool right = x >= width / 2, bottom = y >= height / 2;
  return bottom ? (right ? 0x2040E0u : 0xE0C020u) : (right ? 0x20C040u : 0xC02030u);
}

TEST_F(ExtensionTest, PreviewDrawsTheBitmapUprightAtTheLayoutsRectangle) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  struct Row {
    const char* label;
    int width, height;
    bool topDown;
    int x0, y0, dw, dh;    // where the picture lands
    uint32_t biSize = 40;  // a V5 header (124) puts 84 more bytes before the pixels
  };
  // The pictures are centred on 64,64 and reduced by whole factors: 100 by 50 lands at 64 - 50 =
  // 14 and 64 - 25 = 39. 300 by 20 shrinks by 3 to 100 by 6, the remainder dropped, and its top is
  // at 64 - 3 = 61. 128 by 128 is halved and starts at 32.
  const Row rows[] = {
      {"100 by 50", 100, 50, false, 14, 39, 100, 50},
      {"100 by 50 top-down", 100, 50, true, 14, 39, 100, 50},
      {"300 by 20, shrunk by 3", 300, 20, false, 14, 61, 100, 6},
      {"128 by 128, halved", 128, 128, false, 32, 32, 64, 64},
      {"100 by 50, V5 header", 100, 50, false, 14, 39, 100, 50, 124},
  };
  HWND dialog = Activate();
  Capture empty = Printed(dialog);
  ASSERT_GE(empty.SquareWidth(), 128);
  ASSERT_GE(empty.SquareHeight(), 100);
  for (int y = 0; y < empty.SquareHeight(); ++y) {
    for (int x = 0; x < empty.SquareWidth(); ++x) {
      ASSERT_EQ(empty.At(x, y), face) << "empty square at " << x << "," << y;
    }
  }

  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const int w = row.width, h = row.height;
    const std::string name = std::string("quarters") + std::to_string(w) +
                             (row.topDown ? "t" : "b") + std::to_string(row.biSize) + ".bmp";
    std::vector<uint8_t> file = MakeBmp(
        w, h, [&](int x, int y) { return Quarters(x, y, w, h); }, row.topDown);
    if (row.biSize != 40) {
      bmptest::InsertBeforePixels(file, row.biSize - 40, 0x77);
      bmptest::PutLE32(file, bmptest::kBiSize, row.biSize);
    }
    WriteBytes(Path(WorkDirectory(), name), file);
    ASSERT_EQ(LoadThroughChooser(dialog, Path(WorkDirectory(), name)), "");

    // The paint the dialog itself did, read from its window, and the printed one.
    ASSERT_TRUE(PumpUntil([&] {
      HDC dc = GetDC(dialog);
      // A point in the middle of the top left quarter: for 100 by 50 that is 14 + 25 = 39 and 39 +
      // 12 = 51. The painting follows the load as a message of its own, so the pixel is polled
      // until it has the colour.
      COLORREF centre = GetPixel(dc, row.x0 + row.dw / 4, row.y0 + row.dh / 4);
      ReleaseDC(dialog, dc);
      return centre == AsColorref(Quarters(0, 0, w, h));
    })) << "the paint message did not draw the picture";
    Capture shot = Printed(dialog);
    for (int qy = 0; qy < 2; ++qy) {
      for (int qx = 0; qx < 2; ++qx) {
        // Steps by half the picture from the first quarter's middle: x is 39 and then 89 for a
        // picture 100 wide. The points stay away from the borders between quarters, where
        // shrinking may blend two colours.
        const int x = row.x0 + row.dw / 4 + qx * row.dw / 2,
                  y = row.y0 + row.dh / 4 + qy * row.dh / 2;
        EXPECT_EQ(shot.At(x, y), AsColorref(Quarters(qx * w, qy * h, w, h)))
            << "quarter " << qx << "," << qy;
      }
    }
    // Outside the picture the square is plain, up to its 130th column and row.
    const int right = shot.SquareWidth() - 1, bottom = shot.SquareHeight() - 1;
    // The first four points lie one pixel beyond each edge of the picture, so a rectangle that is
    // one too large or shifted by one is noticed. The others are corners of the square.
    const int outside[][2] = {{row.x0 - 1, row.y0},
                              {row.x0, row.y0 - 1},
                              {row.x0 + row.dw, row.y0},
                              {row.x0, row.y0 + row.dh},
                              {right, bottom},
                              {right, 0},
                              {0, bottom}};
    for (const auto& point : outside) {
      if (point[0] < 0 || point[1] < 0) continue;
      EXPECT_EQ(shot.At(point[0], point[1]), face) << point[0] << "," << point[1];
    }
  }

  // A failed load leaves the square plain again.
  std::vector<uint8_t> eightBit = MakeBmp(4, 4, PatternPixel);
  bmptest::PutLE16(eightBit, bmptest::kBiBitCount, 8);
  WriteBytes(Path(WorkDirectory(), "eight.bmp"), eightBit);
  ASSERT_NE(LoadThroughChooser(dialog, Path(WorkDirectory(), "eight.bmp")), "");
  Capture after = Printed(dialog);
  for (int y = 0; y < after.SquareHeight(); ++y) {
    for (int x = 0; x < after.SquareWidth(); ++x) {
      ASSERT_EQ(after.At(x, y), face) << "after a failure at " << x << "," << y;
    }
  }
}

// --- the resources
// --------------------------------------------------------------------------------

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR context) {
  auto* names = reinterpret_cast<std::vector<std::string>*>(context);
  // A resource name may be a number carried in the pointer itself, which must not be read as a
  // string. Such a name is written as "#129".
  names->push_back(IS_INTRESOURCE(name) ? "#" + std::to_string(uintptr_t(name))
                                        : std::string(name));
  return TRUE;
}

std::vector<std::string> ResourceNames(HMODULE module, LPCSTR type) {
  std::vector<std::string> names;
  EnumResourceNamesA(module, type, CollectName, reinterpret_cast<LONG_PTR>(&names));
  // Sorted so that the comparison does not depend on the order in which the system lists the
  // names.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ResourcesTest, TheModuleHoldsThreeTemplatesTheVersionStringAndTheButtonBitmap) {
  HMODULE module = TheExtension().module;
  // Type 5 is the predefined type for dialogs, and type 2 further down is the one for bitmaps.
  EXPECT_EQ(ResourceNames(module, MAKEINTRESOURCEA(5)),
            (std::vector<std::string>{"ABOUT", "HELP", "PARAM"}));
  char text[64] = "";
  // LoadString returns the number of characters without the closing zero.
  EXPECT_EQ(LoadStringA(module, 1, text, sizeof text), 15);
  EXPECT_STREQ(text, TELLUMORPH_VERSION_TEXT);

  EXPECT_EQ(ResourceNames(module, MAKEINTRESOURCEA(2)), std::vector<std::string>{"#129"});
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(129), MAKEINTRESOURCEA(2));
  ASSERT_NE(found, nullptr);
  // A bitmap resource is stored without the file header, so the info header is its first byte.
  const auto* header =
      static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(module, found)));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->biSize, 40u);
  EXPECT_EQ(header->biWidth, 31);
  EXPECT_EQ(header->biHeight, 32);
  EXPECT_EQ(header->biBitCount, 4);
  EXPECT_EQ(header->biCompression, DWORD(BI_RGB));
  // For 4 bits per pixel a count of 0 means the full 16 colours, so both forms describe the same
  // table.
  EXPECT_TRUE(header->biClrUsed == 0 || header->biClrUsed == 16);
  // Header, 16 colours and 32 rows of 16 bytes.
  EXPECT_EQ(SizeofResource(module, found), 40u + 16 * 4 + 32 * 16);
}

BOOL CALLBACK CollectChild(HWND child, LPARAM context) {
  reinterpret_cast<std::vector<HWND>*>(context)->push_back(child);
  return TRUE;
}

TEST_F(ExtensionTest, TheParameterDialogsControlsStandWhereTheTemplatePutsThem) {
  HWND dialog = Activate();
  struct Row {
    int id;
    const char* className;
    RECT units;      // x, y, width, height in dialog units
    LONG styles;     // all of these
    LONG notStyles;  // none of these
  };
  const LONG common = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  const Row rows[] = {
      // in template (tab) order
      {kCombo, "ComboBox", {89, 3, 102, 0}, common | CBS_DROPDOWNLIST, CBS_SORT},
      {kLoad, "Button", {196, 43, 60, 14}, common, WS_DISABLED},
      {kCreate, "Button", {196, 63, 60, 14}, common | WS_DISABLED, 0},
      {kName, "Edit", {89, 23, 102, 14}, common | ES_READONLY | ES_AUTOHSCROLL, 0},
      {kTessellate, "Button", {117, 45, 46, 10}, common | BS_AUTOCHECKBOX, 0},
      {kHelp, "Button", {195, 23, 60, 14}, common, 0},
      {kAbout, "Button", {195, 3, 60, 14}, common, 0},
      {kCounts, "Edit", {89, 63, 102, 14}, common | ES_READONLY | ES_AUTOHSCROLL, WS_BORDER},
  };
  std::vector<HWND> children;
  EnumChildWindows(dialog, CollectChild, reinterpret_cast<LPARAM>(&children));
  // Keeps children[i] in range for the loop. The children are listed in the order the template
  // creates them, so comparing index by index also checks the tab order.
  ASSERT_GE(children.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.id);
    HWND control = children[i];
    EXPECT_EQ(GetDlgCtrlID(control), row.id) << "tab order";
    char className[32] = "";
    GetClassNameA(control, className, sizeof className);
    EXPECT_STREQ(className, row.className);
    const LONG style = GetWindowLongA(control, GWL_STYLE);
    EXPECT_EQ(style & row.styles, row.styles);
    EXPECT_EQ(style & row.notStyles, 0);
    if (row.id == kTessellate) {
      // The button types are numbers in the low bits and not independent flags, so a mere bit test
      // would also accept other types that contain the same bits.
      EXPECT_EQ(style & BS_TYPEMASK, BS_AUTOCHECKBOX);
    }
    // The system may draw an edit's border as a sunken client edge instead.
    const bool framed =
        (style & WS_BORDER) || (GetWindowLongA(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    if (row.id == kName || row.id == kCounts) {
      EXPECT_EQ(framed, row.id == kName);
    }

    // Position and size convert separately, as the dialog manager does it.
    RECT mapped = row.units;
    // The rectangle carries a width and a height in right and bottom, so these are converted by
    // themselves and added to the position afterwards. Converting the sum could round to a
    // different pixel.
    MapDialogRect(dialog, &mapped);
    const RECT expected = {mapped.left, mapped.top, mapped.left + mapped.right,
                           mapped.top + mapped.bottom};
    RECT actual;
    GetWindowRect(control, &actual);
    // Treats the rectangle as two points and takes both from screen to client coordinates, the
    // system in which the template places the controls.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right, expected.right);
    if (row.id != kCombo) {  // the combo box's height in the template is that of its list
      EXPECT_EQ(actual.bottom, expected.bottom);
    }
  }
  RECT size = {0, 0, 258, 79};
  MapDialogRect(dialog, &size);
  RECT client;
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, size.right);
  EXPECT_EQ(client.bottom, size.bottom);
}

}  // namespace
