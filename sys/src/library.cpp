// Shared libraries loaded in steps, from the files the dynamic loader itself
// takes (library.h): the trial load in a throwaway process, the order that
// loads each object after its needs, and the steps themselves; and the open
// of a library by its path that every load by path in the game goes through.
#include "sys/library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "dynamic_names.h"
#include "trial_load/trial_load_protocol.h"

extern char** environ;

namespace sys {
namespace {

// A thread woken when the loader's lock is let go needs some microseconds to
// take it; without a pause the next step would take it back first.
constexpr auto PauseBetweenSteps = std::chrono::microseconds(20);
// How often a held-back step asks again.
constexpr auto HoldBackPoll = std::chrono::microseconds(250);
// The longest a read of the trial waits before it looks again at the trial's
// bound, at whether the load is given up and at whether the trial's own
// process has ended (a child of it may hold the pipes open).
constexpr auto TrialPoll = std::chrono::milliseconds(10);
constexpr const char* GivenUp = "the load was given up";
// What is read of the trial's records and of the loader's messages; the
// records of a hundred objects take some kilobytes.
constexpr size_t MostRecordBytes = 16 << 20;
constexpr size_t MostMessageBytes = 4096;
// The record pipe's size: the whole of a trial's records, so that the trial
// never waits for a reader busy with the load's steps.
constexpr int RecordPipeBytes = 1 << 20;
// The most read from the pipes at one look: a trial that writes without end
// does not keep the reader from its bound.
constexpr int MostReadsAtOnce = 64;
// Where the parent's copies of the trial's descriptors go before they are
// moved to their numbers in the trial: above every number they move to.
constexpr int FirstHighDescriptor = 10;

// An open descriptor, closed with its owner.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A file as it was when the trial mapped it.
struct FileIdentity {
  long long device = 0, inode = 0, size = 0;
  long long modified = 0, modifiedNs = 0, changed = 0, changedNs = 0;

  static FileIdentity Of(const struct stat& state) {
    return {static_cast<long long>(state.st_dev),  static_cast<long long>(state.st_ino),
            static_cast<long long>(state.st_size), state.st_mtim.tv_sec,
            state.st_mtim.tv_nsec,                 state.st_ctim.tv_sec,
            state.st_ctim.tv_nsec};
  }
  bool operator==(const FileIdentity&) const = default;
};

struct TrialObject {
  std::string path;
  FileIdentity file;
  std::string soname;
  std::vector<std::string> needs;
};

// What the trial process said and how it ended.
struct Trial {
  std::deque<TrialObject> objects;  // in the order the loader mapped them (each kept in place)
  std::string lastTried;            // the last file the loader tried
  std::map<std::string, std::string> lastTriedFor;  // the same, by the file name asked for
  std::string damagedPath, damagedWhy;              // an object the audit module refused
  std::string message;                              // the loader's first line of complaint
  int status = 0;                                   // waitpid's
  std::string program;  // the trial's program, which a crash before any search names
  std::string failure;  // set when no trial could be made, it did not end or it was given up
  std::string bytes;    // records read and not yet taken
};

std::string FileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder of the system layer's own file: the game's "dll" folder, where
// the trial's program and audit module are.
std::string OwnFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&loadSharedLibraries), &info) || !info.dli_fname) return ".";
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Takes the whole records of trial_load_protocol.h off the front of the
// bytes read so far; a record not yet whole stays for the next read (one cut
// short by the trial's end is never taken).
void TakeRecords(Trial* trial) {
  const std::string& bytes = trial->bytes;
  size_t at = 0;
  size_t taken = 0;
  bool whole = true;
  auto field = [&]() -> std::string {
    const size_t end = whole ? bytes.find('\0', at) : std::string::npos;
    if (end == std::string::npos) {
      whole = false;
      return {};
    }
    std::string text = bytes.substr(at, end - at);
    at = end + 1;
    return text;
  };
  auto number = [&]() { return std::strtoll(field().c_str(), nullptr, 10); };
  while (whole && at < bytes.size()) {
    const std::string tag = field();
    if (tag == "S") {
      std::string path = field();
      if (!whole) break;
      trial->lastTriedFor[FileName(path)] = path;
      trial->lastTried = std::move(path);
    } else if (tag == "O") {
      TrialObject object;
      object.path = field();
      FileIdentity& file = object.file;
      file.device = number();
      file.inode = number();
      file.size = number();
      file.modified = number();
      file.modifiedNs = number();
      file.changed = number();
      file.changedNs = number();
      object.soname = field();
      const long long count = number();
      for (long long i = 0; i < count && whole; ++i) object.needs.push_back(field());
      if (!whole) break;
      trial->objects.push_back(std::move(object));
    } else if (tag == "D") {
      std::string path = field();
      std::string why = field();
      if (!whole) break;
      trial->damagedPath = std::move(path);
      trial->damagedWhy = std::move(why);
    } else if (whole) {
      trial->failure = "the trial load wrote what cannot be read";
      taken = bytes.size();
      break;
    }
    if (whole) taken = at;
  }
  trial->bytes.erase(0, taken);
}

