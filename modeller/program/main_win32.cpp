// modeller.exe: the stand-in host program. It loads tellumorph.dll as the host does, gives it a
// toolbar button, draws the scene of the stand-in host in its main view, exports it, and in
// scripted mode plays a list of user actions against the real dialog.
#include <windows.h>
// after windows.h, which it needs
#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/tsxapi.h"
#include "modeller/program/program_win32.h"
#include "modeller/program/screenshot_bmp.h"
#include "modeller/program/view_render.h"
#include "modeller/tsxapi_probe.h"

namespace {

using namespace modeller_program;

// Hosts one extension DLL in a window with a check button, a 3D view and a File menu. WinMain
// reads the options, loads the extension, builds the windows and then runs the message loop. The
// shared state sits in gProgram, and clicks, timer ticks and the script's messages reach it
// through MainProc and ViewProc on the main thread. Activate and Deactivate carry the tool state
// to the extension, while RefreshScene copies the scene into meshes that RenderView draws into a
// bitmap and PaintView copies to the screen. A forced click from another thread is only posted, so
// it takes its turn among the other messages.
constexpr int32_t kHostExtensionId = 7;  // what this host calls the one extension it loads
constexpr int kToolbarHeight = 34;
constexpr int kToolButtonId = 100;
constexpr int kMenuExport = 200;
constexpr int kMenuNewScene = 201;
constexpr int kMenuExit = 202;
constexpr UINT_PTR kSceneTimer = 1;
constexpr char kMainClass[] = "TellumorphModeller";
constexpr char kViewClass[] = "TellumorphModellerView";
constexpr uint32_t kBackground = 0x2A3340;
// Indexed by the object's place in the scene modulo six, so object 6 has the colour of object 0
// again.
constexpr uint32_t kPalette[] = {0xD8B070, 0x70A8D8, 0x98D070, 0xD87898, 0xC0C0C0, 0xB090E0};

// The extension's four entry points, all cdecl.
using GetDataProc = int32_t(__cdecl*)(void* buffer, int32_t hostId);
using ClickProc = int32_t(__cdecl*)(void);
using VoidProc = void(__cdecl*)(void);

// LoadExtension returns true only with all four pointers set, and WinMain stops otherwise, so the
// window code calls them without a null check.
struct Extension {
  HMODULE module = nullptr;
  GetDataProc getData = nullptr;
  ClickProc onLeftClick = nullptr;
  VoidProc onRightClick = nullptr;
  VoidProc deactivate = nullptr;
  char name[33] = {};
};

// Apart from the window handle that ForcedClickHandler reads to post its message, the window code
// uses these fields on the main thread and takes no lock.
struct Program {
  HINSTANCE instance = nullptr;
  HWND main = nullptr;
  HWND button = nullptr;
  HWND view = nullptr;
  Extension extension;
  bool active = false;  // the host's tool state: the extension has been activated and not released
  FILE* stateFile = nullptr;

  // The main view.
  std::vector<viewer::Mesh> meshes;
  // Starts at a value that no object count has, so the first look at the scene counts as a change.
  int32_t sceneCount = -1;
  // Compared by address and not dereferenced, so it may outlive its object. It shows a change when
  // the scene was emptied and filled again to the same count.
  tsxPolyhedron* lastObject = nullptr;
  viewer::OrbitCamera camera;
  viewer::Image image;
  // Kept between paints and replaced only when the view's size changes. dibBits points into its
  // memory and goes with it.
  HBITMAP dib = nullptr;
  void* dibBits = nullptr;
  int dibWidth = 0, dibHeight = 0;
  bool dragging = false;
  // The last mouse position in view coordinates. It moves along with each mouse message, so the
  // camera gets the step since the previous message and not the distance from the start of the
  // drag.
  POINT dragFrom{};

