// modeller.exe end to end under Wine: scripted runs of the real extension, the meshes they export,
// the pictures they take, and how the host answers the forced clicks of the dialog and the builder.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "modeller/program/screenshot_bmp.h"
#include "tests/support/mesh_readers.h"

namespace {

// Each test hands a step script to a separate modeller.exe process and judges it by what is left
// behind: exit code, console output, state log, OBJ meshes and BMP pictures. The fixture gives the
// test a directory of its own, and Play writes the script there, starts the program, waits for its
// end and returns an Outcome. The meshes and pictures are parsed only after Play has returned, so
// a half-written file is not read. The one test that acts during a run does so through Play's
// callback and keeps in step with the script through files. Meshes pile up in the scene within one
// run, so later exports are compared by their difference from the one before.
std::string DosPath(std::string unixPath) {
  for (char& c : unixPath)
    if (c == '/') c = '\\';
  // Wine maps drive Z: to the Unix root by default, so /src/samples becomes Z:\src\samples.
  return "Z:" + unixPath;
}

// Cuts the running test's own path at its last backslash. Play starts modeller.exe from this
// directory, so both programs must lie side by side.
std::string BinDirectory() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string s = path;
  return s.substr(0, s.find_last_of('\\'));
}

std::string SampleDirectory() { return DosPath(std::string(TELLUMORPH_SOURCE_DIR) + "/samples"); }

// False means the file could not be opened, and then text keeps its old content. An empty file
// gives true and an empty text.
bool ReadAll(const std::string& path, std::string& text) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[65536];
  size_t got;
  text.clear();
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return true;
}

