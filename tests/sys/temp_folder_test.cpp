// The process's own temporary folder: where it is made and how it is
// checked, what its removal takes with it (never what a link inside points
// at), which left-behind folders a start removes, its removal at the
// process's end, and that none is made after that.
#include "sys/temp_folder.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/process.h"
#include "sys/process.h"

// flock, from the C library's <sys/file.h>, which the system layer's own
// "sys/file.h" hides on the include path.
extern "C" int flock(int fd, int operation) noexcept;

// mkdtemp as the system layer calls it, through this program: the C
// library's, and then, while a test asks for it, a hold until the test lets
// the call go, so that the test can end the process while a folder is being
// made.
namespace held_make {
std::atomic<bool> asked{false};
std::atomic<bool> reached{false};
std::atomic<bool> released{false};
}  // namespace held_make

extern "C" char* mkdtemp(char* pattern) noexcept {
  using Real = char* (*)(char*);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "mkdtemp"));
  char* const made = real(pattern);
  if (held_make::asked.exchange(false)) {
    held_make::reached.store(true);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!held_make::released.load() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  }
  return made;
}

namespace fs = std::filesystem;

namespace {

using testing_support::ScopedEnvironment;

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(base_); }
  // Each test leaves no folder of its own behind, wherever it was made.
  void TearDown() override { sys::privateTempFolderRemove(); }

  static void Write(const fs::path& path, std::string_view bytes) {
    ASSERT_TRUE(testing_support::WriteFile(path, bytes)) << path;
  }

  // For a test whose cases run in death tests' children: the root they work
  // in, the parent's, which this names in the environment for them. A child
  // runs the test anew, with a root of its own, made in the parent's TMPDIR:
  // it drops that one (DropOwnRoot) as its case begins.
  fs::path ParentsRoot() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr const char* ParentRoot = "SYS_TEMP_FOLDER_TEST_ROOT";
    const char* inherited = std::getenv(ParentRoot);
    const fs::path root = inherited ? fs::path(inherited) : root_.path();
    parentsRoot_ = std::make_unique<ScopedEnvironment>(ParentRoot, root.string());
    return root;
  }
  void DropOwnRoot(const fs::path& parentsRoot) {
    std::error_code error;
    if (parentsRoot != root_.path()) fs::remove_all(root_.path(), error);
  }

  testing_support::TempFolder root_{"sys_temp_folder"};
  fs::path base_ = root_ / "tmp";
  ScopedEnvironment tmpdir_{"TMPDIR", base_.string()};
  std::unique_ptr<ScopedEnvironment> parentsRoot_;
};

bool PrivateFolderIn(const fs::path& folder, const fs::path& base) {
  struct stat info;
  return folder.parent_path() == fs::canonical(base) &&
         std::regex_match(folder.filename().string(), std::regex("lumaro-[A-Za-z0-9]{6}")) &&
         ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 07777) == 0700;
}

// One folder for the process, made in TMPDIR with mode 0700 and kept from
// call to call; made anew when it was taken away or TMPDIR changed (the old
// one removed then); its removal takes what is inside, a link as a link.
TEST_F(TempFolderTest, OneFolderOfItsOwnFollowsTmpdirAndGoesWithItsContents) {
  const fs::path first = sys::privateTempFolder();
  EXPECT_TRUE(PrivateFolderIn(first, base_)) << first;
  EXPECT_EQ(sys::privateTempFolder(), first.string());

  fs::remove(first);
  const fs::path second = sys::privateTempFolder();
  EXPECT_TRUE(PrivateFolderIn(second, base_)) << second;
  EXPECT_NE(second, first);

  const fs::path moved = root_ / "moved";
  fs::create_directories(moved);
  Write(second / "file.txt", "x");
  {
    ScopedEnvironment changed("TMPDIR", moved.string() + "/");
    const fs::path third = sys::privateTempFolder();
    EXPECT_TRUE(PrivateFolderIn(third, moved)) << third;
    EXPECT_FALSE(fs::exists(second));

    const fs::path outside = root_ / "outside";
    Write(outside / "kept.txt", "kept");
    Write(third / "a" / "b" / "deep.txt", "deep");
    fs::create_directory_symlink(outside, third / "a" / "link");
    fs::create_symlink(outside / "kept.txt", third / "filelink");
    sys::privateTempFolderRemove();
    EXPECT_FALSE(fs::exists(third));
    EXPECT_EQ(testing_support::ReadText(outside / "kept.txt"), "kept");
    EXPECT_TRUE(fs::is_directory(outside));
  }
}

