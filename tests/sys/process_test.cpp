// Ending at once (sys/process.h, endAtOnce): from the moment the end begins
// the game is held where it stands, so no other thread writes or removes a
// file through the system layer, whichever way it does, nor goes on from a
// write that was under way, while the end's writer still writes its own; and
// two threads that end at once together end the process once, with one log
// line and one run of the writer. And the signals the process catches: one
// it was started with ignored stays ignored, in it and in the programs it
// starts. Each case runs in a death test's child, which logs and leaves its
// files in the parent's folder (named in the environment), where the parent
// looks at them.
#include "sys/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/capture.h"
#include "support/files.h"
#include "support/process.h"
#include "sys/file.h"
#include "sys/profile.h"
#include "sys/temp_folder.h"
#include "sys/user_folders.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using testing_support::Occurrences;

constexpr const char* SharedFolderVariable = "SYS_PROCESS_TEST_FOLDER";

fs::path g_shared;  // the parent's folder, in the parent and in the child

// How long the writer gives the other threads to do what the hold must stop:
// a write that is let through takes a fraction of it.
constexpr std::chrono::milliseconds GraceForAWrite{500};

// In the child: the log into the parent's folder, and a watchdog that ends a
// hang with exit code 2.
void StartChild() {
  std::freopen((g_shared / "child.log").c_str(), "w", stderr);
  std::thread([] {
    std::this_thread::sleep_for(testing_support::HangLimit(std::chrono::seconds(60)));
    std::fprintf(stderr, "a step hung\n");
    std::fflush(stderr);
    std::_Exit(2);
  }).detach();
}

// Waits (the child's watchdog ends a hang) until done() holds or, with a
// bound, until the bound has passed; done()'s last value.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds bound = std::chrono::milliseconds::max()) {
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (bound != std::chrono::milliseconds::max() && std::chrono::steady_clock::now() - start >= bound) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test's child runs the test anew, with a folder of its own;
    // it works in the parent's.
    const char* inherited = std::getenv(SharedFolderVariable);
    g_shared = inherited ? fs::path(inherited) : folder_.path();
    environment_ = std::make_unique<testing_support::ScopedEnvironment>(SharedFolderVariable, g_shared.string());
  }

  std::string Log() const { return testing_support::ReadText(g_shared / "child.log"); }

  testing_support::TempFolder folder_{"sys_process"};
  std::unique_ptr<testing_support::ScopedEnvironment> environment_;
};

class EndAtOnceTest : public ChildProcessTest {};

// What one of the game's threads does once the end has begun, and how it is
// seen not to have been done: by the end's writer, before the end's own
// removals, and by the parent after the child's end.
struct Attempt {
  const char* what;
  std::function<void()> call;    // in the child, after the end began
  std::function<bool()> undone;  // true while what the call would do is not done
  // The end itself does it as the process goes (the private temporary
  // folder's removal): looked at by the writer only.
  bool doneByTheEnd = false;
};

