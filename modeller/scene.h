// C++ view of the stand-in host for native code: the polyhedra, the scene and the call log.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "api/tsxapi.h"
#include "modeller/polyhedron.h"

namespace modeller {

// One host operation as called: "name(arg,...)", the calling thread's id, and when it began and how
// long it took (steady-clock seconds; 0 long for the calls that are not timed).
struct CallRecord {
  std::string text;
  uint32_t threadId = 0;
  double start = 0;
  double seconds = 0;
};

// One tsxSceneAddObject: the object and the second argument it was given.
struct SceneEntry {
  const Polyhedron* polyhedron = nullptr;
  int32_t flags = 0;
};

// The pointers returned here point into the live host state: they stay valid until tsxProbeReset,
// and are read while no other thread is calling host operations on the same objects.

// The polyhedron behind a handle, or null for a null, unknown or freed handle.
const Polyhedron* FindPolyhedron(const tsxPolyhedron* handle);
tsxPolyhedron* HandleOf(const Polyhedron& polyhedron);
// Every polyhedron created since the last reset, in creation order (number 1 first).
std::vector<const Polyhedron*> Polyhedra();
// The scene in the order of tsxSceneAddObject (an object added twice appears twice).
std::vector<SceneEntry> Scene();
// A copy of the call log, oldest first.
std::vector<CallRecord> CallLog();

}  // namespace modeller