  // Scripted mode.
  bool scripted = false;
  ScriptRun run;
  int exitCode = 0;
};

Program gProgram;

// Without a state file this does nothing. Each line is flushed at once, so another process can
// read it while the program runs.
void LogState(const char* line) {
  if (gProgram.stateFile == nullptr) return;
  std::fprintf(gProgram.stateFile, "%s\n", line);
  std::fflush(gProgram.stateFile);
}

// The button is a plain BS_CHECKBOX, which does not change its own mark on a click, so the mark
// has to be set from the tool state after every change.
void ShowToolState() {
  SendMessageA(gProgram.button, BM_SETCHECK, gProgram.active ? BST_CHECKED : BST_UNCHECKED, 0);
}

// The button clicked while the tool is released: activate the extension.
void Activate() {
  // Set before the call, so a forced click that is handled while onLeftClick is still running
  // finds the tool active and can release it.
  gProgram.active = true;
  ShowToolState();
  LogState("click: active");
  gProgram.extension.onLeftClick();
}

// Releasing the tool. The state is cleared first, so that the forced click the dialog sends while
// it closes finds the tool released and cannot start a second activation.
void Deactivate(const char* why) {
  gProgram.active = false;
  ShowToolState();
  LogState(why);
  gProgram.extension.deactivate();
}

void OnToolButton() {
  if (gProgram.active)
    Deactivate("click: inactive");
  else
    Activate();
}

// A forced click, handled on the main thread in posting order: it releases the tool.
void OnForcedClick(int32_t hostId) {
  if (hostId != kHostExtensionId) {
    LogState("forced click: ignored (unknown extension id)");
    return;
  }
  // Two forced clicks in a row release the tool once: the second finds it inactive and is only
  // logged.
  if (gProgram.active)
    Deactivate("forced click: inactive");
  else
    LogState("forced click: ignored (inactive)");
}

// Runs on whichever thread calls tsxForceLeftClick: only posts, never touches the window state.
void TSXAPI ForcedClickHandler(int32_t hostExtensionId, void*) {
  // The id passes through uint32_t so that it survives the wider WPARAM: -1 travels as 0xFFFFFFFF
  // and MainProc's casts turn it back into -1.
  PostMessageA(gProgram.main, kForcedClickMessage, WPARAM(uint32_t(hostExtensionId)), 0);
}

// --- the main view ---------------------------------------------------------------------------

viewer::Mesh ReadMesh(tsxPolyhedron* object, uint32_t colour) {
  viewer::Mesh mesh;
  mesh.colour = colour;
  const int32_t vertexCount = tsxProbeVertexCount(object);
  const tsxVertex* vertices = tsxProbeVertices(object);
  float transform[12];
  // Only a result of 1 means that the array was filled; with any other result the vertices are
  // taken as they are, and the array is not read.
  const bool transformed = tsxProbeTransform(object, transform) == 1;
  if (vertices != nullptr && vertexCount > 0) {
    mesh.vertices.reserve(size_t(vertexCount));
    for (int32_t i = 0; i < vertexCount; ++i) {
      const viewer::Vec3 v{vertices[i].x, vertices[i].y, vertices[i].z};
      mesh.vertices.push_back(transformed ? viewer::ApplyTransform(transform, v) : v);
    }
  }
  const int32_t faceCount = tsxProbeFaceCount(object);
  // One buffer serves all faces of the object and only grows, so most faces need no allocation.
  std::vector<int32_t> indices(64);
  for (int32_t f = 0; f < faceCount; ++f) {
    // A result above the buffer's size is taken as the size needed. For a face of 100 vertices the
    // first call gives 100, the buffer grows from 64 to 100 entries and the second call fetches
    // the face.
    int32_t n = tsxProbeFaceVertices(object, f, indices.data(), int32_t(indices.size()));
    if (n > int32_t(indices.size())) {
      indices.resize(size_t(n));
      n = tsxProbeFaceVertices(object, f, indices.data(), n);
    }
    // Fewer than three vertices make no face, and the upper bound keeps AddFace from reading past
    // the buffer should the second call report a still larger count.
    if (n >= 3 && n <= int32_t(indices.size())) viewer::AddFace(mesh, indices.data(), n);
  }
  return mesh;
}

void RenderView() {
  RECT client;
  GetClientRect(gProgram.view, &client);
  // An empty client area is drawn as 1 x 1, because a DIB section cannot be created with a side of
  // zero.
  const int width = client.right > 0 ? client.right : 1,
            height = client.bottom > 0 ? client.bottom : 1;
  if (gProgram.image.width != width || gProgram.image.height != height)
    viewer::ResizeImage(gProgram.image, width, height);
  viewer::RenderScene(gProgram.image, gProgram.camera, gProgram.meshes, kBackground);
  if (gProgram.dib == nullptr || gProgram.dibWidth != width || gProgram.dibHeight != height) {
    // PaintView selects the bitmap out of its memory DC before it returns, so no DC holds it here
    // and the deletion can succeed.
    if (gProgram.dib != nullptr) DeleteObject(gProgram.dib);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top down, as the image holds its rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    gProgram.dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &gProgram.dibBits, nullptr, 0);
    gProgram.dibWidth = width;
    gProgram.dibHeight = height;
  }
  // Rows of 32-bit pixels need no padding, so image and bitmap have the same layout and one copy
  // of width * height * 4 bytes does it.
  if (gProgram.dib != nullptr && gProgram.dibBits != nullptr)
    std::memcpy(gProgram.dibBits, gProgram.image.pixels.data(), gProgram.image.pixels.size() * 4);
  InvalidateRect(gProgram.view, nullptr, FALSE);
}