// The environment of the trial: this process's, in list mode with the audit
// module and the libraries preloaded after any the process was given. Left
// out: the loader's switches that would make list mode relocate or talk.
std::vector<std::string> TrialEnvironment(const std::vector<std::string>& libraryNames) {
  std::vector<std::string> environment;
  std::string preload;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (name == "LD_PRELOAD") {
      preload = text.substr(name.size() + 1);
      continue;
    }
    if (name == "LD_TRACE_LOADED_OBJECTS" || name == "LD_AUDIT" || name == "LD_WARN" || name == "LD_VERBOSE" ||
        name == "LD_DEBUG" || name == "LD_DEBUG_OUTPUT" || name == "LD_BIND_NOW" || name == "LD_PROFILE")
      continue;
    environment.push_back(text);
  }
  for (const std::string& library : libraryNames) preload += (preload.empty() ? "" : " ") + library;
  environment.push_back("LD_PRELOAD=" + preload);
  environment.push_back("LD_TRACE_LOADED_OBJECTS=1");
  environment.push_back("LD_AUDIT=/proc/self/fd/" + std::to_string(TEV_TRIAL_AUDIT_FD));
  return environment;
}

// What the loader's first line on standard error says is wrong: the reason
// in its words ("file too short", "cannot read file data"), without the
// program's name, the file's and the list mode's frame around it.
std::string FirstComplaint(const std::string& messages, const std::string& program) {
  std::string line = messages.substr(0, messages.find('\n'));
  if (line.rfind(program + ": ", 0) == 0) line.erase(0, program.size() + 2);
  // "ERROR: ld.so: object 'NAME' from LD_PRELOAD cannot be preloaded (REASON): ignored."
  const std::string preloaded = "cannot be preloaded (";
  const size_t reason = line.find(preloaded);
  const size_t reasonEnd = line.rfind("): ignored");
  if (reason != std::string::npos && reasonEnd != std::string::npos && reasonEnd > reason)
    return line.substr(reason + preloaded.size(), reasonEnd - reason - preloaded.size());
  // "error while loading shared libraries: FILE: REASON"
  const std::string loading = "error while loading shared libraries: ";
  if (line.rfind(loading, 0) == 0) {
    const size_t colon = line.rfind(": ");
    if (colon != std::string::npos && colon >= loading.size()) return line.substr(colon + 2);
  }
  return line;
}

