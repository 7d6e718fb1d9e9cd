#include "sys/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "support/files.h"
#include "support/process.h"
#include "sys/error.h"
#include "sys/process.h"
#include "sys/text_codec.h"

namespace fs = std::filesystem;

namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "Data" / "Sub");
    std::ofstream(root_ / "Data" / "Sub" / "Image.PGD") << "pixels";
    // "セーブ" in code page 932 on the game side, UTF-8 on disk.
    fs::create_directories(root_ / "セーブ");
  }
  std::string Game(const std::string& relative) const { return root_.string() + "\\" + relative; }
  testing_support::TempFolder root_{"sys_file"};
};

TEST_F(FileTest, ResolvesBackslashesCaseAndCodePage) {
  EXPECT_EQ(sys::resolvePath(Game("data\\SUB\\image.pgd")), (root_ / "Data" / "Sub" / "Image.PGD").string());
  EXPECT_TRUE(sys::folderExists(Game("\x83\x5a\x81\x5b\x83\x75")));
  EXPECT_TRUE(sys::fileExists(Game("DATA\\sub\\IMAGE.pgd")));
  EXPECT_FALSE(sys::fileExists(Game("data\\sub")));
}

TEST_F(FileTest, AFolderHoldsANameEndingInASuffixInAnyCase) {
  const std::vector<std::string> movies = {".mpg", ".WMV"};
  struct Case {
    const char* folder;
    bool holds;
  };
  EXPECT_FALSE(sys::folderHoldsNameEndingIn(Game("data\\sub"), movies));
  std::ofstream(root_ / "Data" / "Sub" / "notes.mpg.txt") << "x";
  std::ofstream(root_ / "Data" / "Opening.MPG") << "x";
  std::ofstream(root_ / "セーブ" / "film.wmv") << "x";
  const Case cases[] = {
      {"data", true},
      {"DATA\\SUB", false},
      {"\x83\x5a\x81\x5b\x83\x75", true},
      {"missing", false},
      {"data\\opening.mpg", false},  // a file, not a folder
  };
  for (const Case& c : cases) EXPECT_EQ(sys::folderHoldsNameEndingIn(Game(c.folder), movies), c.holds) << c.folder;
  // A name added later is seen: the kept listing is checked.
  std::ofstream(root_ / "Data" / "Sub" / "late.wmv") << "x";
  EXPECT_TRUE(sys::folderHoldsNameEndingIn(Game("data\\sub"), movies));
}

TEST_F(FileTest, OpenReadsAndRefusesFolders) {
  sys::FileHandle file = sys::fileOpen(Game("data\\sub\\image.pgd"), sys::GenericRead, sys::FileShareRead,
                                       sys::OpenExisting, 0);
  ASSERT_NE(file, sys::InvalidFile);
  char buffer[16] = {};
  EXPECT_EQ(sys::fileSize(file), 6);
  EXPECT_TRUE(sys::fileReadExact(file, buffer, 6));
  EXPECT_STREQ(buffer, "pixels");
  EXPECT_FALSE(sys::fileReadExact(file, buffer, 1)) << "a short read is an error";
  sys::fileClose(file);
  EXPECT_EQ(sys::fileOpen(Game("data"), sys::GenericRead, 0, sys::OpenExisting, 0), sys::InvalidFile);
  EXPECT_EQ(sys::fileOpen(Game("missing.txt"), sys::GenericRead, 0, sys::OpenExisting, 0), sys::InvalidFile);
  EXPECT_EQ(sys::lastError(), sys::ErrorFileNotFound);
}

