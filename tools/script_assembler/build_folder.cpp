// The lock of a build folder, the writing of a build into it in steps that
// a kill, a power cut or a full disk can stop anywhere, and what the next run
// does about a build a run left half written (build_folder.h). Runs on
// script_asm's one thread; the lock is between processes.
#include "build_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <utility>
#include <vector>

namespace scriptasm {
namespace {

BuildStepHook stepHook = nullptr;

StepFault Step(const std::string& step) { return stepHook ? stepHook(step) : StepFault::None; }

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }
std::string Temporary(const std::string& path) { return path + TemporarySuffix; }

// Writes bytes to path whole and flushes them to the disk; false with
// "cannot write PATH: why".
bool WriteWhole(const std::string& path, const void* data, size_t size, std::string* error) {
  const bool full = Step("write " + FileName(path)) == StepFault::DiskFull;
  auto failed = [&](int code) {
    *error = "cannot write " + path + ": " + std::strerror(code);
    return false;
  };
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0) return failed(errno);
  const char* bytes = static_cast<const char*>(data);
  // A full disk takes part of the file, as a real one does.
  const size_t room = full ? size / 2 : size;
  int code = 0;
  for (size_t done = 0; done < room && !code;) {
    const ssize_t wrote = write(file, bytes + done, room - done);
    if (wrote < 0 && errno != EINTR) code = errno;
    if (wrote > 0) done += static_cast<size_t>(wrote);
  }
  if (!code && full) code = ENOSPC;
  if (!code && fdatasync(file) != 0) code = errno;
  if (close(file) != 0 && !code) code = errno;
  return code ? failed(code) : true;
}

// Flushes a folder's entries (the renames and new names in it) to the disk.
void SyncFolder(const std::string& folder) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

bool Rename(const std::string& from, const std::string& to, std::string* error) {
  Step("rename " + FileName(from));
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  *error = "cannot write " + to + ": " + std::strerror(errno);
  return false;
}

// False when the file is there and could not be removed.
bool Remove(const std::string& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
  return !error;
}

bool Fits(const std::vector<uint8_t>& bytes, const RecordedFile& recorded) {
  return bytes.size() == recorded.size && Sha256Hex(bytes) == recorded.sha256;
}

// The temporaries a run of script_asm leaves in a folder: the five files',
// and that of the record, which earlier tools wrote under one too.
std::vector<std::string> TemporaryNames() {
  std::vector<std::string> names;
  for (int i = 0; i < BuildFileCount; ++i) names.push_back(Temporary(BuildFileName(i)));
  names.push_back(Temporary(BuildRecordName));
  return names;
}

// "the build of stamp N from SOURCE" that a record describes.
std::string BuildOf(const BuildRecord& record) {
  return "the build of stamp " + std::to_string(record.stamp) + " from " + record.source;
}

}  // namespace

void SetBuildStepHook(BuildStepHook hook) { stepHook = hook; }

BuildFolderLock::~BuildFolderLock() {
  if (descriptor_ < 0) return;
  // Removed while held, so that a run waiting on this file finds it gone
  // and takes the lock of the folder's next lock file instead.
  unlink(path_.c_str());
  close(descriptor_);
}

bool BuildFolderLock::Take(const std::string& folder, const std::function<void(const std::string&)>& say,
                           std::string* error) {
  path_ = folder + "/" + BuildLockName;
  bool said = false;
  for (;;) {
    const int descriptor = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) {
      if (errno == EACCES || errno == EPERM || errno == EROFS) return true;
      *error = "cannot lock " + folder + ": " + path_ + ": " + std::strerror(errno);
      return false;
    }
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(descriptor, F_SETLK, &whole) != 0) {
      struct flock holder = whole;
      if (!said && fcntl(descriptor, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK) {
        say("script_asm: " + folder + " is being written by another run of script_asm (process " +
            std::to_string(holder.l_pid) + "); waiting for it to end");
        said = true;
      }
      int result;
      while ((result = fcntl(descriptor, F_SETLKW, &whole)) != 0 && errno == EINTR) {
      }
      if (result != 0) {
        *error = "cannot lock " + folder + ": " + path_ + ": " + std::strerror(errno);
        close(descriptor);
        return false;
      }
    }
    // The run that held it removed the file as it let go: this lock is on
    // a file no longer in the folder, so take the one there now.
    struct stat locked, named;
    if (fstat(descriptor, &locked) == 0 && stat(path_.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
        locked.st_ino == named.st_ino) {
      descriptor_ = descriptor;
      return true;
    }
    close(descriptor);
  }
}

bool WriteGameFiles(const GameFiles& files, const std::string& folder, std::string* error, std::string_view record) {
  std::vector<std::pair<std::string, const std::vector<uint8_t>*>> outputs;
  for (int i = 0; i < BuildFileCount; ++i) outputs.emplace_back(folder + "/" + BuildFileName(i), &BuildFile(files, i));
  // A rename over a folder fails: found before any file is replaced.
  std::vector<std::string> targets;
  for (const auto& output : outputs) targets.push_back(output.first);
  if (!record.empty()) targets.push_back(folder + "/" + BuildRecordName);
  for (const std::string& path : targets) {
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored) && !std::filesystem::is_regular_file(path, ignored)) {
      *error = "cannot write " + path + ": it is not a file";
      return false;
    }
  }
  const std::string pending = folder + "/" + PendingRecordName;
  auto undo = [&] {
    for (const auto& output : outputs) Remove(Temporary(output.first));
    if (!record.empty()) Remove(pending);
    return false;
  };
  for (const auto& [path, bytes] : outputs)
    if (!WriteWhole(Temporary(path), bytes->data(), bytes->size(), error)) return undo();
  // The record of the new build, whole, lists the files it is made of: from
  // here on the next run can finish the build if this one stops.
  if (!record.empty() && !WriteWhole(pending, record.data(), record.size(), error)) return undo();
  SyncFolder(folder);
  for (const auto& output : outputs) {
    if (Rename(Temporary(output.first), output.first, error)) continue;
    // Without a record nothing tells the next run which files are new.
    if (record.empty()) undo();
    return false;
  }
  if (!record.empty() && !Rename(pending, folder + "/" + BuildRecordName, error)) return false;
  SyncFolder(folder);
  return true;
}