// Why the dynamic loader would not take the audit module, in its words
// ("file too short", "undefined symbol: la_version"), or nothing. It says so
// in a line "ERROR: ld.so: object 'NAME' cannot be loaded as audit
// interface: REASON; ignored." and goes on without the module, which then
// reports nothing.
std::string AuditComplaint(const std::string& messages) {
  const std::string frame = "cannot be loaded as audit interface: ";
  const size_t at = messages.find(frame);
  if (at == std::string::npos) return {};
  const size_t begin = at + frame.size();
  const size_t end = std::min(messages.find("; ignored", begin), messages.find('\n', begin));
  return messages.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The trial load of the named libraries, read as it goes: trial() is what it
// has said so far, and all of it once Read() says it has ended.
class TrialLoad {
 public:
  TrialLoad(const std::vector<std::string>& libraryNames, std::function<bool()> giveUp) : giveUp_(std::move(giveUp)) {
    Start(libraryNames);
  }

  // A trial still running (a load that gave up on it) is ended.
  ~TrialLoad() { End(); }

  TrialLoad(const TrialLoad&) = delete;
  TrialLoad& operator=(const TrialLoad&) = delete;

  // Reads what the trial has said, waiting at most wait (and TrialPoll) for
  // it to say something; false once the trial has ended, was ended at its
  // bound or given up, or none could be made.
  bool Read(std::chrono::milliseconds wait) {
    if (child_ < 0) return false;
    if (giveUp_ && giveUp_()) return Stop(GivenUp);
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
    // With both pipes closed only the trial's own end is waited for: a look
    // every millisecond.
    const milliseconds most = records_.get() < 0 && messages_.get() < 0 ? milliseconds(1) : TrialPoll;
    ReadPipes(std::clamp(std::min(wait, most), milliseconds(0), std::max(left, milliseconds(0))));
    TakeRecords(&trial_);
    if (!trial_.failure.empty()) return Stop(trial_.failure);
    if (Ended()) {
      // Whatever of its process group is left goes with it (a child that
      // holds the pipes open); what the trial wrote before its end is read.
      ::kill(-child_, SIGKILL);
      while (ReadPipes(std::chrono::milliseconds(0)) && Clock::now() < deadline_) {
      }
      TakeRecords(&trial_);
      Reap();
      trial_.message = FirstComplaint(messageBytes_, program_);
      const std::string audit = AuditComplaint(messageBytes_);
      if (!audit.empty()) trial_.failure = module_ + " is damaged or missing: " + audit;
      return false;
    }
    if (Clock::now() >= deadline_)
      return Stop(program_ + " did not end within " + std::to_string(TrialTimeLimit.count()) + " s");
    return true;
  }

  // Reads until the trial has ended.
  void ReadToEnd() {
    while (Read(TrialPoll)) {
    }
  }

  const Trial& trial() const { return trial_; }

 private:
  using Clock = std::chrono::steady_clock;

  void Start(const std::vector<std::string>& libraryNames) {
    const std::string folder = OwnFolder();
    program_ = folder + "/trial_load";
    module_ = folder + "/trial_load_audit.so";
    trial_.program = program_;
    // Each descriptor the trial gets is first copied above the numbers it
    // takes there, so that no move overwrites one that is still to move.
    auto high = [](int fd) {
      const int copy = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, FirstHighDescriptor) : -1;
      if (fd >= 0) ::close(fd);
      return copy;
    };
    const Descriptor audit(high(::open(module_.c_str(), O_RDONLY | O_CLOEXEC)));
    if (audit.get() < 0) {
      trial_.failure = module_ + " is damaged or missing: " + std::strerror(errno);
      return;
    }
    int records[2];
    int messages[2];
    if (::pipe2(records, O_CLOEXEC) != 0) {
      trial_.failure = "no pipe for the trial load";
      return;
    }
    records_.reset(records[0]);
    ::fcntl(records[0], F_SETPIPE_SZ, RecordPipeBytes);
    const Descriptor recordsWrite(high(records[1]));
    if (::pipe2(messages, O_CLOEXEC) != 0) {
      trial_.failure = "no pipe for the trial load";
      return;
    }
    messages_.reset(messages[0]);
    const Descriptor messagesWrite(high(messages[1]));
    if (recordsWrite.get() < 0 || messagesWrite.get() < 0) {
      trial_.failure = "no descriptor for the trial load";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, messagesWrite.get(), STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, recordsWrite.get(), TEV_TRIAL_RECORD_FD);
    posix_spawn_file_actions_adddup2(&actions, audit.get(), TEV_TRIAL_AUDIT_FD);
    posix_spawn_file_actions_addclosefrom_np(&actions, TEV_TRIAL_AUDIT_FD + 1);
    // A process group of its own, ended as a whole: nothing the trial starts
    // outlives it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const std::vector<std::string> environment = TrialEnvironment(libraryNames);
    std::vector<char*> pointers;
    for (const std::string& entry : environment) pointers.push_back(const_cast<char*>(entry.c_str()));
    pointers.push_back(nullptr);
    char* arguments[] = {const_cast<char*>(program_.c_str()), nullptr};
    const int spawned = ::posix_spawn(&child_, program_.c_str(), &actions, &attributes, arguments, pointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    deadline_ = Clock::now() + TrialTimeLimit;
    if (spawned != 0) {
      child_ = -1;
      records_.reset();
      messages_.reset();
      trial_.failure = program_ + " is damaged or missing: " + std::strerror(spawned);
    }
  }

  // Reads what the pipes hold, waiting at most wait for the first bytes;
  // true when it stopped at MostReadsAtOnce with more to read.
  bool ReadPipes(std::chrono::milliseconds wait) {
    for (int reads = 0; reads < MostReadsAtOnce;) {
      pollfd fds[2] = {{records_.get(), POLLIN, 0}, {messages_.get(), POLLIN, 0}};
      if (::poll(fds, 2, static_cast<int>(wait.count())) <= 0) return false;
      wait = std::chrono::milliseconds(0);
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !fds[i].revents) continue;
        char chunk[16384];
        const ssize_t got = ::read(fds[i].fd, chunk, sizeof(chunk));
        ++reads;
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          (i == 0 ? records_ : messages_).reset();
          continue;
        }
        std::string& sink = i == 0 ? trial_.bytes : messageBytes_;
        const size_t limit = i == 0 ? MostRecordBytes : MostMessageBytes;
        sink.append(chunk, std::min(limit - std::min(limit, sink.size()), static_cast<size_t>(got)));
      }
    }
    return true;
  }

  // Whether the trial's own process has ended; it stays to be reaped, so
  // that its number still names its process group.
  bool Ended() const {
    siginfo_t info{};
    return ::waitid(P_PID, child_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child_;
  }

  // Ends the trial's process group, with why the load cannot go on.
  bool Stop(const std::string& why) {
    trial_.failure = why;
    End();
    return false;
  }

  void End() {
    if (child_ < 0) return;
    ::kill(-child_, SIGKILL);
    Reap();
  }

  void Reap() {
    while (::waitpid(child_, &trial_.status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    records_.reset();
    messages_.reset();
  }

  const std::function<bool()> giveUp_;
  Trial trial_;
  std::string program_, module_;
  pid_t child_ = -1;
  Clock::time_point deadline_;
  Descriptor records_;
  Descriptor messages_;
  std::string messageBytes_;
};

bool IsFile(const std::string& path) {
  struct stat state{};
  return ::stat(path.c_str(), &state) == 0 && S_ISREG(state.st_mode);
}

// Why the trial shows that the load cannot be made, or nothing.
std::string TrialFault(const Trial& trial) {
  if (!trial.failure.empty()) return trial.failure;
  if (!trial.damagedPath.empty()) return trial.damagedPath + " is damaged: " + trial.damagedWhy;
  if (WIFSIGNALED(trial.status)) {
    // A crash before the loader looked for anything is the program's own.
    const std::string signal = std::to_string(WTERMSIG(trial.status));
    return trial.lastTried.empty() ? trial.program + " is damaged or missing: it ends on signal " + signal
                                   : trial.lastTried + " is damaged: the dynamic loader crashes on it (signal " +
                                         signal + ")";
  }
  if (!WIFEXITED(trial.status) || WEXITSTATUS(trial.status) != 0) {
    const std::string message = trial.message.empty() ? "the trial load failed" : trial.message;
    return IsFile(trial.lastTried) ? trial.lastTried + " is damaged: " + message : message;
  }
  return {};
}

// The names by which the objects this process has loaded meet a need: each
// file's name and its own name (DT_SONAME).
std::set<std::string> LoadedNames() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* names = static_cast<std::set<std::string>*>(data);
        if (info->dlpi_name && info->dlpi_name[0]) names->insert(FileName(info->dlpi_name));
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
          tev_dynamic_names(
              reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr), info->dlpi_addr,
              [](void* data, ElfW(Sxword) tag, const char* name) {
                if (tag == DT_SONAME) static_cast<std::set<std::string>*>(data)->insert(name);
              },
              names);
        }
        return 0;
      },
      &names);
  return names;
}

