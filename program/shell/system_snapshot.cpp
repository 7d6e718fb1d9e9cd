// The images of "system.dat" and "access.dat" at the end of the start task's
// last completed step (see system_snapshot.h).
//
// Each step builds the "system.dat" image into a buffer of the game thread's
// own and compares it with the image kept; only a changed image is handed
// over, by swapping buffers under the mutex, so a step allocates nothing once
// the sizes have settled. The access list is compared in place with the
// records kept and copied only when it changed.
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
  // Written by the game thread under the mutex; read by the game thread
  // alone without it (it is their only writer) and by the UI thread under it.
  bool held = false;
  std::vector<uint8_t> system;
  std::vector<uint8_t> accessRecords;  // not scrambled
  bool accessListExists = false;
};
Kept g_kept;

// The game thread's next "system.dat" image, and the buffer a changed access
// list is copied into (game thread).
std::vector<uint8_t> g_systemBuilt;
std::vector<uint8_t> g_accessBuilt;

}  // namespace

void AdvSystemSnapshotTake(const StartTaskData* data) {
  AdvSystemDataImageInto(data, &g_systemBuilt);
  const bool accessListExists = data->accessList != nullptr;
  const bool systemChanged = !g_kept.held || g_systemBuilt != g_kept.system;
  const bool accessChanged = !g_kept.held || accessListExists != g_kept.accessListExists ||
                             !AdvAccessRecordsMatch(data, g_kept.accessRecords);
  if (!systemChanged && !accessChanged) return;
  if (accessChanged) AdvAccessRecordsInto(data, &g_accessBuilt);
  std::lock_guard lock(g_kept.mutex);
  if (systemChanged) g_kept.system.swap(g_systemBuilt);
  if (accessChanged) {
    g_kept.accessRecords.swap(g_accessBuilt);
    g_kept.accessListExists = accessListExists;
  }
  g_kept.held = true;
}

void AdvSystemSnapshotForget() {
  std::lock_guard lock(g_kept.mutex);
  g_kept.held = false;
  g_kept.system.clear();
  g_kept.accessRecords.clear();
  g_kept.accessListExists = false;
}

bool AdvSystemSnapshotWrite() {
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
  AdvSystemImageSetWindowMode(&system, TevCheckWindowMode());
  bool written = AdvSystemImageWrite(system);
  if (accessListExists) {
    ScrambleBuffer(access.data(), access.size());
    written = AdvAccessImageWrite(access) && written;
  }
  return written;
}

}  // namespace adv