// Reads the scene again when it has changed since the last look, and frames it.
void RefreshScene(bool force) {
  // The timer comes here four times a second, so an unchanged count and last object end the call
  // before any mesh is read. Force skips that test for the first display and for a new scene.
  const int32_t count = tsxProbeSceneCount();
  tsxPolyhedron* last = count > 0 ? tsxProbeSceneObject(count - 1) : nullptr;
  if (!force && count == gProgram.sceneCount && last == gProgram.lastObject) return;
  gProgram.sceneCount = count;
  gProgram.lastObject = last;
  gProgram.meshes.clear();
  for (int32_t i = 0; i < count; ++i) {
    tsxPolyhedron* object = tsxProbeSceneObject(i);
    // The colour follows the scene index and not the number of meshes, so a skipped null object
    // does not shift the colours of those after it.
    if (object != nullptr)
      gProgram.meshes.push_back(
          ReadMesh(object, kPalette[size_t(i) % (sizeof kPalette / sizeof kPalette[0])]));
  }
  RECT client;
  GetClientRect(gProgram.view, &client);
  // Reached only after the scene was read again; a timer tick without a change leaves the camera
  // as the user turned it.
  viewer::FrameBox(gProgram.camera, viewer::BoundingBox(gProgram.meshes), client.right,
                   client.bottom);
  RenderView();
}

