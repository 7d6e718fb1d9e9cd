// Cursor files, the custom and class cursors, the display count and the
// auto-hide timer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TEV.h"
#include "support/engine_host.h"
#include "core/engine_messages.h"
#include "core/engine_state.h"
#include "core/input.h"
#include "support/fake_input.h"
#include "sys/cursor.h"
#include "sys/input_source.h"
#include "sys/window.h"

namespace {

namespace fs = std::filesystem;
using engine_host::EngineHostTest;

// A cursor file: the 18-byte header with the size at bytes 12 and 14, then
// the pixels (blue, green, red, alpha) bottom-up; pixel (x, y) of the picture
// (top-down) is 0xAA000000 | y << 8 | x.
std::vector<uint8_t> CursorFile(uint16_t width, uint16_t height) {
  std::vector<uint8_t> bytes(18, 0);
  bytes[12] = static_cast<uint8_t>(width);
  bytes[13] = static_cast<uint8_t>(width >> 8);
  bytes[14] = static_cast<uint8_t>(height);
  bytes[15] = static_cast<uint8_t>(height >> 8);
  for (int row = height - 1; row >= 0; --row)
    for (int x = 0; x < width; ++x) bytes.insert(bytes.end(), {uint8_t(x), uint8_t(row), 0, 0xAA});
  return bytes;
}

TEST(CursorFileTest, ParsesTheSizeAndRefusesWhatDoesNotFit) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool accepted;
  };
  std::vector<uint8_t> truncated = CursorFile(4, 3);
  truncated.pop_back();
  std::vector<uint8_t> huge = CursorFile(1, 1);
  huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;  // 65535 x 65535 in a 22-byte file
  const Case cases[] = {{"4x3", CursorFile(4, 3), true},
                        {"one byte short", truncated, false},
                        {"zero width", CursorFile(0, 3), false},
                        {"zero height", CursorFile(3, 0), false},
                        {"header only", std::vector<uint8_t>(18, 0), false},
                        {"shorter than the header", std::vector<uint8_t>(17, 0), false},
                        {"size beyond the file", huge, false}};
  for (const Case& c : cases) {
    tev::CursorImage image{};
    EXPECT_EQ(tev::ParseCursorFile(c.bytes.data(), c.bytes.size(), &image), c.accepted) << c.name;
  }
}

TEST(CursorFileTest, RowsAreFlippedIntoTopDownArgb) {
  const std::vector<uint8_t> bytes = CursorFile(3, 2);
  tev::CursorImage image{};
  ASSERT_TRUE(tev::ParseCursorFile(bytes.data(), bytes.size(), &image));
  std::vector<uint32_t> pixels(6);
  tev::CursorImageToArgb(image, pixels.data());
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(pixels[y * 3 + x], 0xAA000000u | y << 8 | x) << x << "," << y;
}

