// The stand-in host's global state and its C++ view.
#include "modeller/scene_state.h"

namespace modeller {

// Hands out one process-wide state, built on the first call, and answers queries on it. The list
// queries copy under its mutex, so later calls do not change a returned vector.
SceneState& State() {
  static SceneState state;
  return state;
}

Polyhedron* Lookup(SceneState& state, const tsxPolyhedron* handle) {
  if (handle == nullptr) return nullptr;
  // The handle serves only as a map key and is not dereferenced, so a stale one is harmless here.
  const auto it = state.byHandle.find(reinterpret_cast<uintptr_t>(handle));
  return it == state.byHandle.end() ? nullptr : it->second;
}

const Polyhedron* FindPolyhedron(const tsxPolyhedron* handle) {
  SceneState& state = State();
  // Lookup takes no lock and std::mutex is not recursive: code already holding it must call Lookup
  // directly.
  std::lock_guard lock(state.mutex);
  return Lookup(state, handle);
}

tsxPolyhedron* HandleOf(const Polyhedron& polyhedron) {
  return reinterpret_cast<tsxPolyhedron*>(polyhedron.handle);
}

std::vector<const Polyhedron*> Polyhedra() {
  SceneState& state = State();
  std::lock_guard lock(state.mutex);
  std::vector<const Polyhedron*> out;
  for (const auto& p : state.objects) out.push_back(p.get());
  return out;
}

std::vector<SceneEntry> Scene() {
  SceneState& state = State();
  std::lock_guard lock(state.mutex);
  return state.scene;
}

std::vector<CallRecord> CallLog() {
  SceneState& state = State();
  std::lock_guard lock(state.mutex);
  return state.log;
}

}  // namespace modeller