void PaintView(HDC dc) {
  // A paint can come before anything was drawn. If the bitmap still does not exist after
  // RenderView, its creation failed and there is nothing to copy.
  if (gProgram.dib == nullptr) RenderView();
  if (gProgram.dib == nullptr) return;
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, gProgram.dib);
  BitBlt(dc, 0, 0, gProgram.dibWidth, gProgram.dibHeight, memory, 0, 0, SRCCOPY);
  // The old bitmap goes back in first: a bitmap that is still selected into a DC cannot be
  // deleted, and RenderView deletes this one when the size changes.
  SelectObject(memory, old);
  DeleteDC(memory);
}

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      PaintView(dc);
      EndPaint(window, &paint);
      return 0;
    }
    // Sent when another window or program asks for the view's picture; the DC to draw into comes
    // in wParam, so BeginPaint is not used.
    case WM_PRINTCLIENT:
      PaintView(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the view paints every pixel
    case WM_SIZE:
      RenderView();
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(window);
      // With the capture the view keeps getting mouse moves, and the button's release, when the
      // pointer leaves it during a drag.
      SetCapture(window);
      gProgram.dragging = true;
      // The casts to short keep the sign, as a captured mouse can be left of or above the view: a
      // low word of 0xFFF6 is -10, not 65526.
      gProgram.dragFrom = {short(LOWORD(lParam)), short(HIWORD(lParam))};
      return 0;
    case WM_MOUSEMOVE:
      if (gProgram.dragging) {
        const POINT at{short(LOWORD(lParam)), short(HIWORD(lParam))};
        viewer::Orbit(gProgram.camera, at.x - gProgram.dragFrom.x, at.y - gProgram.dragFrom.y);
        gProgram.dragFrom = at;
        RenderView();
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (gProgram.dragging) {
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED straight back to this
        // procedure; that nested call then finds no drag and does nothing.
        gProgram.dragging = false;
        if (message == WM_LBUTTONUP) ReleaseCapture();
      }
      return 0;
    case WM_MOUSEWHEEL:
      viewer::Zoom(gProgram.camera, GET_WHEEL_DELTA_WPARAM(wParam));
      RenderView();
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool WriteViewShot(const char* path) {
  // Looks at the scene now instead of at the next timer tick, so objects added just before the
  // request are in the picture.
  RefreshScene(false);
  RenderView();
  const viewer::Image& image = gProgram.image;
  return viewer::WriteBmp24(path, image.pixels.data(), image.width, image.height,
                            image.pixels.size());
}

void ExportFromMenu() {
  // Serves both ways: it holds the suggested name when the dialog opens and the chosen path when
  // it returns.
  char path[MAX_PATH] = "scene.obj";
  OPENFILENAMEA request = {};
  request.lStructSize = sizeof(request);
  request.hwndOwner = gProgram.main;
  // The list must end with two NULs; the written one and the literal's own make the pair.
  request.lpstrFilter = "Wavefront OBJ (*.obj)\0*.obj\0";
  request.nFilterIndex = 1;
  request.lpstrFile = path;
  request.nMaxFile = sizeof path;
  request.lpstrTitle = "Export scene";
  request.lpstrDefExt = "obj";
  request.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  // Also false when the user cancels, so no message is shown.
  if (!GetSaveFileNameA(&request)) return;
  if (tsxProbeExportScene(path) != 0) {
    const std::string text = std::string("The scene could not be written to ") + path + ".";
    MessageBoxA(gProgram.main, text.c_str(), "Modeller", MB_OK | MB_ICONERROR);
  }
}

void NewScene() {
  // The forced refresh drops the meshes of the old scene at once. Both callers in MainProc refuse
  // while the tool is active.
  tsxProbeReset();
  RefreshScene(true);
}

// The button sits 4 pixels from the top and is 34 - 8 = 26 high. A client area 500 high leaves 466
// for the view, and one of 34 or less leaves 0 instead of a negative height.
void LayOut() {
  RECT client;
  GetClientRect(gProgram.main, &client);
  MoveWindow(gProgram.button, 4, 4, 110, kToolbarHeight - 8, TRUE);
  MoveWindow(gProgram.view, 0, kToolbarHeight, client.right,
             client.bottom > kToolbarHeight ? client.bottom - kToolbarHeight : 0, TRUE);
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kToolButtonId:
          if (HIWORD(wParam) == BN_CLICKED) OnToolButton();
          return 0;
        case kMenuExport:
          ExportFromMenu();
          return 0;
        case kMenuNewScene:
          if (gProgram.active)
            MessageBoxA(window, "Release the Tellumorph tool before emptying the scene.",
                        "Modeller", MB_OK);
          else
            NewScene();
          return 0;
        case kMenuExit:
          // Takes the same way as the window's close box, so the tool is released in one place,
          // under WM_CLOSE.
          PostMessageA(window, WM_CLOSE, 0, 0);
          return 0;
      }
      break;
    case WM_CONTEXTMENU:
      // A right click on the extension's button goes to the extension, as in the host.
      if (reinterpret_cast<HWND>(wParam) == gProgram.button) {
        gProgram.extension.onRightClick();
        return 0;
      }
      break;
    case WM_SIZE:
      LayOut();
      return 0;
    case WM_TIMER:
      if (wParam == kSceneTimer) RefreshScene(false);
      return 0;
    case WM_MOUSEWHEEL:
      // The wheel message goes to the window with the focus, which may be this one. ViewProc
      // answers it without DefWindowProc, which would pass it up to the parent again.
      return SendMessageA(gProgram.view, message, wParam, lParam);
    case kForcedClickMessage:
      OnForcedClick(int32_t(uint32_t(wParam)));
      // Shows what the extension left in the scene right away instead of at the next tick.
      RefreshScene(false);
      return 0;
    case kStateQueryMessage: {
      auto* query = reinterpret_cast<StateQuery*>(lParam);
      // Filled before the event is set, because the waiting thread may read the query and let it
      // go as soon as it wakes. Nothing here touches the query after SetEvent.
      query->active = gProgram.active;
      SetEvent(query->answered);
      return 0;
    }
    case kViewShotMessage:
      return WriteViewShot(reinterpret_cast<const char*>(lParam)) ? 1 : 0;
    case kNewSceneMessage:
      if (gProgram.active) return 0;
      NewScene();
      return 1;
    case kScriptDoneMessage:
      // Stored before DestroyWindow, since WM_DESTROY hands it to PostQuitMessage and it becomes
      // the result of RunMessageLoop.
      gProgram.exitCode = int(wParam);
      // A finished script leaves the host as a user would: the tool released, then the program
      // closed. After a failure the dialog may be stuck in a modal loop, so it is left alone.
      if (gProgram.exitCode == 0 && gProgram.active) Deactivate("exit: inactive");
      DestroyWindow(window);
      return 0;
    case WM_CLOSE:
      // Comes before DestroyWindow, so the button and the view, which is the dialog's parent,
      // still exist while the extension closes down.
      if (gProgram.active) Deactivate("exit: inactive");
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      KillTimer(window, kSceneTimer);
      PostQuitMessage(gProgram.exitCode);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Loads the extension as the host does and fetches its registration record.
bool LoadExtension(std::string& error) {
  Extension& e = gProgram.extension;
  e.module = LoadLibraryA("tellumorph.dll");
  if (e.module == nullptr) {
    error = "tellumorph.dll could not be loaded (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  e.getData = reinterpret_cast<GetDataProc>(
      reinterpret_cast<void*>(GetProcAddress(e.module, "tsxGetData")));
  e.onLeftClick = reinterpret_cast<ClickProc>(
      reinterpret_cast<void*>(GetProcAddress(e.module, "tsxOnLeftClick")));
  e.onRightClick = reinterpret_cast<VoidProc>(
      reinterpret_cast<void*>(GetProcAddress(e.module, "tsxOnRightClick")));
  e.deactivate = reinterpret_cast<VoidProc>(
      reinterpret_cast<void*>(GetProcAddress(e.module, "tsxDeactivate")));
  if (!e.getData || !e.onLeftClick || !e.onRightClick || !e.deactivate) {
    error =
        "tellumorph.dll lacks one of tsxGetData, tsxOnLeftClick, tsxOnRightClick, tsxDeactivate";
    return false;
  }
  // Zeroed first, so a call that fills in no name leaves it empty and the fallback below applies.
  // Only the first 32 bytes are used here.
  unsigned char record[100] = {};
  e.getData(record, kHostExtensionId);
  std::memcpy(e.name, record, 32);  // the name field, NUL padded; e.name keeps a final NUL
  if (e.name[0] == '\0') std::strcpy(e.name, "extension");
  return true;
}

bool ReadText(const std::string& path, std::string& text) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return true;
}

// A scripted run gets no message box, as it would wait for a click that nobody makes.
void Fail(const std::string& line) {
  std::fprintf(stderr, "modeller: %s\n", line.c_str());
  std::fflush(stderr);
  if (!gProgram.scripted) MessageBoxA(nullptr, line.c_str(), "Modeller", MB_OK | MB_ICONERROR);
}

const char kUsage[] = "usage: modeller.exe [--script FILE [--out DIR]] [--state-file FILE]";

struct CommandLine {
  std::string scriptPath;
  std::string outDirectory = ".";
  std::string statePath;
};

// The options; false (after saying why on stderr) for an unknown one.
bool ParseCommandLine(CommandLine* line) {
  for (int i = 1; i < __argc; ++i) {
    const std::string arg = __argv[i];
    // An option without its value matches none of the branches, so a lone --script is reported as
    // an unknown argument.
    const bool hasValue = i + 1 < __argc;
    if (arg == "--script" && hasValue)
      line->scriptPath = __argv[++i];
    else if (arg == "--out" && hasValue)
      line->outDirectory = __argv[++i];
    else if (arg == "--state-file" && hasValue)
      line->statePath = __argv[++i];
    else {
      gProgram.scripted = true;  // report on stderr, no message box
      Fail(std::string("unknown argument '") + arg + "'; " + kUsage);
      return false;
    }
  }
  // A script path alone decides the mode; --out without --script has no effect.
  gProgram.scripted = !line->scriptPath.empty();
  return true;
}

// Reads and parses the script and makes its output directory; false when the script is unusable.
bool LoadScript(const CommandLine& line) {
  std::string text;
  if (!ReadText(line.scriptPath, text)) {
    Fail("cannot read the script " + line.scriptPath);
    return false;
  }
  const viewer::Script script = viewer::ParseScript(text);
  if (!script.error.empty()) {
    Fail(script.error);
    return false;
  }
  gProgram.run.steps = script.steps;
  gProgram.run.scriptDirectory = viewer::DirectoryOf(line.scriptPath);
  gProgram.run.outDirectory = line.outDirectory;
  // Makes the last directory of the path only, so its parents must exist.
  CreateDirectoryA(line.outDirectory.c_str(), nullptr);  // may exist already
  return true;
}

bool OpenStateFile(const std::string& statePath) {
  // Mode "w" empties a file left by an earlier run.
  gProgram.stateFile = std::fopen(statePath.c_str(), "w");
  if (gProgram.stateFile != nullptr) return true;
  Fail("cannot write the state file " + statePath);
  return false;
}

void RegisterWindowClasses(HINSTANCE instance) {
  WNDCLASSA mainClass = {};
  mainClass.lpfnWndProc = MainProc;
  mainClass.hInstance = instance;
  mainClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  mainClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  mainClass.lpszClassName = kMainClass;
  RegisterClassA(&mainClass);
  // Has no background brush, as ViewProc answers WM_ERASEBKGND itself.
  WNDCLASSA viewClass = {};
  viewClass.lpfnWndProc = ViewProc;
  viewClass.hInstance = instance;
  viewClass.hCursor = LoadCursorA(nullptr, IDC_SIZEALL);
  viewClass.lpszClassName = kViewClass;
  RegisterClassA(&viewClass);
}

HMENU MakeMenu() {
  // The popup belongs to the menu bar once appended, and the bar to the window it is given to, so
  // both are destroyed with that window.
  HMENU menu = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, kMenuExport, "&Export scene (OBJ)...");
  AppendMenuA(file, MF_STRING, kMenuNewScene, "&New scene");
  AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(file, MF_STRING, kMenuExit, "E&xit");
  AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  return menu;
}