class CursorTest : public EngineHostTest {
 protected:
  void SetUp() override {
    EngineHostTest::SetUp();
    folder_ = fs::temp_directory_path() / ("tev_cursor_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    ASSERT_EQ(TevInit(&params_), 1);
    ASSERT_EQ(TevSystemPathSet(folder_.c_str()), 1);
  }
  void TearDown() override {
    EngineHostTest::TearDown();
    fs::remove_all(folder_);
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(folder_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
  }
  static sys::Cursor* Custom() { return tev::g_system->cursor.custom; }
  static sys::Cursor* ClassCursor() { return tev::g_system->cursor.classCursor; }
  // Applies what EngineMsgSetCursor would (the test is the UI thread).
  static void Apply() { sys::sendMessage(tev::g_system->mainWindow, tev::EngineMsgSetCursor, 0, 0); }

  fs::path folder_;
};

TEST_F(CursorTest, StartsWithTheSystemArrow) {
  EXPECT_EQ(sys::cursorSystemId(Custom()), sys::CursorIdArrow);
  EXPECT_EQ(ClassCursor(), Custom());
}

TEST_F(CursorTest, ATestMadeCursorFileLoadsAndATruncatedOneIsRefused) {
  Write("hand.tga", CursorFile(32, 32));
  std::vector<uint8_t> cut = CursorFile(32, 32);
  cut.resize(cut.size() - 4);
  Write("cut.tga", cut);

  EXPECT_EQ(TevSetCursor("hand.tga", 0, 4, 2), 1);
  sys::Cursor* loaded = Custom();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(sys::cursorSystemId(loaded), 0);
  EXPECT_EQ(ClassCursor(), loaded);
  Apply();
  EXPECT_EQ(sys::cursorApplied(), loaded);

  // The refused file takes the loaded cursor with it; neither the class
  // cursor nor the one shown is left pointing at it.
  EXPECT_EQ(TevSetCursor("cut.tga", 0, 0, 0), 0);
  EXPECT_EQ(Custom(), nullptr);
  EXPECT_EQ(ClassCursor(), nullptr);
  EXPECT_EQ(sys::cursorApplied(), nullptr);
  Apply();
  EXPECT_EQ(sys::cursorApplied(), nullptr);
}

TEST_F(CursorTest, AMissingFileLeavesNoDestroyedCursorInUse) {
  EXPECT_EQ(TevSetCursor("missing.tga", 0, 0, 0), 0);
  EXPECT_EQ(Custom(), nullptr);
  EXPECT_EQ(ClassCursor(), nullptr);
  // A system cursor by id; an id that names none is refused.
  EXPECT_EQ(TevSetCursor(reinterpret_cast<const char*>(intptr_t{sys::CursorIdHand}), 1, 0, 0), 1);
  EXPECT_EQ(sys::cursorSystemId(ClassCursor()), sys::CursorIdHand);
  EXPECT_EQ(TevSetCursor(reinterpret_cast<const char*>(intptr_t{1234}), 1, 0, 0), 0);
  EXPECT_EQ(sys::cursorSystemId(ClassCursor()), sys::CursorIdHand);
  sys::Cursor* before = ClassCursor();
  EXPECT_EQ(TevDeleteCursor(), before);
  EXPECT_EQ(ClassCursor(), nullptr);
  TevReleaseCursor();
  EXPECT_EQ(Custom(), nullptr);
}

TEST_F(CursorTest, ShowingAndHidingFollowTheDisplayCount) {
  const int32_t start = sys::cursorDisplayCount();
  tev::SetCursorVisible(false);
  EXPECT_LT(sys::cursorDisplayCount(), 0);
  tev::SetCursorVisible(true);
  EXPECT_GE(sys::cursorDisplayCount(), 0);
  EXPECT_LE(sys::cursorDisplayCount(), 1);
  // Hiding does nothing while the close question is open.
  tev::g_system->closing = 1;
  tev::SetCursorVisible(false);
  EXPECT_GE(sys::cursorDisplayCount(), 0);
  tev::g_system->closing = 0;
  while (sys::cursorDisplayCount() < start) sys::cursorShowCount(true);
  while (sys::cursorDisplayCount() > start) sys::cursorShowCount(false);
}

TEST_F(CursorTest, AutoHideHidesOnTheTimerWhileTheMouseIsInTheView) {
  testing_support::FakeInput fake;
  sys::Window* window = tev::g_system->mainWindow;
  TevCursorSetAutoHideTime(3000);
  sys::sendMessage(window, sys::MsgMouseMove, 0, 0);
  EXPECT_TRUE(sys::windowHasTimer(window, tev::CursorAutoHideTimer));
  EXPECT_GE(sys::cursorDisplayCount(), 0);

  sys::inputFakeSetMouse(nullptr, 0, 0);  // outside: the timer leaves it shown
  sys::sendMessage(window, sys::MsgTimer, tev::CursorAutoHideTimer, 0);
  EXPECT_GE(sys::cursorDisplayCount(), 0);
  sys::inputFakeSetMouse(window, 10, 10);
  sys::sendMessage(window, sys::MsgTimer, tev::CursorAutoHideTimer, 0);
  EXPECT_LT(sys::cursorDisplayCount(), 0);

  // Off: the timer stops (its job runs on the window's thread).
  TevCursorSetAutoHideTime(0);
  sys::Message message;
  while (sys::peekMessage(&message)) sys::dispatchMessage(message);
  EXPECT_FALSE(sys::windowHasTimer(window, tev::CursorAutoHideTimer));
  sys::sendMessage(window, sys::MsgMouseMove, 0, 0);
  EXPECT_FALSE(sys::windowHasTimer(window, tev::CursorAutoHideTimer));
}

// The client position is known from start-up, before the window first
// moves: the mouse left of the window reads negative from the first frame.
TEST_F(CursorTest, TheClientPositionIsKnownFromStartUp) {
  testing_support::FakeInput fake;
  sys::Rect client{};
  ASSERT_TRUE(sys::windowGetRect(tev::g_system->mainWindow, &client));
  ASSERT_GT(client.left, 0) << "a window at the screen's corner shows nothing here";
  tev::g_system->active = 1;
  sys::inputFakeSetScreenMouse(client.left - 20, client.top + 40);
  tev::InputUpdate();
  const TevSystemParameters& params = tev::g_system->params;
  EXPECT_EQ(TevInputGetMouseX(), -20 * params.virtualWidth / params.clientWidth);
  EXPECT_EQ(TevInputGetMouseY(), 40 * params.virtualHeight / params.clientHeight);
}

TEST_F(CursorTest, SetPosPlacesTheMouseInTheClient) {
  testing_support::FakeInput fake;
  tev::g_system->params.virtualWidth = 1280;
  tev::g_system->params.virtualHeight = 720;
  TevCursorSetPos(640, 360);
  const sys::MousePosition mouse = sys::inputMousePosition();
  EXPECT_EQ(mouse.window, tev::g_system->mainWindow);
  EXPECT_EQ(mouse.x, 320);  // the client is 640 x 480
  EXPECT_EQ(mouse.y, 240);
  EXPECT_EQ(TevInputGetMouseX(), 640);
  EXPECT_EQ(TevInputGetMouseY(), 360);
}

}  // namespace
