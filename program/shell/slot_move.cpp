// Moving a save slot's file under another slot number (see slot_move.h).
#include "shell/slot_move.h"

#include <cstdio>

#include "script/script_log.h"
#include "shell/program_values.h"
#include "shell/system_files.h"
#include "sys/byte_stream.h"
#include "sys/file.h"

namespace adv {
namespace {

// move_file's temporary name, and the record that names the two slots of a
// move while it runs.
constexpr const char* MoveTemporaryName = "save_tmp.dat";
constexpr const char* MoveRecordName = "save_tmp.move";
constexpr size_t MoveRecordSize = 8;
// A "save_tmp.dat" whose slots are unknown (or both taken) is kept under the
// first free one of "save_tmp.dat.kept", "save_tmp.dat.kept2", ... up to this
// number: none ends in ".dat", so the save folder's clean-up leaves them.
constexpr int32_t MostKeptMoveFiles = 100;

// Renames from to to unless something is there already (a rename refuses an
// existing target).
bool MoveNoReplace(const std::string& from, const std::string& to) {
  return !sys::fileExists(to) && sys::fileMove(from, to);
}

// The record of a move in progress: slots B and A (two i32), written before
// the first rename and removed after the last. It is on the device, the
// folder's entry too, before the renames start: a power cut must not leave
// the moved file without it.
bool MoveRecordWrite(int32_t b, int32_t a) {
  uint8_t record[MoveRecordSize];
  sys::ByteWriter writer(record, sizeof(record));
  writer.putU32(0, static_cast<uint32_t>(b));
  writer.putU32(4, static_cast<uint32_t>(a));
  return sys::writeFileAtomic(AdvSaveFilePath(MoveRecordName), record, sizeof(record)) &&
         sys::folderFlush(AdvProgramValues().saveFolder);
}

bool MoveRecordRead(int32_t* b, int32_t* a) {
  const sys::WholeFile file = sys::readWholeFile(AdvSaveFilePath(MoveRecordName), MoveRecordSize);
  if (!file.ok() || file.bytes.size() != MoveRecordSize) return false;
  const sys::ByteReader reader(file.bytes);
  *b = static_cast<int32_t>(reader.u32(0));
  *a = static_cast<int32_t>(reader.u32(4));
  return true;
}

// Moves a "save_tmp.dat" that cannot go back to a slot out of the way of
// later moves, under the first free kept name; its path, or empty when every
// kept name is taken (it then stays).
std::string MoveFileKeepAside(const std::string& temporary) {
  for (int32_t n = 1; n <= MostKeptMoveFiles; ++n) {
    char name[40];
    if (n == 1)
      std::snprintf(name, sizeof(name), "%s.kept", MoveTemporaryName);
    else
      std::snprintf(name, sizeof(name), "%s.kept%d", MoveTemporaryName, n);
    const std::string kept = AdvSaveFilePath(name);
    if (MoveNoReplace(temporary, kept)) return kept;
  }
  return {};
}

// Logs what became of a "save_tmp.dat" that no slot takes back: why, and
// where it is kept.
void MoveFileKeepAsideLogged(const std::string& temporary, const std::string& why) {
  const std::string kept = MoveFileKeepAside(temporary);
  if (kept.empty())
    AdvErrorLog("%s: left by a slot move that was cut off; %s, and no kept name is free, so it stays",
                temporary.c_str(), why.c_str());
  else
    AdvErrorLog("%s: left by a slot move that was cut off; %s, so it is kept as %s", temporary.c_str(), why.c_str(),
                kept.c_str());
}

}  // namespace

std::string AdvSaveNumberedPath(int32_t slot) {
  char name[32];
  std::snprintf(name, sizeof(name), "save%03d.dat", slot);
  return AdvSaveFilePath(name);
}

void AdvNewestSlotFollowsMove(int32_t* newest, int32_t b, int32_t a) {
  if (*newest == b) {
    *newest = a;
  } else if (*newest == a) {
    *newest = b;
  }
}

int32_t AdvSaveSlotsMove(int32_t b, int32_t a, bool* moved) {
  *moved = false;
  const std::string pathA = AdvSaveNumberedPath(a);
  const std::string pathB = AdvSaveNumberedPath(b);
  const std::string temporary = AdvSaveFilePath(MoveTemporaryName);
  if (sys::fileExists(temporary)) {
    AdvLog(LogKeyError, "move_file : %s is in the way; nothing is moved", temporary.c_str());
    return 0;
  }
  if (!MoveRecordWrite(b, a)) {
    AdvLog(LogKeyError, "move_file : the move cannot be recorded; nothing is moved");
    return 0;
  }
  const bool first = MoveNoReplace(pathB, temporary);
  const bool second = a != -1 && MoveNoReplace(pathA, pathB);
  const bool third = MoveNoReplace(temporary, pathA);
  if (first && !third && !MoveNoReplace(temporary, pathB)) {
    AdvLog(LogKeyError, "move_file : %s cannot be put back; the next start does it", temporary.c_str());
  } else {
    sys::fileDelete(AdvSaveFilePath(MoveRecordName));
  }
  *moved = (first && third) || second;
  return first && (a == -1 || second) && third ? 1 : 0;
}

void AdvSaveMoveRecover(StartTaskData* data) {
  const std::string temporary = AdvSaveFilePath(MoveTemporaryName);
  const std::string record = AdvSaveFilePath(MoveRecordName);
  if (!sys::fileExists(temporary)) {
    if (sys::fileExists(record)) sys::fileDelete(record);
    return;
  }
  // A file that stayed under the temporary name would refuse every later
  // move: one that goes back to no slot is kept aside, never deleted.
  int32_t b = 0;
  int32_t a = 0;
  if (!MoveRecordRead(&b, &a)) {
    MoveFileKeepAsideLogged(temporary, "its slot is unknown");
  } else {
    const std::string pathB = AdvSaveNumberedPath(b);
    const std::string pathA = AdvSaveNumberedPath(a);
    if (MoveNoReplace(temporary, pathB)) {
      AdvErrorLog("%s: a slot move that was cut off is undone; the file is %s again", temporary.c_str(),
                  pathB.c_str());
    } else if (MoveNoReplace(temporary, pathA)) {
      AdvErrorLog("%s: a slot move that was cut off is completed; the file is now %s", temporary.c_str(),
                  pathA.c_str());
      AdvNewestSlotFollowsMove(&data->settings.newestSaveSlot, b, a);
    } else {
      MoveFileKeepAsideLogged(temporary, "neither " + pathB + " nor " + pathA + " is free");
    }
  }
  if (!sys::fileExists(temporary)) sys::fileDelete(record);
}

}  // namespace adv
