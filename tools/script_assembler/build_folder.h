// A build folder as script_asm owns it while it judges the build there and
// writes a new one: one run at a time (a lock the system keeps), and a build
// written so that a kill, a power cut or a full disk at any point leaves the
// earlier build whole, the new one whole, or a build that the next run
// finishes or undoes by itself, saying so in one line.
//
// A build goes in in three steps (WriteGameFiles): each of the five files
// under its temporary name (NAME.writing), then the new build's record
// under a name of its own (PendingRecordName), listing the files it is made
// of, each flushed to the disk; then the five renamed into place, and the
// record last (to BuildRecordName). Whatever stops a run before its record
// is whole leaves the earlier build untouched beside temporaries; whatever
// stops it later leaves a record that says what each file must be.
#pragma once

#include <functional>
#include <string>

#include "script_assembler.h"

namespace scriptasm {

// The lock of a build folder: an fcntl record lock on its lock file
// (BuildLockName), which the kernel lets go of when the process ends,
// however it ends. The lock file is there only while a run holds it (or
// after a run that died); the run that holds it removes it as it lets go.
class BuildFolderLock {
 public:
  BuildFolderLock() = default;
  ~BuildFolderLock();
  BuildFolderLock(const BuildFolderLock&) = delete;
  BuildFolderLock& operator=(const BuildFolderLock&) = delete;

  // Takes the lock of folder (which must exist), waiting while another run
  // holds it: say gets one line first, naming the process that holds it. A
  // folder where no lock file can be made (one that cannot be written) is
  // not locked, and true is returned: nothing will be written there. False
  // with a message for any other failure.
  bool Take(const std::string& folder, const std::function<void(const std::string&)>& say, std::string* error);
  bool Held() const { return descriptor_ >= 0; }

 private:
  std::string path_;
  int descriptor_ = -1;
};

// What a run left in a build folder that it did not finish writing, found
// and dealt with by the next run (its lock held) before it reads the build
// there: temporaries of a run that stopped before its record was whole are
// removed (the earlier build was never touched), and a build whose record
// was whole is finished from its temporaries, or undone when no file had
// been replaced yet. line: the one line that says what was found and done
// ("" when nothing was left); ok false when the folder holds files that fit
// neither build (changed by hand since), which are left as they are, the
// line saying what to do.
struct Recovery {
  bool ok = true;
  std::string line;
};
Recovery RecoverInterruptedBuild(const std::string& folder);

// The decision RecoverInterruptedBuild takes, from what the folder holds:
// the pending record (when there), and for each of the five files its
// temporary and the file in place. Apart, so that it can be fed any bytes.
struct LeftBehind {
  bool pendingThere = false;
  std::string pending;             // the pending record's bytes
  FileState temporaries[BuildFileCount] = {};
  GameFiles temporaryFiles;        // those that could be read
  FolderBuild inPlace;             // the five files in place (their record aside)
  bool otherTemporaries = false;   // the record's own temporary of earlier tools
};
enum class RecoveryAction { None, RemoveTemporaries, Undo, Finish, Stuck };
struct RecoveryPlan {
  RecoveryAction action = RecoveryAction::None;
  std::string line;  // as Recovery's
};
RecoveryPlan PlanRecovery(const LeftBehind& left, const std::string& folder);

// Tests only: a hook called before each step of writing a build ("write
// Script.src.writing", "write BuildRecord.new", "rename Script.src.writing",
// "rename BuildRecord.new": the file's name in the folder), which may end
// the process there, or answer DiskFull for a write, which then stops part
// way as on a full disk. script_asm installs none.
enum class StepFault { None, DiskFull };
using BuildStepHook = StepFault (*)(const std::string& step);
void SetBuildStepHook(BuildStepHook hook);

}  // namespace scriptasm