// Threads that the end finds at work each try one of the system layer's ways
// of writing or removing a file once the end has begun: none of them gets
// through (each is held on its way in), while the end's writer, on a thread
// of the end's own, writes its file. The process ends with exit code 0 and
// its log line.
TEST_F(EndAtOnceTest, FromItsBeginningNoOtherThreadWritesAFileAndTheWritersWriteIsDone) {
  const fs::path at = g_shared;
  const fs::path tmp = at / "tmp";
  const auto path = [&at](const char* name) { return (at / name).string(); };
  // The temporary file a killed run's atomic write left (no process has an
  // id this large), and the folder a killed run left in the temporary folder.
  const char* const stale = "stale.dat.tmp999999999.0";
  const fs::path killedRuns = tmp / "lumaro-Killed";
  // The game's own temporary folder, made before the end (in the child).
  std::string own;
  // Files as the game had them before the end; the handle is open for writing.
  const auto prepare = [&] {
    for (const char* name : {"kept.dat", "moved.dat", "appended.dat", "listed.dat", stale})
      if (!testing_support::WriteFile(at / name, "old")) std::_Exit(3);
    if (!testing_support::WriteFile(at / "profile.ini", "[S]\r\nK=1\r\n")) std::_Exit(3);
    if (!testing_support::WriteFile(killedRuns / "left.txt", "old")) std::_Exit(3);
    fs::permissions(killedRuns, fs::perms::owner_all);
    setenv("TMPDIR", tmp.c_str(), 1);
    own = sys::privateTempFolder();
    if (own.empty() || !testing_support::WriteFile(fs::path(own) / "own.txt", "old")) std::_Exit(3);
  };
  sys::FileHandle appended = sys::InvalidFile;
  const auto unchanged = [](const fs::path& file, const std::string& text) {
    return testing_support::ReadText(file) == text;
  };
  const std::vector<Attempt> attempts = {
      {"writeFileAtomic", [&] { sys::writeFileAtomic(path("late.dat"), "late", 4); },
       [&] { return !fs::exists(at / "late.dat"); }},
      {"fileOpen to create",
       [&] { sys::fileOpen(path("created.dat"), sys::GenericWrite, 0, sys::CreateAlways, 0); },
       [&] { return !fs::exists(at / "created.dat"); }},
      {"fileOpenInsideGameFolders to create",
       [&] {
         bool outside = false;
         sys::fileOpenInsideGameFolders(path("inside.dat"), sys::GenericWrite, 0, sys::CreateAlways, 0, &outside);
       },
       [&] { return !fs::exists(at / "inside.dat"); }},
      {"fileWrite", [&] { sys::fileWrite(appended, "late", 4); },
       [&] { return unchanged(at / "appended.dat", "old"); }},
      {"fileDelete", [&] { sys::fileDelete(path("kept.dat")); }, [&] { return unchanged(at / "kept.dat", "old"); }},
      {"deleteFileInFolder", [&] { sys::deleteFileInFolder(at.string(), "listed.dat"); },
       [&] { return unchanged(at / "listed.dat", "old"); }},
      {"folderCreate", [&] { sys::folderCreate(path("folder")); }, [&] { return !fs::exists(at / "folder"); }},
      {"fileMove", [&] { sys::fileMove(path("moved.dat"), path("moved-to.dat")); },
       [&] { return unchanged(at / "moved.dat", "old") && !fs::exists(at / "moved-to.dat"); }},
      {"profileWriteString", [&] { sys::profileWriteString(path("profile.ini"), "S", "K", "2"); },
       [&] { return unchanged(at / "profile.ini", "[S]\r\nK=1\r\n"); }},
      {"removeStaleTemporaryFiles", [&] { sys::removeStaleTemporaryFiles(at.string()); },
       [&] { return unchanged(at / stale, "old"); }},
      {"privateTempFolder", [&] { sys::privateTempFolder(); },
       [&] {
         // No folder but the game's own (gone once the end removed it) and
         // the killed run's.
         for (const fs::directory_entry& entry : fs::directory_iterator(tmp)) {
           const fs::path name = entry.path().filename();
           if (name != fs::path(own).filename() && name != killedRuns.filename()) return false;
         }
         return true;
       }},
      {"privateTempFolderRemove", [&] { sys::privateTempFolderRemove(); },
       [&] { return unchanged(fs::path(own) / "own.txt", "old"); }, true},
      {"removeAbandonedTempFolders", [&] { sys::removeAbandonedTempFolders(); },
       [&] { return unchanged(killedRuns / "left.txt", "old"); }},
  };
  for (const char* name : {"writer.dat", "returned.txt"}) fs::remove(at / name);
  EXPECT_EXIT(
      {
        StartChild();
        prepare();
        appended = sys::fileOpen(path("appended.dat"), sys::GenericWrite, 0, sys::OpenExisting, 0);
        if (appended == sys::InvalidFile || sys::fileSeek(appended, 0, sys::FileEnd) != 3) std::_Exit(3);
        static std::atomic<size_t> arrived{0};
        static std::atomic<size_t> returned{0};
        static const std::vector<Attempt>* all = nullptr;
        static std::atomic<bool> done[16];
        if (attempts.size() > std::size(done)) std::_Exit(3);
        all = &attempts;
        for (size_t i = 0; i < attempts.size(); ++i) {
          std::thread([&attempt = attempts[i], i] {
            WaitUntil([] { return sys::endingAtOnce(); });
            arrived.fetch_add(1);
            attempt.call();
            done[i].store(true);
            returned.fetch_add(1);
          }).detach();
        }
        // The writer writes its own file, then gives every other thread the
        // time to write: a call let through returns within it. It says which
        // calls returned, and which did what they would.
        sys::setEndAtOnceWriter([] {
          const bool written = sys::writeFileAtomic((g_shared / "writer.dat").string(), "writer", 6);
          WaitUntil([] { return arrived.load() == all->size(); });
          WaitUntil([] { return returned.load() == all->size(); }, GraceForAWrite);
          std::ofstream report((g_shared / "returned.txt").string());
          report << (written ? "written" : "not written");
          for (size_t i = 0; i < all->size(); ++i)
            if (done[i].load()) report << ", " << (*all)[i].what << " returned";
          for (const Attempt& attempt : *all)
            if (!attempt.undone()) report << ", " << attempt.what << " done";
        });
        sys::endAtOnce("the test ends");
      },
      ::testing::ExitedWithCode(0), "");
  const std::string log = Log();
  EXPECT_NE(log.find("the test ends; the game ends at once\n"), std::string::npos) << log;
  EXPECT_EQ(testing_support::ReadText(at / "writer.dat"), "writer") << log;
  EXPECT_EQ(testing_support::ReadText(at / "returned.txt"), "written") << log;
  for (const Attempt& attempt : attempts) {
    if (attempt.doneByTheEnd) continue;
    EXPECT_TRUE(attempt.undone()) << attempt.what << " wrote\n" << log;
  }
}

