// What only the stress tests add to the test host: their host id and patience, the dialog's control
// ids and the process's open handles.
#pragma once
#include <windows.h>

#include <cstdint>

#include "tests/win32/test_host.h"

namespace stresshost {

constexpr int32_t kStressHostId = 5150;
// How long any wait goes on before it counts as a hang (ms); the host's waits use it too.
constexpr DWORD kPatience = 60000;

// Open handles of this process right now.
int HandleCount();

}  // namespace stresshost
