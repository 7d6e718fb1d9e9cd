// The class of the game's windows (sys/window_class.h): the icon picture
// beside the program is taken whole or not at all, and a missing or bad one
// is logged once, with the file's name and what is wrong, while the windows
// go without an icon. (What the X server then shows of the class and the
// icon is read back by the end-to-end tests.)
#include "sys/window_class.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "media/image/image_fixtures.h"
#include "support/capture.h"
#include "support/files.h"

namespace {

std::string PngOf(uint32_t width, uint32_t height) {
  const std::vector<uint32_t> pixels(size_t{width} * height, 0x80C04020u);
  const auto png = fixtures::EncodePng(pixels, width, height);
  return std::string(png.begin(), png.end());
}

TEST(WindowClassTest, TheIconIsTakenWholeOrNotAndEachBadFileIsLoggedOnce) {
  const std::string picture = PngOf(16, 16);
  const char* const Unreadable = "the icon file holds no PNG picture that can be read (";
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    const char* line;                 // the log line's reason; null: taken
  };
  const Case cases[] = {
      {"a picture", picture, nullptr},
      {"the largest side", PngOf(sys::MaxIconSide, 2), nullptr},
      {"no file", std::nullopt, "there is no icon file"},
      {"an empty file", std::string(), Unreadable},
      {"a GIF", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13), Unreadable},
      {"a picture cut in its head", picture.substr(0, 20), Unreadable},
      {"a picture cut in its pixels", picture.substr(0, picture.size() - 16), Unreadable},
      {"a side too long", PngOf(2, sys::MaxIconSide + 1), "the icon is 2 x 513, larger than 512 x 512"},
  };
  testing_support::TempFolder folder("window_class");
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (folder / ("icon" + std::to_string(number++) + ".png")).string();
    if (c.file) {
      ASSERT_TRUE(testing_support::WriteFile(path, *c.file));
    }
    testing_support::DebugOutputCapture log;
    EXPECT_EQ(sys::windowClassRegister("Game", path), c.line == nullptr);
    // The same file again is not read again: the answer stands, and nothing
    // more is logged, even when the file has gone meanwhile.
    std::filesystem::remove(path);
    EXPECT_EQ(sys::windowClassRegister("Game", path), c.line == nullptr);
    EXPECT_EQ(testing_support::Occurrences(log.text(), "\n"), c.line ? 1u : 0u) << log.text();
    if (c.line) {
      EXPECT_EQ(log.text().rfind(path + ": " + c.line, 0), 0u) << log.text();
      EXPECT_NE(log.text().find("; the game's windows have no icon\n"), std::string::npos) << log.text();
    }
  }
  // No icon named: nothing to read, nothing logged.
  testing_support::DebugOutputCapture log;
  EXPECT_TRUE(sys::windowClassRegister("Game", ""));
  EXPECT_EQ(log.text(), "");
}

}  // namespace