// The main window with the extension's tool button and the view; false when there is no display.
bool CreateWindows(HINSTANCE instance) {
  gProgram.main = CreateWindowA(kMainClass, "Modeller", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                                1000, 760, nullptr, MakeMenu(), instance, nullptr);
  if (gProgram.main == nullptr) {
    Fail("the main window could not be created (is there a display?)");
    return false;
  }
  // The caption is the name from the extension's record, so LoadExtension has to run before this.
  gProgram.button = CreateWindowA("BUTTON", gProgram.extension.name,
                                  WS_CHILD | WS_VISIBLE | BS_PUSHLIKE | BS_CHECKBOX, 4, 4, 110,
                                  kToolbarHeight - 8, gProgram.main,
                                  reinterpret_cast<HMENU>(kToolButtonId), instance, nullptr);
  gProgram.view = CreateWindowA(kViewClass, "", WS_CHILD | WS_VISIBLE, 0, kToolbarHeight, 10, 10,
                                gProgram.main, nullptr, instance, nullptr);
  // The view was created at 10 x 10 as a placeholder; this fits it to the real client area.
  LayOut();
  return true;
}

// The host's side of the extension API: the main view as the dialog's parent, and forced clicks
// coming back to this window's thread.
void ConnectHostApi() {
  // Needs both windows: the view is passed on here, and the handler posts to the main window.
  tsxProbeSetMainView(gProgram.view);
  tsxProbeSetClickHandler(ForcedClickHandler, nullptr);
}

