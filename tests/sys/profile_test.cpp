/*
 * Checks the profile layer three ways: profileSetValue edits one key in a profile's text and keeps
 * every other byte, profileFindValue reads a value from such text, and the read and write calls go
 * through a real file. Section and key names match in any case, and the lines the edit adds end in
 * CRLF even in a file that used LF.
 */
#include "sys/profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/files.h"

namespace fs = std::filesystem;

namespace {

// One edit: the whole text before, the section, key and value to set, and the whole text expected
// after; name labels the generated case.
struct SetCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

class ProfileSetValue : public ::testing::TestWithParam<SetCase> {};

TEST_P(ProfileSetValue, KeepsEveryOtherByte) {
  const SetCase& c = GetParam();
  EXPECT_EQ(sys::profileSetValue(c.before, c.section, c.key, c.value), c.after);
}

// A new key goes after its section's last key, before the blank line ahead of the next section; a
// missing section is added at the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileSetValue,
    ::testing::Values(
        SetCase{"EmptyFile", "", "MainWindow", "x", "10", "[MainWindow]\r\nx=10\r\n"},
        SetCase{"ReplaceKeyAnyCase", "; c\r\n[mainwindow]\r\nX = 1\r\ny=2\r\n", "MainWindow", "x", "5",
                "; c\r\n[mainwindow]\r\nx=5\r\ny=2\r\n"},
        SetCase{"AppendToSectionBeforeBlankAndNext", "[a]\r\nk=1\r\n\r\n[b]\r\nk=2\r\n", "A", "n", "3",
                "[a]\r\nk=1\r\nn=3\r\n\r\n[b]\r\nk=2\r\n"},
        SetCase{"AppendSectionToFileWithoutFinalNewline", "[a]\nk=1", "B", "k", "\"v\"",
                "[a]\nk=1\r\n[B]\r\nk=\"v\"\r\n"},
        SetCase{"KeyOfOtherSectionUntouched", "[a]\r\nk=1\r\n[b]\r\nk=2\r\n", "b", "k", "9",
                "[a]\r\nk=1\r\n[b]\r\nk=9\r\n"},
        SetCase{"ShiftJisBytesKept", "[s]\r\nname=\x83\x5c\x81\x5b\r\n", "s", "other", "1",
                "[s]\r\nname=\x83\x5c\x81\x5b\r\nother=1\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Spaces around a value are trimmed and its quotes removed, and the key of the same name in
// another section is not read.
TEST(ProfileFindValueTest, ReadsTrimmedUnquotedValues) {
  std::string text = "[DebugWindow]\r\nHistory = 0 \r\nName=\"a b\"\r\n[Other]\r\nHistory=1\r\n";
  bool found = false;
  EXPECT_EQ(sys::profileFindValue(text, "debugwindow", "HISTORY", &found), "0");
  EXPECT_TRUE(found);
  EXPECT_EQ(sys::profileFindValue(text, "DebugWindow", "Name", &found), "a b");
  sys::profileFindValue(text, "DebugWindow", "Missing", &found);
  EXPECT_FALSE(found);
}

TEST(ProfileFileTest, WriteThenReadThroughFiles) {
  const testing_support::TempFolder folder("profile");
  // The path is joined with a backslash, yet the file read back below is setting.ini inside the
  // folder.
  std::string path = folder.string() + "\\setting.ini";
  EXPECT_EQ(sys::profileReadInt(path, "MainWindow", "x", 7), 7) << "missing file gives the default";
  ASSERT_TRUE(sys::profileWriteString(path, "MainWindow", "x", "-12"));
  ASSERT_TRUE(sys::profileWriteString(path, "MainWindow", "y", "34"));
  EXPECT_EQ(sys::profileReadInt(path, "MAINWINDOW", "X", 0), -12);
  EXPECT_EQ(sys::profileReadInt(path, "MainWindow", "y", 0), 34);
  EXPECT_EQ(sys::profileReadString(path, "MainWindow", "z", "none"), "none");
  std::ifstream in(folder / "setting.ini", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "[MainWindow]\r\nx=-12\r\ny=34\r\n");
}

}  // namespace
