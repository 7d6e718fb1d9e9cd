// The images of "system.dat" and "access.dat" at the end of the start task's
// last completed step (see system_snapshot.h).
//
// Each step builds both images into buffers of the game thread's own and
// hands them over by swapping them with the ones kept, under the mutex: the
// buffers swapped out are the next step's to build into, so a step allocates
// nothing once the sizes have settled. The images are not compared with the
// ones kept: building them is one copy of the state, and a comparison would
// read the state and the copy kept besides, which costs more than the copy
// it could save.
#include "shell/system_snapshot.h"

#include <mutex>
#include <vector>

#include "TEV.h"
#include "format/script_format.h"
#include "shell/system_files.h"

namespace adv {
namespace {

struct Kept {
  std::mutex mutex;
  // Written by the game thread and read by the UI thread, both under the
  // mutex.
  bool held = false;
  std::vector<uint8_t> system;
  std::vector<uint8_t> accessRecords;  // not scrambled
  bool accessListExists = false;
};
Kept g_kept;

// The game thread's next images, built outside the mutex (game thread only).
std::vector<uint8_t> g_systemBuilt;
std::vector<uint8_t> g_accessBuilt;

}  // namespace

void AdvSystemSnapshotTake(const StartTaskData* data) {
  AdvSystemDataImageInto(data, &g_systemBuilt);
  AdvAccessRecordsInto(data, &g_accessBuilt);
  std::lock_guard lock(g_kept.mutex);
  g_kept.system.swap(g_systemBuilt);
  g_kept.accessRecords.swap(g_accessBuilt);
  g_kept.accessListExists = data->accessList != nullptr;
  g_kept.held = true;
}

void AdvSystemSnapshotForget() {
  std::lock_guard lock(g_kept.mutex);
  g_kept.held = false;
  g_kept.system.clear();
  g_kept.accessRecords.clear();
  g_kept.accessListExists = false;
}

bool AdvSystemSnapshotWrite(SnapshotWindowMode windowMode) {
  std::vector<uint8_t> system;
  std::vector<uint8_t> access;
  bool accessListExists = false;
  {
    std::lock_guard lock(g_kept.mutex);
    if (!g_kept.held) return false;
    system = g_kept.system;
    access = g_kept.accessRecords;
    accessListExists = g_kept.accessListExists;
  }
  // As the start task's release writes them: the window mode of the engine
  // at the end, the access list scrambled (and no "access.dat" without one).
  if (windowMode == SnapshotWindowMode::Engine) AdvSystemImageSetWindowMode(&system, TevCheckWindowMode());
  bool written = AdvSystemImageWrite(system);
  if (accessListExists) {
    ScrambleBuffer(access.data(), access.size());
    written = AdvAccessImageWrite(access) && written;
  }
  return written;
}

}  // namespace adv