// A write that is under way as the end begins is let finish, but never
// returns to its caller, which would act on it: here it goes on to write its
// next file by the standard library (one through the system layer would be
// held on its way in). The write goes into a pipe that nobody reads until the
// end's writer drains it, which keeps it under way for as long as the test
// needs; the writer then waits until the writing thread either sleeps in the
// hold or has returned, and says which.
TEST_F(EndAtOnceTest, AWriteUnderWayAsTheEndBeginsNeverReturnsToItsCaller) {
  for (const char* name : {"next.dat", "writer.txt"}) fs::remove(g_shared / name);
  EXPECT_EXIT(
      {
        StartChild();
        static int ends[2];
        if (::pipe(ends) != 0) std::_Exit(3);
        // Twice what the pipe holds: the write waits for its reader.
        static const size_t size = 2 * static_cast<size_t>(::fcntl(ends[1], F_GETPIPE_SZ));
        static std::atomic<pid_t> writing{0};
        static std::atomic<bool> returned{false};
        std::thread([] {
          writing.store(static_cast<pid_t>(::syscall(SYS_gettid)));
          const std::string bytes(size, 'x');
          sys::fileWrite(ends[1], bytes.data(), bytes.size());
          testing_support::WriteFile(g_shared / "next.dat", "next");
          returned.store(true);
        }).detach();
        // Under way once its first bytes are in the pipe.
        WaitUntil([] {
          int queued = 0;
          return writing.load() != 0 && ::ioctl(ends[0], FIONREAD, &queued) == 0 && queued > 0;
        });
        sys::setEndAtOnceWriter([] {
          std::string drained(size, '\0');
          size_t got = 0;
          while (got < size) {
            const ssize_t n = ::read(ends[0], drained.data() + got, size - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
          }
          WaitUntil([] { return returned.load() || testing_support::ThreadSleeps(writing.load()); });
          std::ofstream((g_shared / "writer.txt").string())
              << (got == size ? "drained" : "not drained") << ", the write "
              << (returned.load() ? "returned" : "is held");
        });
        sys::endAtOnce("the test ends");
      },
      ::testing::ExitedWithCode(0), "");
  const std::string log = Log();
  EXPECT_EQ(testing_support::ReadText(g_shared / "writer.txt"), "drained, the write is held") << log;
  EXPECT_FALSE(fs::exists(g_shared / "next.dat")) << log;
}

// Two threads end at once at the same moment (the display's loss noticed on
// two threads, say): one of them logs its line and has the writer run, once;
// the other waits for the end. The writer gives a second run the time to
// come.
TEST_F(EndAtOnceTest, TwoThreadsEndingAtOnceTogetherEndTheProcessOnce) {
  fs::remove(g_shared / "writer.txt");
  EXPECT_EXIT(
      {
        StartChild();
        static std::atomic<int> runs{0};
        sys::setEndAtOnceWriter([] {
          std::ofstream((g_shared / "writer.txt").string(), std::ios::app) << "ran\n";
          runs.fetch_add(1);
          WaitUntil([] { return runs.load() > 1; }, GraceForAWrite);
        });
        static std::atomic<bool> go{false};
        for (const char* why : {"thread one", "thread two"})
          std::thread([why] {
            WaitUntil([] { return go.load(); });
            sys::endAtOnce(why);
          }).detach();
        go.store(true);
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      },
      ::testing::ExitedWithCode(0), "");
  const std::string log = Log();
  EXPECT_EQ(Occurrences(log, "; the game ends at once\n"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "thread one; ") + Occurrences(log, "thread two; "), 1u) << log;
  EXPECT_EQ(testing_support::ReadText(g_shared / "writer.txt"), "ran\n") << log;
}

// ---- The signals the process catches ----

// The three termination signals and SIGPIPE.
constexpr int CaughtSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};