// A TMPDIR where the folder could be moved away and replaced by someone else,
// or that is no folder at all, is passed over for /tmp; a link to a safe
// folder is taken to where it leads.
TEST_F(TempFolderTest, ATmpdirThatIsNotSafeGivesWayToTmp) {
  const fs::path open = root_ / "open";
  fs::create_directories(open / "inner");
  fs::permissions(open, fs::perms::all);  // 0777, no sticky bit
  const fs::path sticky = root_ / "sticky";
  fs::create_directories(sticky);
  fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
  fs::create_directory_symlink(base_, root_ / "link");
  const struct {
    const char* what;
    std::string tmpdir;
    fs::path expected;
  } cases[] = {
      {"others may write into it", open.string(), "/tmp"},
      {"inside a folder others may write into", (open / "inner").string(), "/tmp"},
      {"missing", (root_ / "missing").string(), "/tmp"},
      {"relative", "relative", "/tmp"},
      {"a file", (root_ / "file").string(), "/tmp"},
      {"writable by all with the sticky bit", sticky.string(), sticky},
      {"a link to a safe folder", (root_ / "link").string(), base_},
  };
  Write(root_ / "file", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnvironment tmpdir("TMPDIR", c.tmpdir);
    const fs::path folder = sys::privateTempFolder();
    EXPECT_TRUE(PrivateFolderIn(folder, c.expected)) << folder;
    EXPECT_TRUE(sys::tempFolderError().empty());
    sys::privateTempFolderRemove();
  }
}

// A start removes the folders that runs which never removed theirs left:
// only folders of this naming and mode that no process holds, never through
// a link, never what a link inside points at; the process's own stays.
TEST_F(TempFolderTest, LeftFoldersAreRemovedOnlyWhenNoProcessHoldsThem) {
  const fs::path own = sys::privateTempFolder();
  const fs::path outside = root_ / "outside";
  Write(outside / "kept.txt", "kept");
  auto folder = [&](const char* name, fs::perms mode) {
    fs::create_directories(base_ / name / "inner");
    Write(base_ / name / "inner" / "file.txt", "x");
    fs::create_directory_symlink(outside, base_ / name / "inner" / "link");
    fs::permissions(base_ / name, mode);
  };
  folder("lumaro-Left01", fs::perms::owner_all);
  folder("lumaro-Held01", fs::perms::owner_all);
  folder("lumaro-Open01", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  folder("lumaro-Long012", fs::perms::owner_all);
  folder("other-Left01", fs::perms::owner_all);
  fs::create_directory_symlink(outside, base_ / "lumaro-Link01");
  Write(base_ / "lumaro-File01", "x");
  // Held as a running process holds its own.
  const int held = ::open((base_ / "lumaro-Held01").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_SH), 0);

  const std::vector<std::string> removed = sys::removeAbandonedTempFolders();
  ::close(held);
  EXPECT_EQ(removed, std::vector<std::string>{(fs::canonical(base_) / "lumaro-Left01").string()});
  EXPECT_FALSE(fs::exists(base_ / "lumaro-Left01"));
  for (const char* kept : {"lumaro-Held01", "lumaro-Open01", "lumaro-Long012", "other-Left01"})
    EXPECT_TRUE(fs::exists(base_ / kept / "inner" / "file.txt")) << kept;
  EXPECT_TRUE(fs::is_symlink(base_ / "lumaro-Link01"));
  EXPECT_TRUE(fs::exists(base_ / "lumaro-File01"));
  EXPECT_EQ(testing_support::ReadText(outside / "kept.txt"), "kept");
  EXPECT_TRUE(PrivateFolderIn(own, base_)) << own;
  EXPECT_EQ(sys::privateTempFolder(), own.string());
}