RecoveryPlan PlanRecovery(const LeftBehind& left, const std::string& folder) {
  bool temporaries = left.otherTemporaries;
  bool allTemporaries = true;
  for (int i = 0; i < BuildFileCount; ++i) {
    temporaries = temporaries || left.temporaries[i] != FileState::Missing;
    allTemporaries = allTemporaries && left.temporaries[i] != FileState::Missing;
  }
  const std::string pendingPath = folder + "/" + PendingRecordName;
  BuildRecord record;
  std::string problem;
  if (!left.pendingThere || !ParseBuildRecord(left.pending, &record, &problem)) {
    if (!temporaries && !left.pendingThere) return {};
    return {RecoveryAction::RemoveTemporaries,
            "script_asm: " + folder + " held the files of a run of script_asm that stopped before it replaced any "
            "file of the build there: removed them, and the build there is as it was"};
  }
  if (allTemporaries)
    return {RecoveryAction::Undo, "script_asm: " + folder + " held " + BuildOf(record) +
                                      ", which a run of script_asm stopped writing before it replaced any file of "
                                      "the build there: removed it, and the build there is as it was"};
  // Some files are in place: each of the others must wait whole under its
  // temporary name.
  for (int i = 0; i < BuildFileCount; ++i) {
    const RecordedFile& recorded = record.files[static_cast<size_t>(i)];
    const bool waiting = left.temporaries[i] != FileState::Missing;
    const bool fits = waiting ? left.temporaries[i] == FileState::Read && Fits(BuildFile(left.temporaryFiles, i), recorded)
                              : left.inPlace.states[i] == FileState::Read &&
                                    Fits(BuildFile(left.inPlace.files, i), recorded);
    if (fits) continue;
    const std::string path = folder + "/" + BuildFileName(i) + (waiting ? TemporarySuffix : "");
    return {RecoveryAction::Stuck,
            "script_asm: " + folder + " holds " + BuildOf(record) + ", which a run of script_asm stopped in the "
            "middle of writing, but " + path + " is not as its record, " + pendingPath + ", gives it, so it cannot "
            "be finished: restore the folder from a copy of a build, or remove " + pendingPath +
            " and the files ending in " + TemporarySuffix + " to have the files there judged as they are. Nothing "
            "was written."};
  }
  return {RecoveryAction::Finish, "script_asm: " + folder + " held " + BuildOf(record) +
                                      ", which a run of script_asm stopped in the middle of writing: finished it"};
}

Recovery RecoverInterruptedBuild(const std::string& folder) {
  LeftBehind left;
  const std::string pendingPath = folder + "/" + PendingRecordName;
  std::error_code error;
  left.pendingThere = std::filesystem::exists(pendingPath, error);
  if (left.pendingThere) {
    std::string message;
    if (!ReadTextFile(pendingPath, &left.pending, &message)) left.pending.clear();
  }
  for (int i = 0; i < BuildFileCount; ++i) {
    const std::string path = Temporary(folder + "/" + BuildFileName(i));
    std::string message;
    if (!std::filesystem::exists(path, error)) continue;
    left.temporaries[i] = ReadBinaryFile(path, &BuildFile(left.temporaryFiles, i), &message) ? FileState::Read
                                                                                             : FileState::Unreadable;
  }
  left.otherTemporaries = std::filesystem::exists(Temporary(folder + "/" + BuildRecordName), error);
  if (!left.pendingThere && !left.otherTemporaries &&
      std::all_of(std::begin(left.temporaries), std::end(left.temporaries),
                  [](FileState state) { return state == FileState::Missing; }))
    return {};
  left.inPlace = ReadFolderBuild(folder);

  const RecoveryPlan plan = PlanRecovery(left, folder);
  // What a stopped run left that the folder's build is not made of.
  auto removeAll = [&]() -> Recovery {
    std::vector<std::string> paths;
    for (const std::string& name : TemporaryNames()) paths.push_back(folder + "/" + name);
    paths.push_back(pendingPath);
    for (const std::string& path : paths)
      if (!Remove(path))
        return {false, "script_asm: cannot remove " + path + ", left by a run of script_asm that stopped. Nothing "
                       "was written."};
    SyncFolder(folder);
    return {true, plan.line};
  };
  switch (plan.action) {
    case RecoveryAction::None:
      return {};
    case RecoveryAction::Stuck:
      return {false, plan.line};
    case RecoveryAction::RemoveTemporaries:
    case RecoveryAction::Undo:
      return removeAll();
    case RecoveryAction::Finish:
      break;
  }
  std::string message;
  for (int i = 0; i < BuildFileCount; ++i) {
    if (left.temporaries[i] == FileState::Missing) continue;
    const std::string path = folder + "/" + BuildFileName(i);
    if (!Rename(Temporary(path), path, &message)) return {false, "script_asm: " + message + ". Nothing was written."};
  }
  if (!Rename(pendingPath, folder + "/" + BuildRecordName, &message))
    return {false, "script_asm: " + message + ". Nothing was written."};
  Remove(Temporary(folder + "/" + BuildRecordName));
  SyncFolder(folder);
  return {true, plan.line};
}

}  // namespace scriptasm