// A folder, a FIFO, a device or a socket under a file's name is refused as a
// missing file would be, by every open and replacement, and without waiting:
// a FIFO opened for reading would wait for a writer that never comes.
TEST_F(FileTest, OnlyRegularFilesAreOpenedOrReplaced) {
  const fs::path fifo = root_ / "fifo.dat";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directories(root_ / "folder.dat");
  fs::create_symlink("/dev/null", root_ / "device.dat");
  fs::create_symlink(fifo, root_ / "link_to_fifo.dat");
  const fs::path socketPath = root_ / "socket.dat";
  int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(socketFd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.string().size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  struct Open {
    const char* what;
    uint32_t access;
    uint32_t disposition;
  };
  const Open opens[] = {
      {"read", sys::GenericRead, sys::OpenExisting},
      {"write", sys::GenericWrite, sys::OpenExisting},
      {"read and write", sys::GenericRead | sys::GenericWrite, sys::OpenAlways},
      {"create always", sys::GenericWrite, sys::CreateAlways},
  };
  for (const char* name : {"fifo.dat", "folder.dat", "device.dat", "link_to_fifo.dat", "socket.dat"}) {
    const auto kind = fs::symlink_status(root_ / name).type();
    EXPECT_FALSE(sys::fileExists(Game(name))) << name;
    for (const Open& open : opens) {
      // Run apart, so that an open that blocks is seen (and then freed by
      // opening the FIFO's other end) instead of hanging the test.
      auto result = std::async(std::launch::async, [&] {
        sys::setLastError(0);
        sys::FileHandle handle = sys::fileOpen(Game(name), open.access, 0, open.disposition, 0);
        uint32_t error = sys::lastError();
        sys::fileClose(handle);
        return std::make_pair(handle, error);
      });
      if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << name << ", " << open.what << ": the open blocked";
        int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        result.wait();
        ::close(writer);
        continue;
      }
      auto [handle, error] = result.get();
      EXPECT_EQ(handle, sys::InvalidFile) << name << ", " << open.what;
      EXPECT_EQ(error, sys::ErrorFileNotFound) << name << ", " << open.what;
    }
    EXPECT_FALSE(sys::writeFileAtomic(Game(name), "x", 1)) << name;
    EXPECT_EQ(fs::symlink_status(root_ / name).type(), kind) << name << " is left as it was";
  }
  ::close(socketFd);
  EXPECT_EQ(fs::status(root_ / "fifo.dat").type(), fs::file_type::fifo);
  // No temporary file is left beside them.
  for (const auto& entry : fs::directory_iterator(root_.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// True while fd names an open descriptor of this process.
bool IsOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST_F(FileTest, FileClosesTheHandleItOwns) {
  const std::string path = Game("data\\sub\\image.pgd");
  sys::FileHandle kept = sys::InvalidFile;
  {
    sys::File file(path, sys::GenericRead, sys::FileShareRead, sys::OpenExisting, 0);
    ASSERT_TRUE(file);
    kept = file.handle();
    char buffer[6];
    EXPECT_TRUE(sys::fileReadExact(file.handle(), buffer, sizeof(buffer)));
  }
  EXPECT_FALSE(IsOpenDescriptor(kept)) << "closed at the end of its scope";

  sys::File first(path, sys::GenericRead, sys::FileShareRead, sys::OpenExisting, 0);
  kept = first.handle();
  sys::File second(std::move(first));
  EXPECT_FALSE(first.isOpen());
  EXPECT_EQ(second.handle(), kept);
  sys::File third;
  third = std::move(second);
  EXPECT_TRUE(IsOpenDescriptor(kept)) << "a move hands the handle on without closing it";
  third.reset(sys::fileOpen(path, sys::GenericRead, sys::FileShareRead, sys::OpenExisting, 0));
  EXPECT_FALSE(IsOpenDescriptor(kept)) << "taking another handle closes the old one";

  const sys::FileHandle released = third.release();
  EXPECT_FALSE(third.isOpen());
  EXPECT_TRUE(IsOpenDescriptor(released)) << "a released handle is the caller's to close";
  sys::fileClose(released);

  EXPECT_FALSE(sys::File(Game("missing.txt"), sys::GenericRead, 0, sys::OpenExisting, 0));
}

TEST_F(FileTest, ReadWholeFileReadsRegularFilesUpToItsLimit) {
  std::ofstream(root_ / "empty.dat").flush();
  struct Case {
    const char* name;
    size_t limit;
    sys::ReadStatus status;
    std::string bytes;
  };
  const Case cases[] = {
      {"data\\sub\\image.pgd", 6, sys::ReadStatus::Ok, "pixels"},
      {"DATA\\SUB\\IMAGE.PGD", 100, sys::ReadStatus::Ok, "pixels"},
      {"data\\sub\\image.pgd", 5, sys::ReadStatus::TooLarge, ""},
      {"empty.dat", 0, sys::ReadStatus::Ok, ""},
      {"missing.dat", 100, sys::ReadStatus::Missing, ""},
      {"data", 100, sys::ReadStatus::Missing, ""},
  };
  for (const Case& c : cases) {
    const sys::WholeFile file = sys::readWholeFile(Game(c.name), c.limit);
    EXPECT_EQ(file.status, c.status) << c.name << ", limit " << c.limit;
    EXPECT_EQ(file.ok(), c.status == sys::ReadStatus::Ok) << c.name;
    EXPECT_EQ(std::string(file.bytes.begin(), file.bytes.end()), c.bytes) << c.name << ", limit " << c.limit;
  }
}

TEST_F(FileTest, MoveReplacesOnlyRegularFiles) {
  std::ofstream(root_ / "from.dat") << "kept";
  std::ofstream(root_ / "old.bad") << "older";
  ASSERT_TRUE(sys::fileMove(Game("from.dat"), Game("old.bad")));
  EXPECT_FALSE(fs::exists(root_ / "from.dat"));
  std::ifstream in(root_ / "old.bad");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "kept");
  std::ofstream(root_ / "from.dat") << "again";
  fs::create_directories(root_ / "folder.bad");
  EXPECT_FALSE(sys::fileMove(Game("from.dat"), Game("folder.bad")));
  EXPECT_FALSE(sys::fileMove(Game("data"), Game("moved")));
  EXPECT_FALSE(sys::fileMove(Game("missing.dat"), Game("moved")));
  EXPECT_TRUE(fs::exists(root_ / "from.dat"));
  EXPECT_TRUE(fs::is_directory(root_ / "folder.bad"));
  EXPECT_FALSE(fs::exists(root_ / "moved"));
}

// Only the temporary files of writeFileAtomic ("<name>.tmp<pid>.<n>") of a
// process that no longer runs are removed, and only in the folder itself.
TEST_F(FileTest, StaleTemporaryFilesOfInterruptedWritesAreRemoved) {
  // No process has an id this large (the system's limit is 2^22).
  const std::string dead = "999999999";
  const std::string self = std::to_string(getpid());
  const std::string parent = std::to_string(getppid());
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {"system.dat.tmp" + dead + ".0", true},
      {"config.dat.tmp" + dead + ".17", true},
      {"\xE3\x82\xBB.ini.tmp" + dead + ".2", true},
      {"system.dat.tmp" + self + ".0", false},    // this process may be writing it
      {"system.dat.tmp" + parent + ".0", false},  // a running process may be writing it
      {"system.dat", false},
      {"system.dat.bad", false},
      {"notes.tmp" + dead, false},  // no counter
      {"notes.tmp" + dead + ".x", false},
      {"notes.tmp.0", false},
      {".tmp" + dead + ".0", false},  // no name before it
      {"notes.TMP" + dead + ".0", false},
      {"notes.tmp1234567890.0", false},  // not a process id
  };
  for (const Case& c : cases) std::ofstream(root_ / c.name) << "x";
  fs::create_directories(root_ / ("folder.tmp" + dead + ".0"));
  fs::create_symlink(root_ / "system.dat", root_ / ("link.tmp" + dead + ".0"));
  std::ofstream(root_ / "Data" / ("below.tmp" + dead + ".0")) << "x";

  std::vector<std::string> removed = sys::removeStaleTemporaryFiles(root_.string());
  for (const Case& c : cases) {
    EXPECT_NE(fs::exists(root_ / c.name), c.removed) << c.name;
    EXPECT_EQ(std::count(removed.begin(), removed.end(), sys::fromUtf8(c.name)), c.removed ? 1 : 0) << c.name;
  }
  EXPECT_EQ(removed.size(), 3u);
  EXPECT_TRUE(fs::is_directory(root_ / ("folder.tmp" + dead + ".0")));
  EXPECT_TRUE(fs::is_symlink(root_ / ("link.tmp" + dead + ".0")));
  EXPECT_TRUE(fs::exists(root_ / "Data" / ("below.tmp" + dead + ".0")));
  EXPECT_TRUE(sys::removeStaleTemporaryFiles(Game("missing")).empty());
}

TEST_F(FileTest, AtomicWriteReplacesWholeOrNotAtAll) {
  std::string path = Game("config.dat");
  ASSERT_TRUE(sys::writeFileAtomic(path, "first", 5));
  ASSERT_TRUE(sys::writeFileAtomic(path, "second!", 7));
  std::ifstream in(root_ / "config.dat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "second!");
  // A folder that does not exist cannot take the file; nothing is left behind.
  EXPECT_FALSE(sys::writeFileAtomic(Game("nowhere\\config.dat"), "x", 1));
  size_t entries = 0;
  for ([[maybe_unused]] auto& entry : fs::directory_iterator(root_.path())) ++entries;
  EXPECT_EQ(entries, 3u);
}

// The process's end removes the temporary files of the writes under way and
// lets no write begin after it: a process whose threads replace files without
// pause, ended by processEnd, leaves only whole files behind.
TEST_F(FileTest, TheProcessEndLeavesNoTemporaryFileOfAWrite) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each run is a death test's child, which runs this test anew (a fresh
  // process whose only threads are its own) with a folder of its own; it
  // writes in the parent's, which it finds in the environment.
  constexpr const char* ParentRoot = "SYS_FILE_TEST_ROOT";
  const char* inherited = std::getenv(ParentRoot);
  const fs::path root = inherited ? fs::path(inherited) : root_.path();
  const testing_support::ScopedEnvironment shared(ParentRoot, root.string());
  const std::string payload(64 * 1024, 'x');
  for (int run = 0; run < 20; ++run) {
    EXPECT_EXIT(
        {
          std::atomic<int> written{0};
          for (const char* name : {"a.dat", "b.dat", "c.dat"}) {
            std::thread([&, path = root.string() + "\\" + name] {
              for (;;)
                if (sys::writeFileAtomic(path, payload.data(), payload.size())) written.fetch_add(1);
            }).detach();
          }
          while (written.load() < 3) std::this_thread::yield();
          sys::processEnd(0);
        },
        ::testing::ExitedWithCode(0), "");
    for (const fs::directory_entry& entry : fs::directory_iterator(root))
      ASSERT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "run " << run << ": " << entry.path();
  }
}

}  // namespace

