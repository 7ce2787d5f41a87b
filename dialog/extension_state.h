// The one module-wide record of the extension, zero when the DLL is loaded and shared, without a
// lock around the dialog, by the host's thread, the dialog thread and the builder threads.
#pragma once
#include <windows.h>

#include <cstdint>

#include "bitmap/pixel_grid.h"
#include "builders/build_sequence.h"

constexpr int kNameChars = 260;  // most characters of the base directory and the bitmap name
constexpr int kTextBufferBytes =
    1000;  // the dialog thread's text buffer and the restore's value buffer

// Where the dialog of the current activation stands; read across threads.
enum DialogPhase : LONG {
  kDialogNone = 0,      // no dialog thread, or its thread handle has been released
  kDialogCreating = 1,  // the thread runs, CreateDialogParamA has not returned yet
  kDialogOpen = 2,      // the dialog exists
  kDialogClosed = 3,    // the dialog is destroyed (or was never made); the thread ends or has ended
};

struct BuildJob;

struct ExtensionState {
  int32_t hostExtensionId;
  int32_t active;  // touched by the host's thread only
  HINSTANCE instance;
  HWND dialog;  // the last dialog created; kept after it is destroyed

  PixelGrid grid;
  int32_t tessellate;
  int32_t primitiveType;  // the type combo box's selection as the last command read it
  int32_t restoredType;
  HCURSOR savedCursor;
  int32_t
      waitCursor;  // 1 while a build of the open dialog runs: WM_SETCURSOR answers the wait cursor
  char baseDirectory[kNameChars + 1];
  char bitmapName[kNameChars + 1];
  int32_t restoredX;
  int32_t restoredY;
  char text[kTextBufferBytes];
  char value[kTextBufferBytes];

  // The dialog thread of the current activation: its handle (released by whoever waits for it
  // next), the event it sets once CreateDialogParamA has returned, and its DialogPhase.
  HANDLE dialogThread;
  HANDLE dialogCreated;
  volatile LONG dialogPhase;
  // Each dialog gets a new generation; liveGeneration is the open dialog's, 0 when none is open.
  // A build restores its dialog only while that dialog's generation is still the live one.
  volatile LONG dialogGeneration;
  volatile LONG liveGeneration;
  // What the settings writer stores when no dialog is open: the last dialog's type and position.
  int32_t lastType;
  int32_t lastX;
  int32_t lastY;

  // Orders the settings writer on the host's thread against the dialog thread: the dialog thread
  // takes it to write tessellate, baseDirectory and bitmapName (and to read the directory, which
  // the writer may shorten), the writer to read them. Valid when zero; held only for a copy.
  SRWLOCK settingsLock;

  // Builds still running, each holding its own copy of the grid. buildLock (valid when zero) guards
  // the list and the hand-off of a pixel block between the grid and a running build, nothing else.
  SRWLOCK buildLock;
  BuildJob* runningBuilds;
};

extern ExtensionState gState;

// The dialog thread's writes of the fields the settings writer reads, each under settingsLock.
// A name or directory is cut to kNameChars characters.
void StoreTessellate(int32_t tessellate);
void StoreBaseDirectory(const char* directory);
void StoreBitmapName(const char* name);
// The base directory as it stands, into `directory` (kNameChars + 1 bytes).
void CopyBaseDirectory(char* directory);
