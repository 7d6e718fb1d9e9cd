// Handing pictures to a window and their drawing on the UI thread (this
// test's thread), read back from the window's renderer.
#include "sys/window_present.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "sys/thread_queue.h"
#include "sys/window.h"

namespace {

constexpr int32_t ClientSize = 8;

class WindowPresentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sys::videoInit());
    sys::WindowDesc desc;
    desc.clientWidth = ClientSize;
    desc.clientHeight = ClientSize;
    window_ = sys::windowCreate(desc);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override { sys::videoQuit(); }

  std::vector<uint32_t> Shown() {
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    EXPECT_TRUE(sys::presentReadBack(window_, &pixels, &width, &height));
    EXPECT_EQ(width, ClientSize);
    EXPECT_EQ(height, ClientSize);
    for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;  // the window has no alpha
    return pixels;
  }

  sys::Window* window_ = nullptr;
};

TEST_F(WindowPresentTest, APictureIsStretchedIntoItsRectangleOnBlack) {
  // 2 x 2 into (2, 2)-(6, 6): nearest scaling makes 2 x 2 blocks. The
  // picture's pitch is wider than its width, and its alpha is ignored.
  const uint32_t picture[] = {0x00FF0000u, 0x8000FF00u, 0xDEADBEEFu, 0xFF0000FFu, 0x12FFFFFFu, 0xDEADBEEFu};
  ASSERT_EQ(sys::PresentStatus::Handed,
            sys::presentFrame(window_, picture, 2, 2, 3, {2, 2, 6, 6}, sys::PresentScale::Nearest));
  ASSERT_TRUE(sys::presentPending(window_));
  const std::vector<uint32_t> shown = Shown();
  std::vector<uint32_t> expected(size_t(ClientSize) * ClientSize, 0);
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 6; ++x)
      expected[size_t(y) * ClientSize + size_t(x)] = picture[(y - 2) / 2 * 3 + (x - 2) / 2] & 0xFFFFFF;
  EXPECT_EQ(shown, expected);
  EXPECT_FALSE(sys::presentPending(window_));  // drawn once
}

TEST_F(WindowPresentTest, LinearScalingBlendsNeighbours) {
  const uint32_t picture[] = {0xFF000000u, 0xFFFFFFFFu};
  ASSERT_EQ(sys::PresentStatus::Handed,
            sys::presentFrame(window_, picture, 2, 1, 2, {0, 0, 8, 8}, sys::PresentScale::Linear));
  ASSERT_TRUE(sys::presentPending(window_));
  const std::vector<uint32_t> shown = Shown();
  const uint32_t middle = shown[size_t(4) * ClientSize + 3] & 0xFF;
  EXPECT_GT(middle, 0u);
  EXPECT_LT(middle, 255u);
}

TEST_F(WindowPresentTest, PicturesFromAnotherThreadAreDrawnByTheMessageLoop) {
  const std::vector<uint32_t> first(4, 0xFF112233u), second(4, 0xFF445566u);
  std::thread producer([&] {
    // The newer picture replaces the one not yet drawn.
    EXPECT_EQ(sys::PresentStatus::Handed,
              sys::presentFrame(window_, first.data(), 2, 2, 2, {0, 0, 8, 8}, sys::PresentScale::Nearest));
    EXPECT_EQ(sys::PresentStatus::Handed,
              sys::presentFrame(window_, second.data(), 2, 2, 2, {0, 0, 8, 8}, sys::PresentScale::Nearest));
  });
  producer.join();
  sys::Message message;
  sys::peekMessage(&message);  // pumps the window system, which draws
  EXPECT_FALSE(sys::presentPending(window_));
  EXPECT_EQ(Shown(), std::vector<uint32_t>(size_t(ClientSize) * ClientSize, 0x445566u));
}

TEST_F(WindowPresentTest, RefusalsAndTheBlackPaint) {
  const std::vector<uint32_t> picture(4, 0xFFFFFFFFu);
  EXPECT_EQ(sys::PresentStatus::Refused,
            sys::presentFrame(window_, nullptr, 2, 2, 2, {0, 0, 8, 8}, sys::PresentScale::Nearest));
  EXPECT_EQ(sys::PresentStatus::Refused,
            sys::presentFrame(window_, picture.data(), 0, 2, 2, {0, 0, 8, 8}, sys::PresentScale::Nearest));
  EXPECT_EQ(sys::PresentStatus::Refused,
            sys::presentFrame(window_, picture.data(), 2, 2, 1, {0, 0, 8, 8}, sys::PresentScale::Nearest));
  // The black paint forgets the picture waiting.
  ASSERT_EQ(sys::PresentStatus::Handed,
            sys::presentFrame(window_, picture.data(), 2, 2, 2, {0, 0, 8, 8}, sys::PresentScale::Nearest));
  sys::presentBlack(window_);
  EXPECT_FALSE(sys::presentPending(window_));
  // A window that is gone takes no pictures.
  sys::windowDestroy(window_);
  EXPECT_EQ(sys::PresentStatus::Refused,
            sys::presentFrame(window_, picture.data(), 2, 2, 2, {0, 0, 8, 8}, sys::PresentScale::Nearest));
  EXPECT_FALSE(sys::presentPending(window_));
}

// A draw that fails on the UI thread is reported once, by the next picture
// handed over, as a passing failure: that picture still goes to the window
// and is drawn when the UI thread can.
TEST_F(WindowPresentTest, AFailedDrawIsReportedOnceAsPassing) {
  const std::vector<uint32_t> first(4, 0xFF112233u), second(4, 0xFF445566u), third(4, 0xFF778899u);
  const sys::Rect all{0, 0, ClientSize, ClientSize};
  sys::presentFailDraws(window_, 1);
  ASSERT_EQ(sys::presentFrame(window_, first.data(), 2, 2, 2, all, sys::PresentScale::Nearest),
            sys::PresentStatus::Handed);
  ASSERT_TRUE(sys::presentPending(window_));  // the draw fails
  EXPECT_EQ(sys::presentFrame(window_, second.data(), 2, 2, 2, all, sys::PresentScale::Nearest),
            sys::PresentStatus::Retry);
  ASSERT_TRUE(sys::presentPending(window_));
  EXPECT_EQ(Shown(), std::vector<uint32_t>(size_t(ClientSize) * ClientSize, 0x445566u));
  EXPECT_EQ(sys::presentFrame(window_, third.data(), 2, 2, 2, all, sys::PresentScale::Nearest),
            sys::PresentStatus::Handed);
}

}  // namespace