// The folder goes at the process's end: a return from main or exit(), and
// processEnd, also while another thread asks for the folder without pause
// (as a game's script file commands do, each holding the folder's lock for a
// moment); a child that ends by exit() between fork and exec leaves its
// parent's folder alone.
TEST_F(TempFolderTest, TheProcessEndRemovesItsFolder) {
  const fs::path root = ParentsRoot();
  const fs::path named = root / "named.txt";
  const struct {
    const char* what;
    bool processEnd;
    bool asking;  // another thread asks for the folder without pause
  } cases[] = {{"exit()", false, false},
               {"processEnd", true, false},
               {"processEnd, another thread asking for the folder", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(named);
    EXPECT_EXIT(
        {
          DropOwnRoot(root);
          ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
          const std::string folder = sys::privateTempFolder();
          if (!testing_support::WriteFile(named, folder)) std::exit(1);
          const pid_t child = ::fork();
          if (child == 0) std::exit(0);
          int status = 0;
          ::waitpid(child, &status, 0);
          if (!fs::is_directory(folder)) std::exit(2);  // the child took it
          if (c.asking) {
            static std::atomic<bool> asked{false};
            std::thread([] {
              for (;;) {
                sys::privateTempFolder();
                asked.store(true);
              }
            }).detach();
            while (!asked.load()) std::this_thread::yield();
          }
          if (c.processEnd) sys::processEnd(3);
          std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    const fs::path folder = testing_support::ReadText(named);
    EXPECT_EQ(folder.parent_path(), fs::canonical(base_));
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("lumaro-[A-Za-z0-9]{6}"))) << folder;
    EXPECT_FALSE(fs::exists(folder)) << folder;
  }
}

// In a child: what a call for the folder that comes after the end's removal
// gives, and which entries were made in TMPDIR meanwhile, as the watch on it
// saw them; written to the report.
struct AfterTheEnd {
  static inline fs::path report;
  static inline int watch = -1;  // inotify, on TMPDIR, set before the end
  static void Ask() {
    const std::string folder = sys::privateTempFolder();
    std::ofstream out(report.string());
    out << "given: " << folder << "\nwhy: " << sys::tempFolderError() << "\nmade:";
    alignas(inotify_event) char events[4096];
    for (ssize_t length; (length = ::read(watch, events, sizeof(events))) > 0;) {
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->len > 0) out << " " << event->name;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    out << "\n";
  }
};

// Once the end has removed the folder, a call for it that still comes (from
// an exit handler that runs after the folder's, or from a thread the end
// does not hold) makes none: it gets an empty path and says why, nothing is
// made in TMPDIR meanwhile, not even for a moment, and nothing is left there
// after the process.
TEST_F(TempFolderTest, NoFolderIsMadeAfterTheEndRemovedIt) {
  const fs::path root = ParentsRoot();
  AfterTheEnd::report = root / "report.txt";
  const struct {
    const char* what;
    bool byExit;  // the end is exit()'s; else the removal at the end as processEnd makes it
  } cases[] = {{"exit(), then an exit handler", true}, {"the end's removal, then another thread", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(AfterTheEnd::report);
    EXPECT_EXIT(
        {
          DropOwnRoot(root);
          ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
          // Registered before the folder's own handler, so run after it.
          if (c.byExit) std::atexit(AfterTheEnd::Ask);
          if (sys::privateTempFolder().empty()) std::_Exit(1);
          AfterTheEnd::watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
          if (::inotify_add_watch(AfterTheEnd::watch, (root / "tmp").c_str(), IN_CREATE | IN_MOVED_TO) < 0)
            std::_Exit(1);
          if (c.byExit) std::exit(3);
          sys::detail::privateTempFolderRemoveAtEnd();
          std::thread(AfterTheEnd::Ask).join();
          sys::processEnd(3);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(testing_support::ReadText(AfterTheEnd::report),
              "given: \nwhy: the temporary folder cannot be made: the process is ending\nmade:\n");
    for (const fs::directory_entry& entry : fs::directory_iterator(base_)) ADD_FAILURE() << entry.path() << " is left";
  }
}

// The end begins while a folder is being made (its maker holds the folder's
// lock beyond the end's wait for it): the folder made is not given out and
// goes at once, so nothing is left in TMPDIR after the process.
TEST_F(TempFolderTest, AFolderBeingMadeWhenTheEndBeginsIsNotKept) {
  const fs::path root = ParentsRoot();
  const fs::path report = root / "report.txt";
  EXPECT_EXIT(
      {
        DropOwnRoot(root);
        ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
        held_make::asked.store(true);
        std::string given = "none";
        std::string why;
        std::thread maker([&] {
          given = sys::privateTempFolder();
          why = sys::tempFolderError();
        });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!held_make::reached.load())
          if (std::chrono::steady_clock::now() > limit) std::_Exit(1);
          else std::this_thread::yield();
        sys::detail::privateTempFolderRemoveAtEnd();
        held_make::released.store(true);
        maker.join();
        if (!testing_support::WriteFile(report, "given: " + given + "\nwhy: " + why + "\n")) std::_Exit(1);
        sys::processEnd(3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(testing_support::ReadText(report),
            "given: \nwhy: the temporary folder cannot be made: the process is ending\n");
  for (const fs::directory_entry& entry : fs::directory_iterator(base_)) ADD_FAILURE() << entry.path() << " is left";
}

}  // namespace
