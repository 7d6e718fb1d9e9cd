/*
 * Tests the system layer's folder lookups, drive kinds, writability checks, folder listing and
 * deletion, file-name encodings and the single-instance lock. Folder lookups are driven by
 * environment variables set through ScopedEnvironment and by a user-dirs.dirs file under the
 * config folder. Each test works under its own temporary root, where SetUp creates save/sub first.
 * The lock test points XDG_RUNTIME_DIR at that root so its lock files land there.
 */
#include "sys/user_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/files.h"
#include "support/process.h"
#include "sys/instance_lock.h"
#include "sys/text_codec.h"

namespace fs = std::filesystem;

namespace {

using testing_support::ScopedEnvironment;

class UserFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // save/sub gives the listing tests one folder entry next to their files.
    fs::create_directories(root_ / "save" / "sub");
  }
  testing_support::TempFolder root_{"sys_user_folders"};
};

TEST_F(UserFoldersTest, FoldersFollowTheEnvironmentAndFallBackToHome) {
  {
    // A trailing slash is dropped: "/srv/docs/" comes back as "/srv/docs".
    ScopedEnvironment documents("XDG_DOCUMENTS_DIR", "/srv/docs/");
    ScopedEnvironment data("XDG_DATA_HOME", "/srv/data");
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", "/run/user/7");
    EXPECT_EQ(sys::documentsFolder(), "/srv/docs");
    EXPECT_EQ(sys::userDataFolder(), "/srv/data");
    EXPECT_EQ(sys::runtimeFolder(), "/run/user/7");
  }
  fs::create_directories(root_ / "config");
  // $HOME in the file is replaced by HOME, so documents resolve to root_/Papers.
  std::ofstream(root_ / "config" / "user-dirs.dirs") << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  ScopedEnvironment home("HOME", root_.c_str());
  ScopedEnvironment config("XDG_CONFIG_HOME", (root_ / "config").c_str());
  ScopedEnvironment documents("XDG_DOCUMENTS_DIR", nullptr);
  // A relative value is ignored, giving HOME/.local/share.
  ScopedEnvironment data("XDG_DATA_HOME", "relative/is/ignored");
  ScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnvironment dataDirs("XDG_DATA_DIRS", nullptr);
  EXPECT_EQ(sys::documentsFolder(), (root_ / "Papers").string());
  EXPECT_EQ(sys::userDataFolder(), (root_ / ".local" / "share").string());
  EXPECT_EQ(sys::commonDataFolder(), "/usr/local/share");
  EXPECT_EQ(sys::runtimeFolder(), "/tmp");
  fs::remove(root_ / "config" / "user-dirs.dirs");
  // With no user-dirs.dirs line, documents fall back to HOME/Documents.
  EXPECT_EQ(sys::documentsFolder(), (root_ / "Documents").string());
}

TEST_F(UserFoldersTest, DriveKindAndWritabilityLookAtTheNearestExistingFolder) {
  const std::string missing = (root_ / "not" / "yet" / "there").string();
  // A path that does not exist yet takes its kind from the nearest existing folder above it, here
  // root_.
  EXPECT_NE(sys::driveKind(missing), sys::DriveNoRootFolder);
  EXPECT_EQ(sys::driveKind(missing), sys::driveKind(root_.string()));
  // A relative name with no existing folder to fall back on has no root folder.
  EXPECT_EQ(sys::driveKind("relative-name-that-does-not-exist"), sys::DriveNoRootFolder);
  EXPECT_TRUE(sys::folderWritable(missing));
  // A path joined with a backslash still counts as writable.
  EXPECT_TRUE(sys::folderWritable(root_.string() + "\\save"));
  // A file is not a folder to write into.
  std::ofstream(root_ / "file.dat") << "x";
  EXPECT_FALSE(sys::folderWritable((root_ / "file.dat").string()));
}

