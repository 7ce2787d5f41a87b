// Opens the extension's dialog over a main view and keeps it up for a while, for screenshots:
//   show_dialog.exe [seconds] [refuse]. The dialog restores from the settings file as usual; with
// "refuse" the stand-in host refuses the create and "Create" is pressed, so the dialog shows the
// message of a build that created nothing.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "modeller/tsxapi_probe.h"
#include "tests/win32/test_host.h"

int main(int argc, char** argv) {
  const DWORD seconds = argc > 1 ? DWORD(atoi(argv[1])) : 10;
  const testhost::Extension& extension = testhost::TheExtension();
  testhost::MainView();
  unsigned char record[100];
  extension.getData(record, testhost::kHostId);
  extension.onLeftClick();
  if (argc > 2 && std::strcmp(argv[2], "refuse") == 0) {
    HWND dialog = testhost::WaitForParamDialog();
    testhost::PumpUntil([&] { return testhost::ItemEnabled(dialog, testhost::kCreate); });
    tsxProbeRefuse(tsxRefuseCreate);
    PostMessageA(GetDlgItem(dialog, testhost::kCreate), BM_CLICK, 0, 0);
  }
  testhost::Pump(seconds * 1000);
  extension.deactivate();
  return 0;
}
