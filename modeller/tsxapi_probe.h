// Extra exports of our stand-in tsxapi.dll (and of the native stand-in library) through which
// tests, the CLI and the host program look into the stand-in host: call log, scene, export, clicks.
#pragma once
#include "host/tsxapi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Called by tsxForceLeftClick on the calling thread, after the call is logged.
typedef void(TSXAPI* tsxClickHandler)(int32_t hostExtensionId, void* context);

void TSXAPI tsxProbeReset(void);  // empties the call log and the scene, frees every polyhedron
void TSXAPI tsxProbeSetMainView(tsxWindow window);
void TSXAPI tsxProbeSetClickHandler(tsxClickHandler handler, void* context);

int32_t TSXAPI tsxProbeCallCount(void);
// Copies call `index` as text, e.g. "tsxCreatePlane(2,2)" or "tsxSceneAddObject(#1,0)", into
// `text` (NUL-terminated, cut to textSize) and its calling thread's id into *threadId.
// Returns 0, or -1 when index is out of range.
int32_t TSXAPI tsxProbeCallAt(int32_t index, char* text, int32_t textSize, uint32_t* threadId);

int32_t TSXAPI tsxProbeSceneCount(void);
tsxPolyhedron* TSXAPI tsxProbeSceneObject(int32_t index);
int32_t TSXAPI tsxProbeVertexCount(tsxPolyhedron* polyhedron);
int32_t TSXAPI tsxProbeFaceCount(tsxPolyhedron* polyhedron);
// Read-only views for the host program's viewer; none of these is logged.
const tsxVertex* TSXAPI tsxProbeVertices(tsxPolyhedron* polyhedron);
// Copies face `face`'s vertex indices (at most maxIndices) into `indices`; returns the face's vertex
// count, or -1 when the face does not exist.
int32_t TSXAPI tsxProbeFaceVertices(tsxPolyhedron* polyhedron, int32_t face, int32_t* indices,
                                    int32_t maxIndices);
// Copies the object's vertex transform (12 floats) into `out`; returns 1 if one is set, else 0.
int32_t TSXAPI tsxProbeTransform(tsxPolyhedron* polyhedron, float* out);

// Writes every polyhedron of the scene to one mesh file; the format follows the extension
// (".obj" at least). Returns 0 on success, -1 on failure (nothing left behind).
int32_t TSXAPI tsxProbeExportScene(const char* path);

#ifdef __cplusplus
}
#endif
