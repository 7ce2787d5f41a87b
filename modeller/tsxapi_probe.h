// Extra exports of our stand-in tsxapi.dll (and of the native stand-in library) through which
// tests, the CLI and the host program look into the stand-in host: call log, scene, export, clicks.
#pragma once
#include "api/tsxapi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Called by tsxForceLeftClick on the calling thread, after the call is logged.
typedef void(TSXAPI* tsxClickHandler)(int32_t hostExtensionId, void* context);

// Empties the call log and the scene and frees every polyhedron (their handles then name none),
// ends any refusal and then lets any held call go on (into the emptied log and scene); the main
// view and the click handler stay as set.
void TSXAPI tsxProbeReset(void);
void TSXAPI tsxProbeSetMainView(tsxWindow window);
void TSXAPI tsxProbeSetClickHandler(tsxClickHandler handler, void* context);

int32_t TSXAPI tsxProbeCallCount(void);
// Copies call `index` as text, e.g. "tsxCreatePlane(2,2)" or "tsxSceneAddObject(#1,0)", into
// `text` (NUL-terminated, cut to textSize) and its calling thread's id into *threadId.
// Returns 0, or -1 when index is out of range.
int32_t TSXAPI tsxProbeCallAt(int32_t index, char* text, int32_t textSize, uint32_t* threadId);

int32_t TSXAPI tsxProbeSceneCount(void);
// The object of scene entry `index` (in tsxSceneAddObject order), or null when out of range.
tsxPolyhedron* TSXAPI tsxProbeSceneObject(int32_t index);
// Scene entry `index`: its object and the flags it was added with. Returns 0, or -1 when out of
// range.
int32_t TSXAPI tsxProbeSceneEntry(int32_t index, tsxPolyhedron** object, int32_t* flags);
// Counts of a polyhedron as it stands (faces after any tessellation); 0 for a null or unknown
// handle.
int32_t TSXAPI tsxProbeVertexCount(tsxPolyhedron* polyhedron);
int32_t TSXAPI tsxProbeFaceCount(tsxPolyhedron* polyhedron);
// Read-only views for the host program's viewer; none of these is logged.
const tsxVertex* TSXAPI tsxProbeVertices(tsxPolyhedron* polyhedron);
// Copies face `face`'s vertex indices (at most maxIndices) into `indices`; returns the face's
// vertex count, or -1 when the face does not exist.
int32_t TSXAPI tsxProbeFaceVertices(tsxPolyhedron* polyhedron, int32_t face, int32_t* indices,
                                    int32_t maxIndices);
// Copies into `neighbours` (at most maxNeighbours) the face across each edge of face `face` (edge e
// runs from its vertex e to vertex e + 1), -1 where there is none. Returns the face's edge count,
// or -1 when the face does not exist or adjacency has not been computed since the faces last
// changed.
int32_t TSXAPI tsxProbeFaceNeighbours(tsxPolyhedron* polyhedron, int32_t face, int32_t* neighbours,
                                      int32_t maxNeighbours);
// How often tsxPolyhMarkTopologyChange and tsxPolyhMarkGeomChange were called on the object.
// Returns 0, or -1 for a null or unknown handle.
int32_t TSXAPI tsxProbeChangeMarks(tsxPolyhedron* polyhedron, int32_t* topology, int32_t* geometry);
// Copies the object's vertex transform (12 floats) into `out`; returns 1 if one is set, else 0.
int32_t TSXAPI tsxProbeTransform(tsxPolyhedron* polyhedron, float* out);

// Holds every later call of the host operation named `call` (e.g. "tsxPolyhGetVxArray") on its
// calling thread, before the call is logged or acts, until tsxProbeRelease: a build held there is
// still running for as long as a test needs. Null or "" holds nothing.
void TSXAPI tsxProbeHoldAt(const char* call);
// Calls held right now.
int32_t TSXAPI tsxProbeHeldCount(void);
// Lets every held call go on, and holds no further calls.
void TSXAPI tsxProbeRelease(void);

// What tsxProbeRefuse makes the host refuse, as a 32-bit host out of memory would.
enum tsxProbeRefusal {
  tsxRefuseNothing = 0,
  tsxRefuseCreate = 1,       // the three creates return null and make nothing
  tsxRefuseVertexArray = 2,  // tsxPolyhGetVxArray returns null
};
// The calls are logged as ever; tsxRefuseNothing ends the refusal.
void TSXAPI tsxProbeRefuse(int32_t refusal);

// Writes every polyhedron of the scene to one mesh file; the format follows the extension
// (".obj", ".ply", ".stl" or ".glb", in any case). Returns 0 on success, -1 on failure (nothing
// left behind).
int32_t TSXAPI tsxProbeExportScene(const char* path);

#ifdef __cplusplus
}
#endif
