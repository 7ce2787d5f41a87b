// The twelve host operations and the probe exports, over the one global scene.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "api/tsxapi.h"
#include "modeller/mesh_export.h"
#include "modeller/scene_state.h"
#include "modeller/thread_id.h"
#include "modeller/tsxapi_probe.h"

using modeller::Polyhedron;
using modeller::SceneState;
using modeller::State;

namespace {

using Lock = std::lock_guard<std::mutex>;

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// For short pieces only: vsnprintf returns the length it wanted, so a longer text is cut to the 63
// characters that fit, and a formatting error gives an empty string.
std::string Printf(const char* format, ...) {
  char buffer[64];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return length < 0 ? std::string()
                    : std::string(buffer, std::min<size_t>(length, sizeof buffer - 1));
}

// Nine significant digits are enough to read the same float back from the log: 0.1f appears as
// 0.100000001.
std::string Float(float value) { return Printf("%.9g", static_cast<double>(value)); }

// "#N" for a polyhedron, "#0" for null, "#?" for a handle that names none (unknown or freed).
std::string Ref(SceneState& state, const tsxPolyhedron* handle) {
  // Looks the handle up in the state, so the caller must hold the scene's mutex.
  if (handle == nullptr) return "#0";
  const Polyhedron* p = modeller::Lookup(state, handle);
  return p ? "#" + std::to_string(p->number) : "#?";
}

// Seconds on a clock that never runs backwards. Its starting point is arbitrary, so only the
// difference between two readings means anything.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Appends one call to the log. A record that cannot be allocated is dropped: the call itself must
// still go through, and no exception may reach a C caller.
template <typename F>
void Log(SceneState& state, F&& format) {
  // The text is built inside the try block, so a failed allocation there is caught as well as one
  // in the log itself. The last field is the duration, 0 until a Timed fills it in.
  try {
    state.log.push_back({format(), modeller::CurrentThreadId(), Now(), 0});
  } catch (const std::exception&) {
  }
}

// Notes in the call's record how long the call took, when it goes out of scope. Made right after
// Log while the scene's mutex is held, which it stays until then, so the last record is the call's.
class Timed {
 public:
  explicit Timed(SceneState& state) : state_(state), records_(state.log.size()) {}
  ~Timed() {
    // An empty log has no last record to write to, and a log of another size no longer ends with
    // the record that was last at construction.
    if (records_ > 0 && state_.log.size() == records_)
      state_.log.back().seconds = Now() - state_.log.back().start;
  }
  // A copy would write the duration a second time when it was destroyed.
  Timed(const Timed&) = delete;
  Timed& operator=(const Timed&) = delete;