// What a load has of the trial's objects: which it met loaded already,
// which it has loaded itself, and which object meets each need.
class LoadState {
 public:
  explicit LoadState(std::set<std::string> loadedNames) : loadedNames_(std::move(loadedNames)) {}

  // A need is met by the first object mapped under that name (its file's
  // name or its own), as the loader matches needs against what it mapped.
  void Add(const TrialObject* object) {
    if (!object->soname.empty()) byName_.emplace(object->soname, object);
    byName_.emplace(FileName(object->path), object);
  }

  // Whether the object is in the process: loaded before the load began (by
  // either of its names), or by the load.
  bool InProcess(const TrialObject& object) const {
    return done_.count(&object) || LoadedBefore(object);
  }
  bool LoadedBefore(const TrialObject& object) const {
    return loadedNames_.count(FileName(object.path)) || (!object.soname.empty() && loadedNames_.count(object.soname));
  }

  // The object that meets the need, or null for one the process met before
  // the load or one the trial has not mapped (yet).
  const TrialObject* Meeting(const std::string& need) const {
    const auto found = byName_.find(need);
    return found == byName_.end() ? nullptr : found->second;
  }
  bool MetBefore(const std::string& need) const { return loadedNames_.count(need) != 0; }

  // Whether every need of the object is in the process already.
  bool Ready(const TrialObject& object) const {
    for (const std::string& need : object.needs) {
      const TrialObject* meeting = Meeting(need);
      if (meeting ? !InProcess(*meeting) : !MetBefore(need)) return false;
    }
    return true;
  }

