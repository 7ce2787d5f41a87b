// A host that unloads the extension right after deactivating it, while a build still runs in it:
// the build's code stays mapped until the build has ended. Its own exe, as the DLL goes away.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "modeller/tsxapi_probe.h"
#include "tests/win32/test_host.h"

using namespace testhost;

namespace {

TEST(ExtensionUnloadTest, AHostMayUnloadTheExtensionWhileABuildStillRuns) {
  const Extension& extension = TheExtension();
  MainView();
  char temp[MAX_PATH] = "";
  GetTempPathA(sizeof temp, temp);
  DeleteFileA((std::string(temp) + "kovrel").c_str());
  tsxProbeReset();
  unsigned char record[100];
  extension.getData(record, kHostId);

  ASSERT_EQ(extension.onLeftClick(), 1);
  HWND dialog = WaitForParamDialog();
  ASSERT_NE(dialog, nullptr);
  const std::string path = WorkDirectory() + "\\unload.bmp";
  WriteBytes(path, MakeBmp(40, 30, PatternPixel));
  ASSERT_EQ(LoadThroughChooser(dialog, path), "");
  // The build waits at the host before it displaces a vertex: its own code still has to run.
  HoldCallsAt("tsxPolyhGetVxArray");
  SendMessageA(GetDlgItem(dialog, kTessellate), BM_CLICK, 0, 0);
  SendMessageA(GetDlgItem(dialog, kCreate), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitForHeldCalls()) << "the build never reached the host";
  extension.deactivate();
  ASSERT_EQ(ForcedClicks(), 1) << "the build ended before the deactivation";

  // The host lets go of the library; the running build keeps it until it is done.
  FreeLibrary(extension.module);
  EXPECT_NE(GetModuleHandleA("tellumorph.dll"), nullptr) << "unloaded under a running build";
  ReleaseHeldCalls();
  ASSERT_TRUE(WaitForForcedClicks(2));
  EXPECT_TRUE(PumpUntil([] { return GetModuleHandleA("tellumorph.dll") == nullptr; }))
      << "the finished build kept the library loaded";
  EXPECT_EQ(tsxProbeSceneCount(), 1);
}

}  // namespace
