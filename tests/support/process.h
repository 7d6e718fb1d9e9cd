// Running a program (lumaro, a tool) from a test: a private session for each
// run of lumaro, a run with a time limit that collects its output, and an
// environment variable set for a while in the test's own process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// A limit that only ends a hang, stretched in the ThreadSanitizer build,
// where everything runs many times slower.
std::chrono::seconds HangLimit(std::chrono::seconds limit);
// True in the ThreadSanitizer build.
bool UnderThreadSanitizer();

// True while the thread (an id of this process's, as gettid gives it) sleeps
// in a call of the sleep family: the hold of an end at once
// (sys::holdWhenEndingAtOnce) waits so, and a test that keeps its own
// threads out of such calls knows a thread of its is held there.
bool ThreadSleeps(pid_t thread);

// The signals a program's status (its /proc/<id>/status) says it ignores, from
// its "SigIgn:" line: bit n - 1 for signal n; every bit set when there is no
// such line.
uint64_t IgnoredSignalsIn(const std::string& status);

// Sets an environment variable (value null: removes it) for the life of the
// object, then puts back what was there.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value);
  ScopedEnvironment(const char* name, const std::string& value) : ScopedEnvironment(name, value.c_str()) {}
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_, old_;
  bool had_ = false;
};

// The session folders of a run of lumaro, all under root: XDG_RUNTIME_DIR
// (where the single-instance lock lives), XDG_DATA_HOME (installer settings)
// and XDG_DOCUMENTS_DIR (the save folder a protected program folder falls
// back to). Two runs with their own sessions never meet on the lock nor in
// each other's files or the user's.
struct LumaroSession {
  explicit LumaroSession(const std::filesystem::path& root);

  // "NAME=value" entries for the run's environment.
  std::vector<std::string> Environment() const;

  std::filesystem::path runtime, data, documents;
};

struct ProgramRun {
  std::filesystem::path program;
  std::vector<std::string> arguments;         // after the program's own name
  std::vector<std::string> environment;       // "NAME=value", replacing an inherited entry of that name
  std::vector<std::string> dropEnvironment;   // names of inherited entries left out
  std::filesystem::path workingFolder = "/";  // never the build folder: the program must find its own
  // Only a run that hangs meets it: a sanitizer build on a busy machine takes
  // tens of seconds for what takes one.
  std::chrono::seconds timeLimit{300};
};

struct RunResult {
  int exitCode = -1;   // -1 when it did not end by itself in time, or did not start
  std::string output;  // standard output and error, interleaved as written
};

// Runs the program to its end (killed once its time limit has passed).
RunResult RunProgram(const ProgramRun& run);

// Starts the program with its standard output and error going to the file
// outputPath; its process id, or -1.
pid_t StartProgram(const ProgramRun& run, const std::filesystem::path& outputPath);
// Waits for a started program to end; its exit code, or -1 when it did not
// end within limit (it is left running) or ended by a signal.
int WaitProgram(pid_t pid, std::chrono::milliseconds limit);
// How a started program ended: by itself with an exit code, or by a signal.
struct ProgramEnd {
  bool ended = false;  // false: still running after the limit (left running)
  int exitCode = -1;   // when it ended by itself
  int signal = 0;      // the signal that ended it
};
ProgramEnd WaitProgramEnd(pid_t pid, std::chrono::milliseconds limit);
// Ends a started program that a test gives up on: killed, and waited for.
void EndProgram(pid_t pid);
// Waits until the file exists or the started program has ended (its status is
// left for WaitProgram to take); true when the file exists. limit only ends a
// hang.
bool WaitForFile(const std::filesystem::path& path, pid_t pid, std::chrono::milliseconds limit);

}  // namespace testing_support