  void Loaded(const TrialObject* object) { done_.insert(object); }

 private:
  std::set<std::string> loadedNames_;
  std::map<std::string, const TrialObject*> byName_;
  std::set<const TrialObject*> done_;
};

// The rest of a load once the trial has ended: the objects still to load,
// each after its needs (depth first from the named libraries), and the named
// libraries' objects (null for one the process had before the load).
struct LoadPlan {
  std::vector<const TrialObject*> order;
  std::vector<const TrialObject*> named;
  std::string fault;
};

LoadPlan PlanRest(const std::vector<std::string>& libraryNames, const Trial& trial, const LoadState& state) {
  LoadPlan plan;
  plan.fault = TrialFault(trial);
  if (!plan.fault.empty()) return plan;
  std::set<const TrialObject*> visited;
  auto visit = [&](const TrialObject* object, auto& self) -> void {
    if (!plan.fault.empty() || state.InProcess(*object) || !visited.insert(object).second) return;
    for (const std::string& need : object->needs) {
      if (const TrialObject* meeting = state.Meeting(need)) {
        self(meeting, self);
      } else if (!state.MetBefore(need)) {
        plan.fault = need + " cannot be found (" + object->path + " needs it)";
        return;
      }
    }
    plan.order.push_back(object);
  };
  for (const std::string& name : libraryNames) {
    const TrialObject* object = state.Meeting(name);
    if (object && !state.LoadedBefore(*object)) {
      plan.named.push_back(object);
      visit(object, visit);
    } else if (object || state.MetBefore(name)) {
      plan.named.push_back(nullptr);
    } else {
      // Not mapped: refused where it was found, or found nowhere.
      const auto tried = trial.lastTriedFor.find(name);
      const std::string reason = trial.message.empty() ? "the dynamic loader does not take it" : trial.message;
      plan.fault = tried != trial.lastTriedFor.end() && IsFile(tried->second) ? tried->second + " is damaged: " + reason
                                                                              : name + " cannot be found";
    }
    if (!plan.fault.empty()) break;
  }
  if (!plan.fault.empty()) plan.order.clear();
  return plan;
}

// Whether the path still names the file the trial mapped, as it was then:
// not replaced, grown, shrunk or written since.
bool StillTheTriedFile(const TrialObject& object) {
  struct stat now{};
  return ::stat(object.path.c_str(), &now) == 0 && FileIdentity::Of(now) == object.file;
}

// One step of a load: when holdBack lets it (for at most longestHold), the
// object from the file the trial mapped, or false with why (also once the
// load is given up).
bool LoadStep(const TrialObject& object, const std::function<bool()>& holdBack, std::chrono::milliseconds longestHold,
              const std::function<bool()>& giveUp, std::string* why) {
  auto givenUp = [&] { return giveUp && giveUp(); };
  if (holdBack) {
    const auto until = std::chrono::steady_clock::now() + longestHold;
    while (holdBack() && std::chrono::steady_clock::now() < until && !givenUp())
      std::this_thread::sleep_for(HoldBackPoll);
  }
  if (givenUp()) {
    *why = GivenUp;
    return false;
  }
  if (!StillTheTriedFile(object)) {
    *why = object.path + ": changed since it was checked";
    return false;
  }
  // Kept loaded: the named libraries need it for as long as they live. One
  // that does not load alone is brought in by its dependant's step.
  if (!openLibraryFile(object.path, RTLD_NOW | RTLD_LOCAL)) dlerror();
  std::this_thread::sleep_for(PauseBetweenSteps);
  return true;
}

// The thread's timer slack at its least for as long as this lives: the pause
// between steps is a few microseconds, which the default slack (50) would
// make several times that, a hundred times over.
class LeastTimerSlack {
 public:
  LeastTimerSlack() : slack_(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) { ::prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0); }
  ~LeastTimerSlack() {
    if (slack_ > 0) ::prctl(PR_SET_TIMERSLACK, slack_, 0, 0, 0);
  }
  LeastTimerSlack(const LeastTimerSlack&) = delete;
  LeastTimerSlack& operator=(const LeastTimerSlack&) = delete;

 private:
  int slack_;
};

}  // namespace

