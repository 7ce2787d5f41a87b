// The stand-in host's one global state, shared by the C API and the C++ view; private to modeller/.
#pragma once
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "modeller/polyhedron.h"
#include "modeller/scene.h"
#include "modeller/tsxapi_probe.h"

namespace modeller {

struct SceneState {
  // The dialog thread and a builder thread call in concurrently: every field is behind this.
  std::mutex mutex;
  std::vector<std::unique_ptr<Polyhedron>> objects;  // index + 1 is the creation number
  std::unordered_map<uintptr_t, Polyhedron*> byHandle;
  std::vector<SceneEntry> scene;
  std::vector<CallRecord> log;
  tsxWindow mainView = nullptr;
  tsxClickHandler clickHandler = nullptr;
  void* clickContext = nullptr;
  // Handles are never reused, not even across resets, so a stale handle finds nothing.
  uintptr_t nextHandle = 1;
};

SceneState& State();
// The polyhedron behind a handle, or null; the caller holds the mutex.
Polyhedron* Lookup(SceneState& state, const tsxPolyhedron* handle);

}  // namespace modeller