TEST_F(UserFoldersTest, ListingAndDeletionNeverFollowLinks) {
  const fs::path save = root_ / "save";
  std::ofstream(save / "a.dat") << "a";
  std::ofstream(root_ / "outside.dat") << "keep";
  // link.dat points outside save, so following it would expose or delete outside.dat.
  fs::create_symlink(root_ / "outside.dat", save / "link.dat");
  std::vector<sys::FolderEntry> entries;
  ASSERT_TRUE(sys::listFolder(save.string(), &entries));
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  // The link is listed once as a Link, not as the file it points to.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "a.dat");
  EXPECT_EQ(entries[0].kind, sys::FolderEntry::File);
  EXPECT_EQ(entries[1].name, "link.dat");
  EXPECT_EQ(entries[1].kind, sys::FolderEntry::Link);
  EXPECT_EQ(entries[2].name, "sub");
  EXPECT_EQ(entries[2].kind, sys::FolderEntry::Folder);

  // Deletion refuses a link, a folder and a name that climbs out of the folder; only the plain
  // file goes.
  EXPECT_FALSE(sys::deleteFileInFolder(save.string(), "link.dat"));
  EXPECT_FALSE(sys::deleteFileInFolder(save.string(), "sub"));
  EXPECT_FALSE(sys::deleteFileInFolder(save.string(), "../outside.dat"));
  EXPECT_TRUE(sys::deleteFileInFolder(save.string(), "a.dat"));
  EXPECT_FALSE(fs::exists(save / "a.dat"));
  EXPECT_TRUE(fs::exists(root_ / "outside.dat"));
  EXPECT_TRUE(fs::is_symlink(save / "link.dat"));
  // A missing folder is reported as failure.
  EXPECT_FALSE(sys::listFolder((root_ / "missing").string(), &entries));
}

// Names come in the game's bytes whichever spelling they have on disk: UTF-8
// converted, code page 932 (a folder copied from Windows) as it is; either
// can be deleted by the name given.
TEST_F(UserFoldersTest, ListedNamesComeInTheGamesBytesFromEitherSpelling) {
  const fs::path save = root_ / "save";
  const std::string cp932Record = "\x8b\x4c\x98\x5e.dat";  // "記録.dat" in code page 932
  std::ofstream(save / cp932Record) << "r";
  std::ofstream(save / "メモ.dat") << "m";
  std::vector<sys::FolderEntry> entries;
  ASSERT_TRUE(sys::listFolder(save.string(), &entries));
  std::vector<std::string> names;
  for (const sys::FolderEntry& entry : entries)
    if (entry.kind == sys::FolderEntry::File) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  // The UTF-8 name comes back converted to code page 932, while the name already in code page 932
  // comes back unchanged; sorting compares bytes.
  EXPECT_EQ(names, (std::vector<std::string>{sys::cp932("メモ.dat"), cp932Record}));
  // Each name as listed, in the game's bytes, must find its file on disk whichever spelling that
  // file has.
  for (const std::string& name : names) EXPECT_TRUE(sys::deleteFileInFolder(save.string(), name));
  EXPECT_FALSE(fs::exists(save / cp932Record));
  EXPECT_FALSE(fs::exists(save / "メモ.dat"));
}

TEST_F(UserFoldersTest, InstanceLockIsExclusiveUntilReleased) {
  ScopedEnvironment runtime("XDG_RUNTIME_DIR", root_.c_str());
  int first = -1, second = -1;
  // A slash in the name becomes an underscore in the lock file, created under XDG_RUNTIME_DIR.
  ASSERT_EQ(sys::instanceLockAcquire("Product/Name", &first), sys::InstanceLockResult::Acquired);
  EXPECT_TRUE(fs::exists(root_ / "Product_Name.lock"));
  // Acquiring a name that is already held fails and leaves the output at -1.
  EXPECT_EQ(sys::instanceLockAcquire("Product/Name", &second), sys::InstanceLockResult::HeldElsewhere);
  EXPECT_EQ(second, -1);
  int other = -1;
  // A different name has its own lock and is unaffected.
  EXPECT_EQ(sys::instanceLockAcquire("Another", &other), sys::InstanceLockResult::Acquired);
  sys::instanceLockRelease(other);
  sys::instanceLockRelease(first);
  // Once released, the same name can be acquired again.
  ASSERT_EQ(sys::instanceLockAcquire("Product/Name", &second), sys::InstanceLockResult::Acquired);
  sys::instanceLockRelease(second);
}

}  // namespace