void* openLibraryFile(const std::string& path, int mode) {
  // Every token begins with '$': a path without one is taken as it is.
  if (path.find('$') == std::string::npos) return dlopen(path.c_str(), mode);
  // Otherwise the object is named through a descriptor of its folder,
  // "/proc/self/fd/N/NAME". The loader takes the object's $ORIGIN (for its
  // run path, its own later loads) from that name for as long as the object
  // lives, so the descriptor stays open for the rest of the process: one for
  // each folder, never closed (and never freed, for a thread that loads as
  // the process ends).
  struct Folders {
    std::mutex mutex;
    std::map<std::string, int> descriptors;  // guarded by mutex
  };
  static Folders* const folders = new Folders;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(slash, 1));
  int descriptor = -1;
  {
    std::lock_guard<std::mutex> guard(folders->mutex);
    const auto found = folders->descriptors.find(folder);
    if (found != folders->descriptors.end()) {
      descriptor = found->second;
    } else {
      descriptor = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      // Without it, dlopen's own answer says what is wrong.
      if (descriptor < 0) return dlopen(path.c_str(), mode);
      folders->descriptors.emplace(folder, descriptor);
    }
  }
  const std::string name = "/proc/self/fd/" + std::to_string(descriptor) + "/" + FileName(path);
  return dlopen(name.c_str(), mode);
}

SharedObjectOrder sharedObjectLoadOrder(const std::vector<std::string>& libraryNames) {
  TrialLoad trial(libraryNames, {});
  trial.ReadToEnd();
  LoadState state(LoadedNames());
  for (const TrialObject& object : trial.trial().objects) state.Add(&object);
  const LoadPlan plan = PlanRest(libraryNames, trial.trial(), state);
  SharedObjectOrder order;
  order.damage = plan.fault;
  for (const TrialObject* object : plan.order) order.paths.push_back(object->path);
  return order;
}

std::vector<void*> loadSharedLibraries(const std::vector<std::string>& libraryNames, std::string* why,
                                       const std::function<bool()>& holdBack, std::chrono::milliseconds longestHold,
                                       const std::function<bool()>& giveUp) {
  TrialLoad run(libraryNames, giveUp);
  const Trial& trial = run.trial();
  LoadState state(LoadedNames());
  const LeastTimerSlack slack;
  // While the trial goes on, each object it has mapped is loaded as soon as
  // everything it needs is in the process: the objects it needs are mapped
  // after it, so most steps wait for the trial's last objects, but the
  // trial's time is spent beside the steps, not before them. Only objects
  // the trial has checked are loaded; a fault it finds later stops the load.
  // The trial is read after each step, so that it never waits for a reader
  // busy with steps held back.
  std::vector<const TrialObject*> waiting;
  size_t seen = 0;
  for (bool running = true;;) {
    for (; seen < trial.objects.size(); ++seen) {
      state.Add(&trial.objects[seen]);
      if (!state.LoadedBefore(trial.objects[seen])) waiting.push_back(&trial.objects[seen]);
    }
    if (!trial.damagedPath.empty() || !trial.failure.empty()) break;
    const auto ready = std::find_if(waiting.begin(), waiting.end(), [&](const TrialObject* object) {
      return state.Ready(*object);
    });
    const bool stepped = ready != waiting.end();
    if (stepped) {
      if (!LoadStep(**ready, holdBack, longestHold, giveUp, why)) return {};
      state.Loaded(*ready);
      waiting.erase(ready);
    }
    if (running) {
      running = run.Read(stepped ? std::chrono::milliseconds(0) : TrialPoll);
    } else if (!stepped) {
      break;
    }
  }
  run.ReadToEnd();
  const LoadPlan plan = PlanRest(libraryNames, trial, state);
  if (!plan.fault.empty()) {
    *why = plan.fault;
    return {};
  }
  for (const TrialObject* object : plan.order)
    if (!LoadStep(*object, holdBack, longestHold, giveUp, why)) return {};
  // Each named library is loaded now: its handle comes from its path, or,
  // for one the process had before, from its name.
  std::vector<void*> handles;
  for (size_t i = 0; i < libraryNames.size(); ++i) {
    const TrialObject* object = plan.named[i];
    void* handle = object ? openLibraryFile(object->path, RTLD_NOW | RTLD_LOCAL)
                          : dlopen(libraryNames[i].c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle) {
      const char* error = dlerror();
      *why = error ? error : libraryNames[i] + " cannot be loaded";
      return {};
    }
    handles.push_back(handle);
  }
  return handles;
}

}  // namespace sys
