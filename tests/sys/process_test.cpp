// Ending at once (sys/process.h, endAtOnce): from the moment the end begins
// the game is held where it stands, so no other thread writes a file through
// the system layer, whichever way it writes, while the end's writer still
// writes its own; and two threads that end at once together end the process
// once, with one log line and one run of the writer. Each case runs in a
// death test's child, which logs and leaves its files in the parent's folder
// (named in the environment), where the parent looks at them.
#include "sys/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

class EndAtOnceTest : public ::testing::Test {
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

// What one of the game's threads does once the end has begun, and how the
// parent sees that it was not done.
struct Attempt {
  const char* what;
  std::function<void()> call;   // in the child, after the end began
  std::function<bool()> undone;  // in the parent, after the child's end
};

// Threads that the end finds at work each try one of the system layer's ways
// of writing a file once the end has begun: none of them gets through (each
// is held on its way in), while the end's writer, on a thread of the end's
// own, writes its file. The process ends with exit code 0 and its log line.
TEST_F(EndAtOnceTest, FromItsBeginningNoOtherThreadWritesAFileAndTheWritersWriteIsDone) {
  const fs::path at = g_shared;
  const auto path = [&at](const char* name) { return (at / name).string(); };
  // Files as the game had them before the end; the handle is open for writing.
  const auto prepare = [&] {
    for (const char* name : {"kept.dat", "moved.dat", "appended.dat", "listed.dat"})
      if (!testing_support::WriteFile(at / name, "old")) std::_Exit(3);
    if (!testing_support::WriteFile(at / "profile.ini", "[S]\r\nK=1\r\n")) std::_Exit(3);
    fs::create_directories(at / "tmp");
  };
  sys::FileHandle appended = sys::InvalidFile;
  const auto unchanged = [&](const char* name, const std::string& text) {
    return testing_support::ReadText(at / name) == text;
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
      {"fileWrite", [&] { sys::fileWrite(appended, "late", 4); }, [&] { return unchanged("appended.dat", "old"); }},
      {"fileDelete", [&] { sys::fileDelete(path("kept.dat")); }, [&] { return unchanged("kept.dat", "old"); }},
      {"deleteFileInFolder", [&] { sys::deleteFileInFolder(at.string(), "listed.dat"); },
       [&] { return unchanged("listed.dat", "old"); }},
      {"folderCreate", [&] { sys::folderCreate(path("folder")); }, [&] { return !fs::exists(at / "folder"); }},
      {"fileMove", [&] { sys::fileMove(path("moved.dat"), path("moved-to.dat")); },
       [&] { return unchanged("moved.dat", "old") && !fs::exists(at / "moved-to.dat"); }},
      {"profileWriteString", [&] { sys::profileWriteString(path("profile.ini"), "S", "K", "2"); },
       [&] { return unchanged("profile.ini", "[S]\r\nK=1\r\n"); }},
      {"privateTempFolder", [&] { sys::privateTempFolder(); }, [&] { return fs::is_empty(at / "tmp"); }},
  };
  for (const char* name : {"writer.dat", "returned.txt"}) fs::remove(at / name);
  EXPECT_EXIT(
      {
        StartChild();
        prepare();
        setenv("TMPDIR", path("tmp").c_str(), 1);
        appended = sys::fileOpen(path("appended.dat"), sys::GenericWrite, 0, sys::OpenExisting, 0);
        if (appended == sys::InvalidFile || sys::fileSeek(appended, 0, sys::FileEnd) != 3) std::_Exit(3);
        static std::atomic<size_t> arrived{0};
        static std::atomic<size_t> returned{0};
        static std::vector<const char*> names;
        static std::atomic<bool> done[16];
        if (attempts.size() > std::size(done)) std::_Exit(3);
        for (const Attempt& attempt : attempts) names.push_back(attempt.what);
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
        // time to write: a call let through returns within it.
        sys::setEndAtOnceWriter([] {
          const bool written = sys::writeFileAtomic((g_shared / "writer.dat").string(), "writer", 6);
          WaitUntil([] { return arrived.load() == names.size(); });
          WaitUntil([] { return returned.load() == names.size(); }, GraceForAWrite);
          std::ofstream report((g_shared / "returned.txt").string());
          report << (written ? "written" : "not written");
          for (size_t i = 0; i < names.size(); ++i)
            if (done[i].load()) report << ", " << names[i] << " returned";
        });
        sys::endAtOnce("the test ends");
      },
      ::testing::ExitedWithCode(0), "");
  const std::string log = Log();
  EXPECT_NE(log.find("the test ends; the game ends at once\n"), std::string::npos) << log;
  EXPECT_EQ(testing_support::ReadText(at / "writer.dat"), "writer") << log;
  EXPECT_EQ(testing_support::ReadText(at / "returned.txt"), "written") << log;
  for (const Attempt& attempt : attempts) EXPECT_TRUE(attempt.undone()) << attempt.what << " wrote\n" << log;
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

}  // namespace