 private:
  SceneState& state_;
  size_t records_;
};

// The holds and refusals that tests set. Apart from the scene's mutex, so that a held call leaves
// the probes and every other thread free; never destroyed, as a held thread may outlive main.
struct Gate {
  // Guards every field but refusal, which is atomic and so can be read without taking this mutex.
  std::mutex mutex;
  std::condition_variable changed;
  char heldCall[64] = {};  // the operation whose calls wait; empty: none
  int32_t held = 0;        // calls waiting now
  uint64_t releases = 0;   // a waiting call goes on once this moves
  std::atomic<int32_t> refusal{tsxRefuseNothing};
};
// The first call makes the gate, and the language lets only one thread do so even when several
// arrive together.
Gate& TheGate() {
  static Gate* gate = new Gate;
  return *gate;
}

// Where every host operation starts: waits here while tests hold calls of its name.
void Checkpoint(const char* call) {
  // Callers must come here before they lock the scene's mutex; a call that waited while holding it
  // would block the probes too.
  Gate& gate = TheGate();
  std::unique_lock<std::mutex> lock(gate.mutex);
  if (gate.heldCall[0] == '\0' || std::strcmp(gate.heldCall, call) != 0) return;
  // Remembers the count on arrival and waits for it to differ: a call that arrives at 3 goes on at
  // 4. A spurious wake-up finds the count unchanged and waits again, and naming another operation
  // to hold does not free this call.
  const uint64_t releases = gate.releases;
  ++gate.held;
  gate.changed.notify_all();
  gate.changed.wait(lock, [&] { return gate.releases != releases; });
  --gate.held;
}

// A mask: a call is refused when the bit it asks about is among those set.
bool Refuses(int32_t what) { return (TheGate().refusal.load() & what) != 0; }

void ReleaseHeldCalls() {
  Gate& gate = TheGate();
  Lock lock(gate.mutex);
  // The name is cleared under the same lock as the count moves, so calls that arrive afterwards
  // pass straight through instead of waiting for another release.
  gate.heldCall[0] = '\0';
  ++gate.releases;
  gate.changed.notify_all();
}

// Takes a new polyhedron into the state and gives out its handle; null when there is none.
tsxPolyhedron* Adopt(SceneState& state, std::unique_ptr<Polyhedron> p) {
  if (!p) return nullptr;
  try {
    // Room is made first so that the push_back below cannot throw. Otherwise a failure there would
    // destroy the polyhedron while byHandle still pointed at it.
    state.objects.reserve(state.objects.size() + 1);
    p->handle = state.nextHandle++;
    // Numbers follow the order of creation from 1, so the third object is "#3". They start again
    // after a reset, while the handles run on, so a handle from before the reset is not given out
    // again.
    p->number = static_cast<int32_t>(state.objects.size() + 1);
    state.byHandle.emplace(p->handle, p.get());
  } catch (const std::exception&) {
    // Nothing has been added to objects yet, so p frees the polyhedron here and the next one takes
    // the same number; only the handle value is skipped.
    return nullptr;
  }
  state.objects.push_back(std::move(p));
  return modeller::HandleOf(*state.objects.back());
}

// The common shape of the operations on one polyhedron: lock, log "name(#N)", act if it exists.
template <typename F>
void OnPolyhedron(const char* name, tsxPolyhedron* handle, F&& act) {
  // The mutex stays locked while act runs, so a long operation holds up every other scene call. An
  // unknown handle is still logged, as "#?", and act is then not called.
  Checkpoint(name);
  SceneState& state = State();
  Lock lock(state.mutex);
  Log(state, [&] { return std::string(name) + "(" + Ref(state, handle) + ")"; });
  // Declared after the lock, so it is destroyed first and writes the duration while the mutex is
  // still held.
  const Timed timed(state);
  if (Polyhedron* p = modeller::Lookup(state, handle)) act(*p);
}

}  // namespace

