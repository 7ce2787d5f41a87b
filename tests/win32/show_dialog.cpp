// Opens the extension's dialog over a main view and keeps it up for a while, for screenshots:
//   show_dialog.exe [seconds]. The dialog restores from the settings file as usual.
#include <windows.h>

#include <cstdlib>

#include "tests/win32/test_host.h"

int main(int argc, char** argv) {
  const DWORD seconds = argc > 1 ? DWORD(atoi(argv[1])) : 10;
  const testhost::Extension& extension = testhost::TheExtension();
  testhost::MainView();
  unsigned char record[100];
  extension.getData(record, testhost::kHostId);
  extension.onLeftClick();
  testhost::Pump(seconds * 1000);
  extension.deactivate();
  return 0;
}
