// The builder threads: one detached thread per press of "Create", each over its own copy of the
// grid, and the keeping of pixel blocks that a running build still reads.
#include <windows.h>

#include <cstring>
#include <new>

#include "bitmap/bmp_reader.h"
#include "builders/build_sequence.h"
#include "dialog/build_threads.h"
#include "dialog/extension_state.h"
#include "dialog/module_reference.h"
#include "dialog/param_dialog.h"

// One running build. The copy of the grid keeps the build independent of later loads, which may
// happen in a newer dialog while this build still runs; such a load hands the block to the build
// (freeBlock) instead of freeing it.
struct BuildJob {
  BuildJob* next;
  PixelGrid grid;
  BuildRequest request;
  HWND dialog;
  LONG generation;  // the dialog's generation when Create was pressed
  HCURSOR savedCursor;
  char bitmapName[kNameChars + 1];  // as it was when Create was pressed, for the dialog's message
  bool freeBlock;                   // this build frees grid.block when it ends
  BuildProgress
      progress;  // this build's own: two builds may run at once (an old dialog's and a new one's)
};

namespace {

void LinkJob(BuildJob* job) {
  AcquireSRWLockExclusive(&gState.buildLock);
  job->next = gState.runningBuilds;
  gState.runningBuilds = job;
  ReleaseSRWLockExclusive(&gState.buildLock);
}

// Unlinks the job and frees its block if it was given up meanwhile and no other build reads it.
void FinishJob(BuildJob* job) {
  bool freeBlock = false;
  AcquireSRWLockExclusive(&gState.buildLock);
  for (BuildJob** link = &gState.runningBuilds; *link; link = &(*link)->next) {
    if (*link == job) {
      *link = job->next;
      break;
    }
  }
  if (job->freeBlock) {
    freeBlock = true;
    for (BuildJob* other = gState.runningBuilds; other; other = other->next) {
      if (other->grid.block == job->grid.block) {
        other->freeBlock = true;
        freeBlock = false;
        break;
      }
    }
  }
  ReleaseSRWLockExclusive(&gState.buildLock);
  if (freeBlock) FreePixelBlock(job->grid.block, job->grid.bits);
  delete job;
}

// Restores the dialog the build belongs to, unless it is gone or a newer dialog has taken its
// place. The dialog thread does the steps (and checks the generation) inside one sent message: done
// from this thread, a Create click served between "Create" being enabled and the rest of the
// restore would start a build that the rest of the restore then unlocks. A destroyed window makes
// the send return at once.
void EndOfBuildRestore(void* context) {
  BuildJob* job = static_cast<BuildJob*>(context);
  if (job->generation == 0 || job->generation != gState.liveGeneration) return;
  const BuildOutcome outcome = {job->savedCursor,  job->progress.created.load(),
                                job->request.type, job->grid.width,
                                job->grid.rows,    job->bitmapName};
  SendMessageA(job->dialog, kRestoreAfterBuildMessage, WPARAM(job->generation),
               reinterpret_cast<LPARAM>(&outcome));
}

// Each builder thread was started with a reference on the module and gives it back last.
[[noreturn]] void RunBuilder(LPVOID start, int32_t type) {
  BuildJob* job = static_cast<BuildJob*>(start);
  job->request.type = type;
  RunBuildSequence(job->request, &job->progress);
  FinishJob(job);
  ExitThreadReleasingModule(0);
}

// The builder thread routines; the start argument is the BuildJob that StartBuild made for them.
DWORD WINAPI PlaneBuilder(LPVOID job) { RunBuilder(job, kPlane); }
DWORD WINAPI CylinderBuilder(LPVOID job) { RunBuilder(job, kCylinder); }
DWORD WINAPI SphereBuilder(LPVOID job) { RunBuilder(job, kSphere); }

}  // namespace

bool StartBuild(HWND dialog, int32_t type) {
  BuildJob* job = new (std::nothrow) BuildJob{};
  if (!job) return false;
  job->grid = gState.grid;
  job->request = {
      .grid = &job->grid,
      .type = type,
      .tessellate = gState.tessellate,
      .hostExtensionId = gState.hostExtensionId,
      .restore = EndOfBuildRestore,
      .restoreContext = job,
  };
  job->dialog = dialog;
  job->generation = gState.liveGeneration;
  job->savedCursor = gState.savedCursor;
  memcpy(job->bitmapName, gState.bitmapName, sizeof job->bitmapName);
  LinkJob(job);

  LPTHREAD_START_ROUTINE builder = PlaneBuilder;
  if (type == kCylinder) builder = CylinderBuilder;
  if (type == kSphere) builder = SphereBuilder;
  HMODULE reference = ReferenceOwnModule();
  HANDLE thread = CreateThread(nullptr, 0, builder, job, 0, nullptr);
  if (!thread) {
    FreeLibrary(reference);
    FinishJob(job);
    return false;
  }
  // Detached: nobody waits for a build.
  CloseHandle(thread);
  return true;
}

void KeepOrFreePixelBlock(void* block, uint8_t* bits) {
  bool held = false;
  AcquireSRWLockExclusive(&gState.buildLock);
  for (BuildJob* job = gState.runningBuilds; job; job = job->next) {
    if (job->grid.block == block) {
      job->freeBlock = true;
      held = true;
      break;
    }
  }
  ReleaseSRWLockExclusive(&gState.buildLock);
  if (!held) FreePixelBlock(block, bits);
}