// For its life, the programs started get one of CaughtSignals ignored (as
// nohup, or a script's background job, starts a program), the others with
// their usual effect; then what was there is put back.
class StartedWithIgnored {
 public:
  explicit StartedWithIgnored(int ignored) {
    for (size_t i = 0; i < std::size(CaughtSignals); ++i) {
      struct sigaction action {};
      action.sa_handler = CaughtSignals[i] == ignored ? SIG_IGN : SIG_DFL;
      sigemptyset(&action.sa_mask);
      sigaction(CaughtSignals[i], &action, &saved_[i]);
    }
  }
  ~StartedWithIgnored() {
    for (size_t i = 0; i < std::size(CaughtSignals); ++i) sigaction(CaughtSignals[i], &saved_[i], nullptr);
  }
  StartedWithIgnored(const StartedWithIgnored&) = delete;
  StartedWithIgnored& operator=(const StartedWithIgnored&) = delete;

 private:
  struct sigaction saved_[std::size(CaughtSignals)];
};

// In a child started with one signal ignored: the handlers go in, then the
// ignored signal comes and SIGPIPE comes (caught, where it is not the one
// ignored), and the process goes on; a program started then ("cat", as the
// game starts a program) writes its status to "started.txt"; then the caught
// signal comes, the first termination request. What the child saw goes to
// "signals.txt"; exit code 0.
void GetSignalsStartedWithOneIgnored(int ignored, int caught) {
  StartChild();
  sys::catchTerminationSignals();
  // Sent to this thread, so that each is handled before the call returns.
  pthread_kill(pthread_self(), ignored);
  pthread_kill(pthread_self(), SIGPIPE);
  std::ofstream report((g_shared / "signals.txt").string());
  report << "after the ignored signal: " << sys::terminationSignal() << "\n";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (g_shared / "started.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char program[] = "cat";
  char status[] = "/proc/self/status";
  char* arguments[] = {program, status, nullptr};
  pid_t started = -1;
  if (posix_spawn(&started, "/bin/cat", &actions, nullptr, arguments, environ) == 0) {
    int ended = 0;
    waitpid(started, &ended, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  pthread_kill(pthread_self(), caught);
  WaitUntil([] { return sys::terminationRequested(); });
  report << "first request: " << sys::terminationSignal() << "\n";
  report.close();
  std::_Exit(0);
}

class TerminationSignalTest : public ChildProcessTest {};

// A signal the process was started with ignored (nohup's SIGHUP, the SIGINT
// of a script's background job, a SIGPIPE a launcher ignores) stays ignored
// once the handlers are in: it comes and the process goes on, with no
// termination request, and a program it starts has it ignored still. The
// others are caught: a termination signal is the request, SIGPIPE does
// nothing, and a program started gets them with their usual effect.
TEST_F(TerminationSignalTest, ASignalTheProcessWasStartedWithIgnoredStaysIgnored) {
  const struct {
    const char* name;
    int ignored;
    int caught;
  } cases[] = {
      {"SIGHUP ignored", SIGHUP, SIGTERM},
      {"SIGINT ignored", SIGINT, SIGTERM},
      {"SIGTERM ignored", SIGTERM, SIGHUP},
      {"SIGPIPE ignored", SIGPIPE, SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"signals.txt", "started.txt"}) fs::remove(g_shared / name);
    {
      const StartedWithIgnored startedWith(c.ignored);
      EXPECT_EXIT(GetSignalsStartedWithOneIgnored(c.ignored, c.caught), ::testing::ExitedWithCode(0), "");
    }
    const std::string log = Log();
    EXPECT_EQ(testing_support::ReadText(g_shared / "signals.txt"),
              "after the ignored signal: 0\nfirst request: " + std::to_string(c.caught) + "\n")
        << log;
    const uint64_t ignored =
        testing_support::IgnoredSignalsIn(testing_support::ReadText(g_shared / "started.txt"));
    for (const int signal : CaughtSignals)
      EXPECT_EQ((ignored >> (signal - 1)) & 1, signal == c.ignored ? 1u : 0u)
          << "signal " << signal << " in the program started\n"
          << log;
  }
}

}  // namespace