// The ASSERT returns from this helper only: the test is marked as failed, but the caller runs on.
// An empty text still creates the file, which is how the cue files are made.
void WriteAll(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

// Splits at LF and drops one CR before it. A final line break adds no empty line, but blank lines
// inside are kept: "a\r\n\nb" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

struct MeshCounts {
  int objects = 0, vertices = 0, faces = 0;
};

// Counts the whole file, over all its objects. A missing file is recorded as a failure and gives
// zeros, so the caller can go on comparing without a check of its own.
MeshCounts CountObj(const std::string& path) {
  std::string text;
  MeshCounts counts;
  if (!ReadAll(path, text)) {
    ADD_FAILURE() << "no mesh file " << path;
    return counts;
  }
  MeshFile mesh;
  EXPECT_EQ(ReadObj(text, &mesh), "") << path;
  counts.objects = int(mesh.meshNames.size());
  counts.vertices = int(mesh.positions.size());
  counts.faces = int(mesh.faces.size());
  return counts;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top down
};

// Reads a 24-bit bottom-up BMP as the program writes them.
bool ReadPicture(const std::string& path, Picture& picture) {
  std::string b;
  // 54 bytes are the 14-byte file header and the 40-byte info header. The size is tested before
  // any byte is looked at, which keeps the header reads below in range.
  if (!ReadAll(path, b) || b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
  // Each byte goes through uint8_t first: a plain char may be signed, and a value such as 0xF0
  // would then fill the upper bits with ones.
  auto le32 = [&](size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
  };
  picture.width = int(le32(18));
  picture.height = int(le32(22));
  // A negative height marks a top-down BMP, whose rows the loop below would turn upside down, so
  // it is refused together with empty pictures and other bit depths.
  if (picture.width <= 0 || picture.height <= 0 || uint8_t(b[28]) != 24) return false;
  // BMP rows are padded to a multiple of 4 bytes: 9 pixels take 27 bytes, and (27 + 3) / 4 * 4
  // gives 28.
  const size_t stride = (size_t(picture.width) * 3 + 3) / 4 * 4;
  const size_t offset = le32(10);
  if (b.size() < offset + stride * picture.height) return false;
  picture.pixels.resize(size_t(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    // The file stores the bottom row first, so y = 0 reads the last stored row.
    const size_t row = offset + stride * size_t(picture.height - 1 - y);
    for (int x = 0; x < picture.width; ++x) {
      const size_t at = row + 3 * size_t(x);
      // The bytes lie in the order blue, green, red; blue ends up in the lowest byte of the pixel.
      picture.pixels[size_t(y) * picture.width + x] = uint32_t(uint8_t(b[at])) |
                                                      uint32_t(uint8_t(b[at + 1])) << 8 |
                                                      uint32_t(uint8_t(b[at + 2])) << 16;
    }
  }
  return true;
}

// The region excludes x1 and y1 and is clipped to the picture, so a rectangle reaching past the
// edge is harmless and one wholly outside gives 0.
size_t DistinctColours(const Picture& p, int x0, int y0, int x1, int y1) {
  std::set<uint32_t> colours;
  for (int y = std::max(y0, 0); y < std::min(y1, p.height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, p.width); ++x)
      colours.insert(p.pixels[size_t(y) * p.width + x]);
  return colours.size();
}

// A small bitmap with varied brightness, written as the extension reads it.
std::string WriteTestBitmap(const std::string& path, int width, int height) {
  std::vector<uint32_t> pixels(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // For x = 3, y = 2 and a width of 9: 111 + 182 = 293, modulo 256 is 37, so red is 37, green
      // 218 and blue 3 * 255 / 9 = 85.
      const uint32_t v = uint32_t((x * 37 + y * 91) % 256);
      pixels[size_t(y) * width + x] = v << 16 | (255 - v) << 8 | uint32_t(x * 255 / width);
    }
  const std::vector<uint8_t> bytes =
      viewer::EncodeBmp24(pixels.data(), width, height, pixels.size());
  WriteAll(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

// The exit code starts at a value no test expects, so a process that never started cannot pass for
// a successful run.
struct Outcome {
  DWORD exitCode = 0xFFFFFFFF;
  std::string output;              // stdout and stderr, one line per step
  std::vector<std::string> state;  // the tool's state changes, in order
};

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    // Wine hands the same process ids out again and again: a directory left by an earlier run of
    // the same id would hold its screenshots, which a wait for a new one would take at once. Each
    // test takes a directory that does not exist yet.
    static int serial = 0;
    // Only a name already taken leads to the next serial. Any other error ends the loop without a
    // directory, and the test then fails as soon as WriteAll cannot open the script.
    do {
      dir_ = std::string(temp) + "tellumorph-program-" + std::to_string(GetCurrentProcessId()) +
             "-" + std::to_string(++serial);
    } while (!CreateDirectoryA(dir_.c_str(), nullptr) && GetLastError() == ERROR_ALREADY_EXISTS);
  }

  // Runs modeller.exe on the script; its outputs go to this test's directory.
  // `meanwhile` runs while the program does, with its process id.
  Outcome Play(const std::string& script, const std::function<void(DWORD)>& meanwhile = {}) {
    Outcome run;
    const std::string scriptPath = dir_ + "\\test.script";
    const std::string outputPath = dir_ + "\\output.txt";
    const std::string statePath = dir_ + "\\state.txt";
    WriteAll(scriptPath, script);
    // The child can write to the output file only if the handle is inheritable, set by TRUE here,
    // and CreateProcessA is told to pass handles on.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(output, INVALID_HANDLE_VALUE);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // Without this flag the three handles set below would be ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    std::string command = "\"" + BinDirectory() + "\\modeller.exe\" --script \"" + scriptPath +
                          "\" --out \"" + dir_ + "\" --state-file \"" + statePath + "\"";
    PROCESS_INFORMATION process = {};
    // With no application name given, the program is taken from the start of the command line,
    // hence the quotes around its path. The call may write to that buffer, so it gets the string's
    // own mutable data.
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        BinDirectory().c_str(), &startup, &process);
    // The child has its own inherited copy; this one is closed whether or not the start succeeded.
    CloseHandle(output);
    EXPECT_TRUE(started) << command;
    if (!started) return run;
    // Runs on this thread before the wait, so the 180 s start only when it returns. A fatal
    // assertion inside it leaves the callback alone, and the process is still waited for below.
    if (meanwhile) meanwhile(process.dwProcessId);
    if (WaitForSingleObject(process.hProcess, 180000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "modeller.exe did not end within 180 s";
      TerminateProcess(process.hProcess, 99);
      // TerminateProcess returns before the process is gone. Without this second wait the exit
      // code could still read as "still active" and the output file could be in use.
      WaitForSingleObject(process.hProcess, 10000);
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    ReadAll(outputPath, run.output);
    std::string state;
    // A missing state file is no failure here; it leaves the list empty, and a test that expects
    // entries notices.
    if (ReadAll(statePath, state)) run.state = Lines(state);
    return run;
  }

  std::string Path(const std::string& name) const { return dir_ + "\\" + name; }

  std::string dir_;
};

using StateLog = std::vector<std::string>;

// One process builds all three meshes, so one.obj holds the plane, two.obj the plane and the
// cylinder, and three.obj all of them.
TEST_F(ProgramTest, TheThreeSamplesEndToEnd) {
  const std::string samples = SampleDirectory();
  const Outcome run = Play(
      "activate\n"
      "select plane\n"
      "tessellate off\n"
      "load " +
      samples +
      "\\terrain.bmp\n"
      "screenshot plane\n"
      "create\n"
      "wait\n"
      "expect inactive\n"
      "screenshot plane-built\n"
      "export one.obj\n"
      "activate\n"
      "select cylinder\n"
      "tessellate off\n"
      "load " +
      samples +
      "\\pattern.bmp\n"
      "create\n"
      "wait\n"
      "export two.obj\n"
      "activate\n"
      "select sphere\n"
      "tessellate off\n"
      "load " +
      samples +
      "\\planet.bmp\n"
      "create\n"
      "wait\n"
      "expect scene 3\n"
      "screenshot all\n"
      "export three.obj\n");
  ASSERT_EQ(run.exitCode, 0u) << run.output;

  // terrain 192 x 128, pattern 128 x 96, planet 256 x 128.
  const MeshCounts plane{1, 192 * 128 + 190 * 126, 2 * 191 * 127};
  // That is 12288 vertices and 12162 faces. The plane above comes to 48516 vertices and 48514
  // faces, as for two grids of 192 x 128 points that share their border.
  const MeshCounts cylinder{1, 128 * 96, 128 * 95 + 2};
  const MeshCounts sphere{1, 256 * 128 + 2, 256 * 129};
  const MeshCounts one = CountObj(Path("one.obj")), two = CountObj(Path("two.obj")),
                   three = CountObj(Path("three.obj"));
  EXPECT_EQ(one.objects, 1);
  EXPECT_EQ(one.vertices, plane.vertices);
  EXPECT_EQ(one.faces, plane.faces);
  EXPECT_EQ(two.objects, 2);
  // Subtracting the previous export leaves the counts of the newest mesh alone.
  EXPECT_EQ(two.vertices - one.vertices, cylinder.vertices);
  EXPECT_EQ(two.faces - one.faces, cylinder.faces);
  EXPECT_EQ(three.objects, 3);
  EXPECT_EQ(three.vertices - two.vertices, sphere.vertices);
  EXPECT_EQ(three.faces - two.faces, sphere.faces);

  // The view before any build is the bare background; with meshes it is shaded in many tones.
  struct Shot {
    const char* file;
    size_t minColours;
  };
  const Shot shots[] = {{"plane-built-view.bmp", 32}, {"all-view.bmp", 32}};
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.file);
    Picture picture;
    ASSERT_TRUE(ReadPicture(Path(shot.file), picture));
    EXPECT_GT(DistinctColours(picture, 0, 0, picture.width, picture.height), shot.minColours);
  }
  Picture empty;
  ASSERT_TRUE(ReadPicture(Path("plane-view.bmp"), empty));
  EXPECT_EQ(DistinctColours(empty, 0, 0, empty.width, empty.height), 1u);
  // The dialog with the terrain loaded: its preview square, left of the controls, shows the
  // picture's greys. The region stays inside the square for any usual frame and caption size.
  Picture dialog;
  ASSERT_TRUE(ReadPicture(Path("plane-dialog.bmp"), dialog));
  EXPECT_GT(dialog.width, 300);
  EXPECT_GT(DistinctColours(dialog, 8, 40, 128, 150), 16u);
}

// Polls for up to 1500 * 20 ms = 30 s, then asks once more for the result. It shows that the file
// exists, not that it is fully written; callers use it as a signal and read the picture after the
// program has ended.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 1500 && GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
    Sleep(20);
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct ViewSearch {
  DWORD process;
  HWND view;
};

// EnumWindows goes on while this returns TRUE. The process id is compared as well as the class
// name, so the window of another modeller.exe is passed over. A main window without the view child
// does not end the search either.
BOOL CALLBACK FindView(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<ViewSearch*>(lParam);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  if (process == search->process && std::string(name) == "TellumorphModeller") {
    search->view = FindWindowExA(window, nullptr, "TellumorphModellerView", nullptr);
    return search->view == nullptr;
  }
  return TRUE;
}

// Takes the top left pixel as the background, so a mesh reaching into that corner would turn the
// count around.
size_t CoveredPixels(const Picture& p) {
  size_t covered = 0;
  for (uint32_t pixel : p.pixels) covered += pixel != p.pixels[0];
  return covered;
}

TEST_F(ProgramTest, DraggingTheViewOrbitsTheCameraAndTheWheelZooms) {
  const std::string bitmap = WriteTestBitmap(Path("orbit.bmp"), 9, 6);
  // The script waits for this test's cue after each gesture, so each picture follows its gesture
  // however slowly either process runs. The gestures are sent, not posted: the view has handled
  // them when SendMessage returns, before the cue is written.
  const Outcome run =
      Play("activate\nselect plane\nload " + bitmap +
               "\ncreate\nwait\nscreenshot first\nawait dragged\nscreenshot turned\nawait wheeled\n"
               "screenshot closer\n",
           [&](DWORD process) {
             ViewSearch search{process, nullptr};
             ASSERT_TRUE(WaitForFile(Path("first-view.bmp")));
             // The search waits for the first picture, because by then the program surely has its
             // windows up.
             EnumWindows(FindView, reinterpret_cast<LPARAM>(&search));
             ASSERT_NE(search.view, nullptr) << "the view window is not found";
             // A drag to the right: the camera turns about the scene.
             SendMessageA(search.view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 300));
             SendMessageA(search.view, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(400, 320));
             SendMessageA(search.view, WM_LBUTTONUP, 0, MAKELPARAM(400, 320));
             WriteAll(Path("dragged"), "");
             ASSERT_TRUE(WaitForFile(Path("turned-view.bmp")));
             // Two notches of the wheel towards the scene.
             SendMessageA(search.view, WM_MOUSEWHEEL, MAKEWPARAM(0, 240), MAKELPARAM(300, 300));
             WriteAll(Path("wheeled"), "");
           });
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  Picture first, turned, closer;
  ASSERT_TRUE(ReadPicture(Path("first-view.bmp"), first));
  ASSERT_TRUE(ReadPicture(Path("turned-view.bmp"), turned));
  ASSERT_TRUE(ReadPicture(Path("closer-view.bmp"), closer));
  EXPECT_NE(first.pixels, turned.pixels);
  // The comparison is with the turned picture, since the drag itself changes how much the mesh
  // covers. With 40000 pixels covered before the wheel, more than 50000 are needed after it.
  EXPECT_GT(CoveredPixels(closer), CoveredPixels(turned) * 5 / 4);
}

TEST_F(ProgramTest, TessellatedMeshesHaveTheEstimatedCounts) {
  const std::string bitmap = WriteTestBitmap(Path("seven-by-five.bmp"), 7, 5);
  std::string script;
  for (const char* type : {"plane", "cylinder", "sphere"})
    script += std::string("activate\nselect ") + type + "\ntessellate on\nload " + bitmap +
              "\ncreate\nwait\nexport " + type + ".obj\n";
  const Outcome run = Play(script);
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  const int W = 7, H = 5;
  const MeshCounts plane = CountObj(Path("plane.obj")), cylinder = CountObj(Path("cylinder.obj")),
                   sphere = CountObj(Path("sphere.obj"));
  // With 7 x 5 pixels the plane has 35 + 15 = 50 vertices and 96 triangles, the cylinder 35 and
  // 66, the sphere 37 and 70. All three satisfy faces = 2 * vertices - 4, the rule for a closed
  // triangle mesh without holes through it.
  EXPECT_EQ(plane.vertices, W * H + (W - 2) * (H - 2));
  EXPECT_EQ(plane.faces, 4 * (W - 1) * (H - 1));
  EXPECT_EQ(cylinder.vertices - plane.vertices, W * H);
  EXPECT_EQ(cylinder.faces - plane.faces, 2 * W * H - 4);
  EXPECT_EQ(sphere.vertices - cylinder.vertices, W * H + 2);
  EXPECT_EQ(sphere.faces - cylinder.faces, 2 * W * H);
}

// The host's answer to each forced click, as the program logs its tool state.
TEST_F(ProgramTest, ForcedClicksReleaseTheToolOnlyWhileItIsActive) {
  const std::string bitmap = WriteTestBitmap(Path("small.bmp"), 6, 5);
  struct Row {
    const char* label;
    std::string script;
    // Compared as a whole and in order, so a surplus state change fails the row too. The 300 ms
    // sleeps in the scripts leave time for the closing dialog's late click to reach the log.
    StateLog expected;
  };
  const Row rows[] = {
      {"the dialog's close box: the host deactivates the extension",
       "activate\nclose\nexpect inactive\nsleep 300\n",
       {"click: active", "forced click: inactive"}},
      {"the end of a build: deactivated, and the click of the closing dialog is ignored",
       "activate\nselect plane\nload " + bitmap + "\ncreate\nwait\nexpect inactive\nsleep 300\n",
       {"click: active", "forced click: inactive", "forced click: ignored (inactive)"}},
      {"during deactivation: the closing dialog's click cannot reopen it",
       "activate\ndeactivate\nexpect inactive\nsleep 300\nexpect inactive\n",
       {"click: active", "click: inactive", "forced click: ignored (inactive)"}},
      {"after a release the tool activates again",
       "activate\nclose\nexpect inactive\nactivate\nexpect active\ndeactivate\nsleep 300\n",
       {"click: active", "forced click: inactive", "click: active", "click: inactive",
        "forced click: ignored (inactive)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Outcome run = Play(row.script);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.state, row.expected) << run.output;
  }
}

TEST_F(ProgramTest, AStoredBitmapThatIsGoneIsDismissedAsTheDialogOpens) {
  // The first run leaves the bitmap's name in the settings; then the file goes away.
  const std::string bitmap = WriteTestBitmap(Path("gone.bmp"), 5, 4);
  const Outcome first = Play("activate\nload " + bitmap + "\ndeactivate\n");
  ASSERT_EQ(first.exitCode, 0u) << first.output;
  // Deleted between the two runs: the first must still load it, the second must find only its
  // name.
  ASSERT_TRUE(DeleteFileA(bitmap.c_str()));
  const Outcome second = Play("activate\nselect cylinder\ndeactivate\n");
  EXPECT_EQ(second.exitCode, 0u) << second.output;
  const std::vector<std::string> lines = Lines(second.output);
  std::string activate;
  for (const std::string& line : lines)
    if (line.rfind("step 1 (activate): ok (dismissed: ", 0) == 0) activate = line;
  // If no line has the prefix, the string is still empty and the search fails, so this also checks
  // that step 1 went on after a dismissed box.
  EXPECT_NE(activate.find("gone.bmp"), std::string::npos) << second.output;
  EXPECT_EQ(second.state,
            (StateLog{"click: active", "click: inactive", "forced click: ignored (inactive)"}));
}

TEST_F(ProgramTest, AFailingStepIsReportedOnOneLineAndEndsTheRun) {
  // A 2 x 2 bitmap is refused by the extension's load with a message box naming the file.
  const std::string tiny = WriteTestBitmap(Path("tiny.bmp"), 2, 2);
  struct Row {
    const char* label;
    std::string script;
    DWORD exitCode;
    std::string linePrefix;
    // An empty string is found in any line, so rows whose prefix already says everything leave it
    // empty.
    std::string lineContains;
  };
  const Row rows[] = {
      {"the extension's error box", "activate\nload " + tiny + "\ncreate\n", 1,
       "step 2 (load " + tiny + "): ", "tiny.bmp"},
      {"a file that does not exist", "activate\nload " + Path("missing.bmp") + "\n", 1,
       "step 2 (load " + Path("missing.bmp") + "): ", "missing.bmp"},
      {"a dialog action after the dialog has closed", "activate\nclose\nselect plane\n", 1,
       "step 3 (select plane): the Tellumorph dialog is not open", ""},
      {"deactivate while released", "deactivate\n", 1,
       "step 1 (deactivate): the tool is not active", ""},
      {"wait without a build", "activate\nwait\n", 1, "step 2 (wait): no build was started", ""},
      {"an unknown action", "activate\nfly\n", 2, "modeller: step 2 (fly): unknown action 'fly'",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Outcome run = Play(row.script);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.output;
    const std::vector<std::string> lines = Lines(run.output);
    std::string failure;
    for (const std::string& line : lines)
      if (line.rfind(row.linePrefix, 0) == 0) failure = line;
    // Fatal, so the remaining rows are not run. It also guarantees that lines is not empty when
    // back() is called below.
    ASSERT_FALSE(failure.empty()) << run.output;
    EXPECT_NE(failure.find(row.lineContains), std::string::npos) << failure;
    // Exit code 1 stands for a step that failed while running; the unknown action ends with 2 and
    // is not held to being the last line.
    if (row.exitCode == 1) {
      // Nothing runs after the failing step.
      EXPECT_EQ(lines.back(), failure);
    }
  }
}

}  // namespace
