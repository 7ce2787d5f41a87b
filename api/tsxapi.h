// Our declarations of the host modeller's extension API (tsxapi.dll): plain C names, cdecl,
// 32-bit integers, floats, handles and addresses.
#pragma once
#include <stdint.h>

#if defined(_WIN32)
#define TSXAPI __cdecl
#else
#define TSXAPI
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tsxPolyhedron tsxPolyhedron;  // opaque: the host's polyhedron
typedef void* tsxWindow;                     // the host's main view window (an HWND on Windows)

// One vertex of a polyhedron's vertex array, as the host stores it.
typedef struct tsxVertex {
  float x, y, z;
} tsxVertex;

tsxWindow TSXAPI tsxGetMainViewHwnd(void);
void TSXAPI tsxForceLeftClick(int32_t hostExtensionId);
tsxPolyhedron* TSXAPI tsxCreatePlane(int32_t columnsLessOne, int32_t rowsLessOne);
tsxPolyhedron* TSXAPI tsxCreateCylinder(int32_t columns, int32_t rows, float a, float b, float c);
tsxPolyhedron* TSXAPI tsxCreateSphere(int32_t columns, int32_t bands, float radius);
tsxVertex* TSXAPI tsxPolyhGetVxArray(tsxPolyhedron* polyhedron);
void TSXAPI tsxPolyhTessellate(tsxPolyhedron* polyhedron);
void TSXAPI tsxPolyhComputeFaceAdjacency(tsxPolyhedron* polyhedron);
void TSXAPI tsxPolyhMarkTopologyChange(tsxPolyhedron* polyhedron);
void TSXAPI tsxPolyhMarkGeomChange(tsxPolyhedron* polyhedron);
void TSXAPI tsxPolyhSetVxTxmx(tsxPolyhedron* polyhedron, float* transform12);
void TSXAPI tsxSceneAddObject(tsxPolyhedron* polyhedron, int32_t flags);

#ifdef __cplusplus
}
#endif