namespace {

TEST_F(FileTest, PositionedReadLeavesThePositionAlone) {
  sys::FileHandle file = sys::fileOpen(Game("data\\sub\\image.pgd"), sys::GenericRead, sys::FileShareRead,
                                       sys::OpenExisting, 0);
  ASSERT_NE(file, sys::InvalidFile);
  ASSERT_EQ(sys::fileSeek(file, 1, sys::FileBegin), 1);
  char buffer[8] = {};
  EXPECT_EQ(sys::fileReadAt(file, 3, buffer, 8), 3) << "fewer bytes at the end";
  EXPECT_STREQ(buffer, "els");
  EXPECT_EQ(sys::fileReadAt(file, 100, buffer, 4), 0);
  EXPECT_EQ(sys::fileReadAt(file, UINT64_MAX, buffer, 4), -1);
  EXPECT_EQ(sys::fileSeek(file, 0, sys::FileCurrent), 1) << "the position did not move";
  sys::fileClose(file);
}

}  // namespace

namespace {

// Whether a path lies inside a folder is decided on real paths: links are
// followed, "." and ".." applied, the part that does not exist yet kept as
// written, and an entry that exists but does not resolve (a link to nothing)
// decides nothing.
TEST_F(FileTest, PathsLieInsideAFolderByTheirRealPaths) {
  testing_support::TempFolder outside("sys_file_outside");
  fs::create_directory_symlink(outside.path(), root_ / "Out");
  fs::create_symlink(outside / "nothing", root_ / "Dangling");
  fs::create_symlink(outside / "file.txt", root_ / "FileLink.txt");
  std::ofstream(outside / "file.txt") << "x";
  const std::string game = root_.string();
  struct Case {
    std::string path;
    bool inside;
  };
  const Case cases[] = {
      {Game("data\\SUB\\image.pgd"), true},
      {Game("data\\missing\\new.dat"), true},
      {Game("missing\\..\\data"), true},
      {game, true},
      {Game("data\\..\\..\\x.dat"), false},
      {Game("missing\\..\\..\\x.dat"), false},
      {Game("out\\new.dat"), false},
      {Game("OUT"), false},
      {Game("FileLink.txt"), false},
      {Game("Dangling"), false},
      {Game("Dangling\\x.dat"), false},
      {outside.string(), false},
      {"relative\\x.dat", false},
      {game + "x", false},  // a sibling whose name begins with the folder's
  };
  for (const Case& c : cases) EXPECT_EQ(sys::pathInsideFolders(c.path, {game}), c.inside) << c.path;
  EXPECT_EQ(sys::realPath(Game("data\\sub\\..\\SUB\\new.dat")),
            fs::canonical(root_ / "Data" / "Sub").string() + "/new.dat");
  EXPECT_EQ(sys::realPath(Game("out\\new.dat")), fs::canonical(outside.path()).string() + "/new.dat");
  // The folders the file layer holds absolute names to: none set, no limit.
  EXPECT_TRUE(sys::insideGameFolders(outside.string()));
  sys::setGameFolders({game});
  EXPECT_FALSE(sys::insideGameFolders(outside.string()));
  EXPECT_TRUE(sys::insideGameFolders(Game("data")));
  sys::setGameFolders({});
}

// An opened file is judged where it really lies, whatever name led to it,
// every time it is opened (a name that later holds a link out is refused);
// the link that leads out is found for the log. A write is judged before it
// happens: nothing is made outside.
TEST_F(FileTest, OpenFilesAreJudgedWhereTheyLie) {
  testing_support::TempFolder outside("sys_file_outside");
  std::ofstream(outside / "far.txt") << "far";
  std::ofstream(root_ / "Data" / "near.txt") << "near";
  std::ofstream(root_ / "Data" / "swap.txt") << "swap";
  fs::create_directory_symlink(outside.path(), root_ / "Out");
  fs::create_symlink(outside / "far.txt", root_ / "Data" / "FAR.TXT");
  fs::create_symlink(root_ / "Data" / "near.txt", root_ / "Data" / "Alias.txt");
  fs::create_symlink(root_ / "Out", root_ / "Data" / "Twice");
  struct Case {
    std::string path;
    bool inside;
    std::string link;  // the link the log names, "" for none
  };
  const Case cases[] = {
      {Game("data\\near.txt"), true, ""},
      {Game("data\\alias.txt"), true, ""},
      {Game("data\\far.txt"), false, Game("Data/FAR.TXT")},
      {Game("out\\far.txt"), false, Game("Out")},
      {Game("data\\twice\\far.txt"), false, Game("Data/Twice")},
  };
  const auto open = [](const std::string& path, uint32_t access, uint32_t disposition, bool* outside) {
    return sys::File(sys::fileOpenInsideGameFolders(path, access, sys::FileShareRead, disposition, 0, outside));
  };
  bool refused = true;
  // No game folders: no limit.
  for (const Case& c : cases) {
    EXPECT_TRUE(open(c.path, sys::GenericRead, sys::OpenExisting, &refused)) << c.path;
    EXPECT_FALSE(refused);
  }
  sys::setGameFolders({root_.string()});
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      EXPECT_EQ(static_cast<bool>(open(c.path, sys::GenericRead, sys::OpenExisting, &refused)), c.inside) << c.path;
      EXPECT_EQ(refused, !c.inside) << c.path;
      const std::string link = sys::linkLeadingOutside(c.path, sys::gameFolders());
      EXPECT_EQ(link, c.link.empty() ? "" : sys::resolvePath(c.link)) << c.path;
    }
  }
  EXPECT_TRUE(open(Game("data\\swap.txt"), sys::GenericRead, sys::OpenExisting, &refused));
  fs::remove(root_ / "Data" / "swap.txt");
  fs::create_symlink(outside / "far.txt", root_ / "Data" / "swap.txt");
  EXPECT_FALSE(open(Game("data\\swap.txt"), sys::GenericRead, sys::OpenExisting, &refused));
  EXPECT_TRUE(refused);
  EXPECT_FALSE(open(Game("out\\made.txt"), sys::GenericWrite, sys::CreateAlways, &refused));
  EXPECT_TRUE(refused);
  EXPECT_FALSE(fs::exists(outside / "made.txt"));
  EXPECT_TRUE(open(Game("data\\made.txt"), sys::GenericWrite, sys::CreateAlways, &refused));
  EXPECT_FALSE(refused);
  sys::setGameFolders({});
}

