/*
 * Starts and watches the programs that tests run. Spawn turns a ProgramRun into an argument list
 * and an environment, sends standard output and error to one descriptor, and gives the termination
 * signals their default action. RunProgram reads that output from a pipe until end of file, with a
 * kill once its scaled time limit passes. StartProgram writes the output to a file and leaves the
 * waiting to WaitProgramEnd, WaitProgram, EndProgram or WaitForFile. ScopedEnvironment and
 * LumaroSession prepare the environment of the test process and of a run.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

// The inherited environment that EnvironmentOf copies from; glibc's headers need not declare it.
extern char** environ;

namespace testing_support {
namespace {

// ThreadSanitizer runs every program many times slower: the demo game on the
// GPU renderer (Mesa's llvmpipe, every lock and allocation of it intercepted)
// took over ten minutes on a busy machine. A run's limit only ends a hang,
// so in that build it stretches by this factor.
#ifdef TEV_TEST_THREAD_SANITIZER
constexpr int RunLimitScale = 6;
#else
constexpr int RunLimitScale = 1;
#endif

}  // namespace

std::chrono::seconds HangLimit(std::chrono::seconds limit) { return limit * RunLimitScale; }

bool UnderThreadSanitizer() {
#ifdef TEV_TEST_THREAD_SANITIZER
  return true;
#else
  return false;
#endif
}

bool ThreadSleeps(pid_t thread) {
  // The first field of this file is the number of the system call the thread is blocked in; when
  // it cannot be read or does not start with a number, the extraction fails and the answer is
  // false.
  std::ifstream calls("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  return calls >> number && (number == SYS_nanosleep || number == SYS_clock_nanosleep);
}

uint64_t IgnoredSignalsIn(const std::string& status) {
  constexpr std::string_view Label = "SigIgn:";
  const size_t at = status.find(Label);
  if (at == std::string::npos) return ~uint64_t{0};
  // std::stoull skips the tab after the label and reads hexadecimal; for example
  // "SigIgn:\t0000000000001000" gives 0x1000, bit 12 set, so signal 13 is ignored.
  return std::stoull(status.substr(at + Label.size()), nullptr, 16);
}

namespace {

// An entry with no '=' is taken whole as its name.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

bool Named(const std::vector<std::string>& names, const std::string& entry) {
  for (const std::string& name : names)
    if (NameOf(entry) == name) return true;
  return false;
}

// The inherited environment without the dropped and the replaced names, then
// the run's own entries (of two with one name, the later one).
std::vector<std::string> EnvironmentOf(const ProgramRun& run) {
  // Both the dropped names and the names the run sets are left out of the inherited environment,
  // so no name appears twice.
  std::vector<std::string> replaced = run.dropEnvironment;
  for (const std::string& entry : run.environment) replaced.push_back(NameOf(entry));
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry)
    if (!Named(replaced, *entry)) environment.push_back(*entry);
  std::vector<std::string> later;
  // Walking from the back keeps the later of two entries with one name; for {"A=1","B=2","A=3"} it
  // appends A=3, then B=2.
  for (auto entry = run.environment.rbegin(); entry != run.environment.rend(); ++entry) {
    if (Named(later, *entry)) continue;
    later.push_back(NameOf(*entry));
    environment.push_back(*entry);
  }
  return environment;
}

// Spawns the run with standard output and error on descriptor output.
pid_t Spawn(const ProgramRun& run, int output) {
  const std::string program = run.program.string();
  std::vector<std::string> environment = EnvironmentOf(run);
  std::vector<char*> argv, envp;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : run.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  posix_spawn_file_actions_adddup2(&actions, output, 2);
  // The child changes to workingFolder before exec, so relative paths resolve there rather than in
  // the test's folder.
  posix_spawn_file_actions_addchdir_np(&actions, run.workingFolder.c_str());
  // The termination signals have their usual effect in the program, even
  // where the tests were started with one of them ignored (nohup).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t usual;
  sigemptyset(&usual);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&usual, signal);
  posix_spawnattr_setsigdefault(&attributes, &usual);
  // Without this flag the default set above is not applied.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // The program is taken as a path and is not looked up in PATH; a failure comes back as the
  // return value, and pid is reset to -1.
  if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// -1 for any end by a signal.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name) {
  // The old value is copied into old_ before setenv, which may reuse the storage getenv pointed
  // into.
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

LumaroSession::LumaroSession(const std::filesystem::path& root)
    : runtime(root / "runtime"), data(root / "appdata"), documents(root / "documents") {
  std::error_code error;
  std::filesystem::create_directories(runtime, error);
  // The lock folder is the user's own, as XDG_RUNTIME_DIR must be.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, error);
}

std::vector<std::string> LumaroSession::Environment() const {
  return {"XDG_RUNTIME_DIR=" + runtime.string(), "XDG_DATA_HOME=" + data.string(),
          "XDG_DOCUMENTS_DIR=" + documents.string()};
}

RunResult RunProgram(const ProgramRun& run) {
  RunResult result;
  int pipeEnds[2];
  // Close-on-exec keeps both pipe ends out of the child; the dup2 onto descriptors 1 and 2 gives
  // it the write end without that flag.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return result;
  const pid_t pid = Spawn(run, pipeEnds[1]);
  // The parent drops its write end so that read returns 0 once the child and any descendants close
  // theirs.
  close(pipeEnds[1]);
  if (pid < 0) {
    close(pipeEnds[0]);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + run.timeLimit * RunLimitScale;
  bool killed = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The kill is sent once; after it each poll waits one second, and a second with no output ends
    // the loop.
    if (left.count() <= 0 && !killed) {
      kill(pid, SIGKILL);
      killed = true;
    }
    pollfd wait{pipeEnds[0], POLLIN, 0};
    const int ready = poll(&wait, 1, killed ? 1000 : static_cast<int>(left.count()));
    // A failed poll, such as one interrupted by a signal, is retried.
    if (ready < 0) continue;
    if (ready == 0) {
      if (killed) break;  // its output is still held open by a child of its own
      continue;
    }
    char buffer[4096];
    const ssize_t n = read(pipeEnds[0], buffer, sizeof(buffer));
    // 0 is end of file: every writer has closed the pipe.
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A run that was killed reports -1 even if it had exited just before.
  result.exitCode = killed ? -1 : ExitCodeOf(status);
  return result;
}

pid_t StartProgram(const ProgramRun& run, const std::filesystem::path& outputPath) {
  // Any earlier log at this path is truncated.
  const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output < 0) return -1;
  const pid_t pid = Spawn(run, output);
  // The child holds its own copy of the descriptor after the spawn.
  close(output);
  return pid;
}

int WaitProgram(pid_t pid, std::chrono::milliseconds limit) {
  const ProgramEnd end = WaitProgramEnd(pid, limit);
  return end.ended ? end.exitCode : -1;
}

ProgramEnd WaitProgramEnd(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  ProgramEnd end;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // WNOHANG returns 0 while the program still runs, so the loop polls every 20 ms.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      end.ended = true;
      end.exitCode = ExitCodeOf(status);
      end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      return end;
    }
    // An error, such as a pid that is not a child or was already reaped, returns ended false.
    if (done < 0) return end;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return end;
}

void EndProgram(pid_t pid) {
  kill(pid, SIGKILL);
  // SIGKILL cannot be caught or ignored, so the wait only reaps the process.
  WaitProgram(pid, std::chrono::seconds(30));
}

bool WaitForFile(const std::filesystem::path& path, pid_t pid, std::chrono::milliseconds limit) {
  for (const auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
    if (std::filesystem::exists(path)) return true;
    // Ended (looked at without taking its status).
    siginfo_t info{};
    // WNOWAIT leaves the ended child to be reaped by WaitProgram; info was zeroed, so si_pid stays
    // 0 while it runs.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid)
      return std::filesystem::exists(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A last check catches a file written just before the program ended or the limit passed.
  return std::filesystem::exists(path);
}

}  // namespace testing_support