void ShowProgram(int show) {
  // A start with the hidden state (0) still shows the window.
  ShowWindow(gProgram.main, show == 0 ? SW_SHOWNORMAL : show);
  UpdateWindow(gProgram.main);
  RefreshScene(true);
  SetTimer(gProgram.main, kSceneTimer, 250, nullptr);
}

int RunMessageLoop() {
  MSG message;
  // Ends on WM_QUIT, which gives 0, and on an error, which gives -1. The wParam of WM_QUIT is the
  // code passed to PostQuitMessage.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return int(message.wParam);
}

}  // namespace

// Returns 2 when the start fails, which keeps it apart from the script's 0 for passed and 1 for a
// failed step.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  gProgram.instance = instance;
  CommandLine line;
  if (!ParseCommandLine(&line)) return 2;
  if (gProgram.scripted && !LoadScript(line)) return 2;
  if (!line.statePath.empty() && !OpenStateFile(line.statePath)) return 2;
  std::string error;
  if (!LoadExtension(error)) {
    Fail(error);
    return 2;
  }
  RegisterWindowClasses(instance);
  if (!CreateWindows(instance)) return 2;
  ConnectHostApi();
  ShowProgram(show);
  // Started last, because the player's thread sends its messages to windows that must already
  // exist. The messages wait in the queue until the loop below runs.
  if (gProgram.scripted) {
    gProgram.run.mainWindow = gProgram.main;
    gProgram.run.toolButton = gProgram.button;
    StartScript(gProgram.run);
  }
  const int exitCode = RunMessageLoop();
  // LogState is called from the main thread's message handling only, so no line can follow once
  // the loop has ended.
  if (gProgram.stateFile != nullptr) std::fclose(gProgram.stateFile);
  // The extension is not unloaded: a dialog or builder thread may still run in it.
  return exitCode;
}