// A file outside that has the identity (device, inode, change time) of a
// game file judged before is still refused behind a link: where change times
// are coarse, a file made in the tick a game file was deleted gets its inode
// and its time; a hard link gives the outside file that identity for certain.
TEST_F(FileTest, AnOutsideFileWithTheIdentityOfAGameFileIsRefused) {
  testing_support::TempFolder outside("sys_file_outside");
  std::ofstream(root_ / "Data" / "game.txt") << "game";
  fs::create_hard_link(root_ / "Data" / "game.txt", outside / "same.txt");
  fs::create_symlink(outside / "same.txt", root_ / "Data" / "link.txt");
  sys::setGameFolders({root_.string()});
  bool refused = true;
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(sys::File(sys::fileOpenInsideGameFolders(Game("data\\game.txt"), sys::GenericRead, 0,
                                                         sys::OpenExisting, 0, &refused)));
    EXPECT_FALSE(refused);
    EXPECT_FALSE(sys::File(sys::fileOpenInsideGameFolders(Game("data\\link.txt"), sys::GenericRead, 0,
                                                          sys::OpenExisting, 0, &refused)));
    EXPECT_TRUE(refused);
  }
  sys::setGameFolders({});
}

// Each refused name is reported once for each reason: the first report gives
// the line, a repeat nothing.
TEST_F(FileTest, ARefusalIsReportedOnceForEachNameAndReason) {
  const std::string name = "refused" + std::to_string(getpid());
  const std::string linkOut = ": the link /g/out leads outside the game's folders; not followed";
  const std::string linkFar = ": the link /g/far leads outside the game's folders; not followed";
  const struct {
    sys::NameRefusal why;
    const char* link;
    std::string line;
  } cases[] = {
      {sys::NameRefusal::LeavesFolders, "", name + ": leads out of the game's folders; refused"},
      {sys::NameRefusal::LinkOutside, "/g/out", name + linkOut},
      {sys::NameRefusal::LinkOutside, "/g/far", name + linkFar},
      {sys::NameRefusal::AbsoluteName, "", name + ": an absolute or drive name outside the game's folders; refused"},
  };
  for (const auto& c : cases) EXPECT_EQ(sys::refusalReport(name, c.why, c.link), c.line);
  for (const auto& c : cases) EXPECT_EQ(sys::refusalReport(name, c.why, c.link), "") << c.line;
  EXPECT_NE(sys::refusalReport(name + "2", sys::NameRefusal::LeavesFolders), "");
}

TEST_F(FileTest, OsSpellingKeepsTrailBytesInTheirCharacters) {
  // "表" is 0x95 0x5C; an unassigned pair stays one character too.
  EXPECT_EQ(sys::osSpelling("save\\\x95\x5c.txt"), "save/表.txt");
  EXPECT_EQ(sys::osSpelling("\x85\\..\\x"), "\xef\xbf\xbd../x");
  EXPECT_EQ(sys::osSpelling("\x85/..\\x"), "\xef\xbf\xbd/../x");
}

// The game's bytes of an operating-system path: UTF-8 components converted,
// components that are no UTF-8 (code page 932 copied from Windows) kept.
TEST_F(FileTest, GameSpellingKeepsNamesThatAreNoUtf8) {
  EXPECT_EQ(sys::gameSpelling("/home/ゲーム/lumaro"), sys::cp932("/home/ゲーム/lumaro"));
  EXPECT_EQ(sys::gameSpelling("/home/\x83\x51\x81\x5b\x83\x80/表"), sys::cp932("/home/ゲーム/表"));
  EXPECT_EQ(sys::gameSpelling("relative/x.txt"), "relative/x.txt");
  EXPECT_EQ(sys::gameSpelling(""), "");
}

}  // namespace