extern "C" {

tsxWindow TSXAPI tsxGetMainViewHwnd(void) {
  Checkpoint("tsxGetMainViewHwnd");
  SceneState& state = State();
  Lock lock(state.mutex);
  Log(state, [] { return std::string("tsxGetMainViewHwnd()"); });
  return state.mainView;
}

void TSXAPI tsxForceLeftClick(int32_t hostExtensionId) {
  Checkpoint("tsxForceLeftClick");
  SceneState& state = State();
  // Handler and context are copied under one lock, so a handler set by another thread meanwhile is
  // never paired with the old context.
  tsxClickHandler handler;
  void* context;
  {
    Lock lock(state.mutex);
    Log(state, [&] { return Printf("tsxForceLeftClick(%d)", static_cast<int>(hostExtensionId)); });
    handler = state.clickHandler;
    context = state.clickContext;
  }
  // Outside the lock: the handler may well call the host again.
  if (handler != nullptr) handler(hostExtensionId, context);
}

tsxPolyhedron* TSXAPI tsxCreatePlane(int32_t columnsLessOne, int32_t rowsLessOne) {
  Checkpoint("tsxCreatePlane");
  SceneState& state = State();
  Lock lock(state.mutex);
  Log(state, [&] {
    return Printf("tsxCreatePlane(%d,%d)", static_cast<int>(columnsLessOne),
                  static_cast<int>(rowsLessOne));
  });
  // Comes after the log entry, so a refused creation still shows in the log, with its duration
  // left at 0.
  if (Refuses(tsxRefuseCreate)) return nullptr;
  const Timed timed(state);
  return Adopt(state, modeller::MakePlane(columnsLessOne, rowsLessOne));
}

tsxPolyhedron* TSXAPI tsxCreateCylinder(int32_t columns, int32_t rows, float a, float b, float c) {
  Checkpoint("tsxCreateCylinder");
  SceneState& state = State();
  Lock lock(state.mutex);
  // The floats are appended outside Printf, so its length limit applies only to the name and the
  // two integers, at most 42 characters here.
  Log(state, [&] {
    return Printf("tsxCreateCylinder(%d,%d,", static_cast<int>(columns), static_cast<int>(rows)) +
           Float(a) + "," + Float(b) + "," + Float(c) + ")";
  });
  if (Refuses(tsxRefuseCreate)) return nullptr;
  const Timed timed(state);
  return Adopt(state, modeller::MakeCylinder(columns, rows, a, b, c));
}

tsxPolyhedron* TSXAPI tsxCreateSphere(int32_t columns, int32_t bands, float radius) {
  Checkpoint("tsxCreateSphere");
  SceneState& state = State();
  Lock lock(state.mutex);
  Log(state, [&] {
    return Printf("tsxCreateSphere(%d,%d,", static_cast<int>(columns), static_cast<int>(bands)) +
           Float(radius) + ")";
  });
  if (Refuses(tsxRefuseCreate)) return nullptr;
  const Timed timed(state);
  return Adopt(state, modeller::MakeSphere(columns, bands, radius));
}

tsxVertex* TSXAPI tsxPolyhGetVxArray(tsxPolyhedron* polyhedron) {
  tsxVertex* vertices = nullptr;
  OnPolyhedron("tsxPolyhGetVxArray", polyhedron, [&](Polyhedron& p) {
    // Hands out the polyhedron's own array, not a copy: the caller writes its vertices straight
    // into the scene, after the mutex has been released. A refusal gives null, as an unknown
    // handle does.
    if (!Refuses(tsxRefuseVertexArray)) vertices = p.vertices.get();
  });
  return vertices;
}

void TSXAPI tsxPolyhTessellate(tsxPolyhedron* polyhedron) {
  OnPolyhedron("tsxPolyhTessellate", polyhedron, [](Polyhedron& p) { modeller::Tessellate(p); });
}

void TSXAPI tsxPolyhComputeFaceAdjacency(tsxPolyhedron* polyhedron) {
  OnPolyhedron("tsxPolyhComputeFaceAdjacency", polyhedron,
               [](Polyhedron& p) { modeller::AskFaceAdjacency(p); });
}

void TSXAPI tsxPolyhMarkTopologyChange(tsxPolyhedron* polyhedron) {
  // Only counted; tsxProbeChangeMarks reads the counter back.
  OnPolyhedron("tsxPolyhMarkTopologyChange", polyhedron,
               [](Polyhedron& p) { ++p.topologyChanges; });
}

void TSXAPI tsxPolyhMarkGeomChange(tsxPolyhedron* polyhedron) {
  OnPolyhedron("tsxPolyhMarkGeomChange", polyhedron, [](Polyhedron& p) { ++p.geometryChanges; });
}

// Does not go through OnPolyhedron because its record holds the twelve floats as well, as in
// "tsxPolyhSetVxTxmx(#1,[1,0,0,...])". A transform that is not null must therefore point to twelve
// readable floats, even when the handle is unknown.
void TSXAPI tsxPolyhSetVxTxmx(tsxPolyhedron* polyhedron, float* transform12) {
  Checkpoint("tsxPolyhSetVxTxmx");
  SceneState& state = State();
  Lock lock(state.mutex);
  Log(state, [&] {
    std::string text = "tsxPolyhSetVxTxmx(" + Ref(state, polyhedron) + ",";
    if (transform12 == nullptr) return text + "null)";
    for (int i = 0; i < 12; ++i) text += (i == 0 ? "[" : ",") + Float(transform12[i]);
    return text + "])";
  });
  Polyhedron* p = modeller::Lookup(state, polyhedron);
  // A null transform changes nothing: one set earlier stays in force.
  if (p == nullptr || transform12 == nullptr) return;
  // The caller's floats are its own temporary storage: keep a copy.
  for (int i = 0; i < 12; ++i) p->transform[i] = transform12[i];
  p->hasTransform = true;
}

void TSXAPI tsxSceneAddObject(tsxPolyhedron* polyhedron, int32_t flags) {
  Checkpoint("tsxSceneAddObject");
  SceneState& state = State();
  Lock lock(state.mutex);
  Log(state, [&] {
    return "tsxSceneAddObject(" + Ref(state, polyhedron) + "," + std::to_string(flags) + ")";
  });
  const Polyhedron* p = modeller::Lookup(state, polyhedron);
  if (p == nullptr) return;
  try {
    // The entry points at a polyhedron that objects owns. There is no check for duplicates, so
    // adding the same one twice gives two entries, each with its own flags.
    state.scene.push_back({p, flags});
  } catch (const std::exception&) {
  }
}

// ---- probe exports: not logged ----

void TSXAPI tsxProbeReset(void) {
  // Lifted before the held calls are let go, so they do not meet the old refusals when they go on.
  TheGate().refusal = tsxRefuseNothing;
  {
    SceneState& state = State();
    Lock lock(state.mutex);
    // Swapped out rather than cleared, so the memory really goes back.
    std::vector<modeller::SceneEntry>().swap(state.scene);
    std::vector<modeller::CallRecord>().swap(state.log);
    std::unordered_map<uintptr_t, Polyhedron*>().swap(state.byHandle);
    // The owners go last: scene and byHandle hold plain pointers to these objects. Vertex pointers
    // given out earlier die here too. The main view, the click handler and nextHandle keep their
    // values.
    std::vector<std::unique_ptr<Polyhedron>>().swap(state.objects);
  }
  // Last, so that a call held until now is logged in the emptied log, never wiped with the old one.
  ReleaseHeldCalls();
}

void TSXAPI tsxProbeSetMainView(tsxWindow window) {
  SceneState& state = State();
  Lock lock(state.mutex);
  state.mainView = window;
}

void TSXAPI tsxProbeSetClickHandler(tsxClickHandler handler, void* context) {
  SceneState& state = State();
  Lock lock(state.mutex);
  state.clickHandler = handler;
  state.clickContext = context;
}

int32_t TSXAPI tsxProbeCallCount(void) {
  SceneState& state = State();
  Lock lock(state.mutex);
  return static_cast<int32_t>(state.log.size());
}

int32_t TSXAPI tsxProbeCallAt(int32_t index, char* text, int32_t textSize, uint32_t* threadId) {
  SceneState& state = State();
  Lock lock(state.mutex);
  // The sign is tested first, because a negative index cast to size_t would become a huge one.
  if (index < 0 || static_cast<size_t>(index) >= state.log.size()) return -1;
  const modeller::CallRecord& record = state.log[index];
  if (text != nullptr && textSize > 0) {
    // One byte is kept for the terminator: a textSize of 8 takes at most 7 characters, and 1 gives
    // an empty string.
    const size_t n = std::min(record.text.size(), static_cast<size_t>(textSize) - 1);
    record.text.copy(text, n);
    text[n] = '\0';
  }
  if (threadId != nullptr) *threadId = record.threadId;
  return 0;
}

int32_t TSXAPI tsxProbeSceneCount(void) {
  SceneState& state = State();
  Lock lock(state.mutex);
  return static_cast<int32_t>(state.scene.size());
}

tsxPolyhedron* TSXAPI tsxProbeSceneObject(int32_t index) {
  SceneState& state = State();
  Lock lock(state.mutex);
  if (index < 0 || static_cast<size_t>(index) >= state.scene.size()) return nullptr;
  // Gives the handle back, not the address of the object, so the result can be passed to the other
  // calls.
  return modeller::HandleOf(*state.scene[index].polyhedron);
}

int32_t TSXAPI tsxProbeSceneEntry(int32_t index, tsxPolyhedron** object, int32_t* flags) {
  SceneState& state = State();
  Lock lock(state.mutex);
  if (index < 0 || static_cast<size_t>(index) >= state.scene.size()) return -1;
  if (object != nullptr) *object = modeller::HandleOf(*state.scene[index].polyhedron);
  if (flags != nullptr) *flags = state.scene[index].flags;
  return 0;
}

int32_t TSXAPI tsxProbeVertexCount(tsxPolyhedron* polyhedron) {
  SceneState& state = State();
  Lock lock(state.mutex);
  const Polyhedron* p = modeller::Lookup(state, polyhedron);
  // An unknown handle gives 0, the same answer as a polyhedron without vertices.
  return p ? static_cast<int32_t>(p->vertexCount) : 0;
}

int32_t TSXAPI tsxProbeFaceCount(tsxPolyhedron* polyhedron) {
  SceneState& state = State();
  Lock lock(state.mutex);
  const Polyhedron* p = modeller::Lookup(state, polyhedron);
  return p ? static_cast<int32_t>(p->FaceCount()) : 0;
}

const tsxVertex* TSXAPI tsxProbeVertices(tsxPolyhedron* polyhedron) {
  SceneState& state = State();
  Lock lock(state.mutex);
  const Polyhedron* p = modeller::Lookup(state, polyhedron);
  // The live array: later changes to the vertices show through it, and it is valid only as long as
  // the polyhedron keeps this array.
  return p ? p->vertices.get() : nullptr;
}

int32_t TSXAPI tsxProbeFaceVertices(tsxPolyhedron* polyhedron, int32_t face, int32_t* indices,
                                    int32_t maxIndices) {
  SceneState& state = State();
  Lock lock(state.mutex);
  const Polyhedron* p = modeller::Lookup(state, polyhedron);
  if (p == nullptr || face < 0 || static_cast<uint32_t>(face) >= p->FaceCount()) return -1;
  const auto corners = p->Face(static_cast<uint32_t>(face));
  // Writes no more than maxIndices but returns the full corner count: a quad asked for with room
  // for 3 writes 3 and returns 4. Null indices just ask for the count. A negative maximum is
  // raised to 0, as the cast would turn it into a huge number.
  for (size_t i = 0;
       indices != nullptr && i < corners.size() && i < size_t(std::max(maxIndices, 0)); ++i) {
    indices[i] = static_cast<int32_t>(corners[i]);
  }
  return static_cast<int32_t>(corners.size());
}

int32_t TSXAPI tsxProbeFaceNeighbours(tsxPolyhedron* polyhedron, int32_t face, int32_t* neighbours,
                                      int32_t maxNeighbours) {
  SceneState& state = State();
  Lock lock(state.mutex);
  const Polyhedron* p = modeller::Lookup(state, polyhedron);
  // Also -1 until the polyhedron has adjacency, so a caller cannot tell that from a bad handle or
  // face by the result alone.
  if (p == nullptr || !p->HasAdjacency() || face < 0 ||
      static_cast<uint32_t>(face) >= p->FaceCount()) {
    return -1;
  }
  // A face has as many edges as corners, so the neighbours are counted by its corners, and the
  // full count is returned even when fewer fit.
  const uint32_t edges = static_cast<uint32_t>(p->Face(static_cast<uint32_t>(face)).size());
  for (uint32_t e = 0;
       neighbours != nullptr && e < edges && e < uint32_t(std::max(maxNeighbours, 0)); ++e) {
    neighbours[e] = p->Neighbour(static_cast<uint32_t>(face), e);
  }
  return static_cast<int32_t>(edges);
}

int32_t TSXAPI tsxProbeChangeMarks(tsxPolyhedron* polyhedron, int32_t* topology,
                                   int32_t* geometry) {
  SceneState& state = State();
  Lock lock(state.mutex);
  const Polyhedron* p = modeller::Lookup(state, polyhedron);
  if (p == nullptr) return -1;
  if (topology != nullptr) *topology = p->topologyChanges;
  if (geometry != nullptr) *geometry = p->geometryChanges;
  return 0;
}

int32_t TSXAPI tsxProbeTransform(tsxPolyhedron* polyhedron, float* out) {
  SceneState& state = State();
  Lock lock(state.mutex);
  const Polyhedron* p = modeller::Lookup(state, polyhedron);
  // 0 stands for an unknown handle as well as for a transform never set, and out is then left
  // untouched.
  if (p == nullptr || !p->hasTransform) return 0;
  if (out != nullptr) {
    for (int i = 0; i < 12; ++i) out[i] = p->transform[i];
  }
  return 1;
}

void TSXAPI tsxProbeHoldAt(const char* call) {
  Gate& gate = TheGate();
  Lock lock(gate.mutex);
  // The name must match an operation's exactly to hold it. Null or an empty name stops further
  // holds, but calls already waiting stay until a release.
  std::snprintf(gate.heldCall, sizeof gate.heldCall, "%s", call != nullptr ? call : "");
}

int32_t TSXAPI tsxProbeHeldCount(void) {
  Gate& gate = TheGate();
  Lock lock(gate.mutex);
  // Lets a test wait until a call has really arrived. After a release the count falls as each
  // thread wakes, not all at once.
  return gate.held;
}

void TSXAPI tsxProbeRelease(void) { ReleaseHeldCalls(); }

// Replaces the whole mask: a refusal set before and not named again is lifted.
void TSXAPI tsxProbeRefuse(int32_t refusal) { TheGate().refusal = refusal; }

int32_t TSXAPI tsxProbeExportScene(const char* path) {
  if (path == nullptr) return -1;
  // ExportScene catches what the writing throws, but making the path string and taking the lock
  // happen outside its try block, and no exception may pass through the C interface.
  try {
    return modeller::ExportScene(path);
  } catch (const std::exception&) {
    return -1;
  }
}

}  // extern "C"
