// Handing pictures to a window and their showing on the UI thread (this
// test's thread), read back from the window's surface.
#include "sys/window_present.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/process.h"
#include "sys/gl_context.h"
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

// A picture of varied colours (and alphas), rows pitch pixels apart.
std::vector<uint32_t> Picture(int32_t width, int32_t height, int32_t pitch, uint32_t seed) {
  std::vector<uint32_t> pixels(size_t(pitch) * size_t(height));
  uint32_t state = seed * 2654435761u + 1;
  for (uint32_t& pixel : pixels) {
    state = state * 1664525u + 1013904223u;
    pixel = state;
  }
  (void)width;
  return pixels;
}

// What SDL's software renderer draws from a picture uploaded into a texture
// of its own onto a cleared client area: the way pictures were drawn before
// they were written straight into the window's surface.
std::vector<uint32_t> PlainDraw(const std::vector<uint32_t>& picture, int32_t width, int32_t height, int32_t pitch,
                                const sys::Rect& destination, sys::PresentScale scale) {
  std::vector<uint32_t> out(size_t(ClientSize) * ClientSize, 0);
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, ClientSize, ClientSize, 32, SDL_PIXELFORMAT_RGB888);
  SDL_Renderer* renderer = target ? SDL_CreateSoftwareRenderer(target) : nullptr;
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                      SDL_TEXTUREACCESS_STREAMING, width, height)
                                  : nullptr;
  EXPECT_NE(texture, nullptr) << SDL_GetError();
  if (texture) {
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(texture,
                            scale == sys::PresentScale::Linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    SDL_UpdateTexture(texture, nullptr, picture.data(), pitch * 4);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    const SDL_Rect rect{destination.left, destination.top, destination.right - destination.left,
                        destination.bottom - destination.top};
    SDL_RenderCopy(renderer, texture, nullptr, &rect);
    SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), ClientSize * 4);
    SDL_DestroyTexture(texture);
  }
  if (renderer) SDL_DestroyRenderer(renderer);
  if (target) SDL_FreeSurface(target);
  for (uint32_t& pixel : out) pixel &= 0xFFFFFF;
  return out;
}

// Every picture is drawn as the plain upload-clear-copy drew it: covering the
// client area (no clear), with black borders on any side, clipped, scaled
// either way, and in sizes and places that change from one picture to the
// next (so the black around each is painted anew). Three rounds: the first
// starts before the window's surface is made, the others write into it.
TEST_F(WindowPresentTest, DrawsWhatThePlainUploadDrew) {
  struct Case {
    int32_t width, height, pitch;
    sys::Rect destination;
    sys::PresentScale scale;
  };
  const sys::PresentScale nearest = sys::PresentScale::Nearest, linear = sys::PresentScale::Linear;
  const Case cases[] = {
      {8, 8, 8, {0, 0, 8, 8}, nearest},     // the client area exactly
      {8, 8, 11, {0, 0, 8, 8}, linear},     // rows apart wider than the picture
      {8, 8, 8, {-2, -1, 10, 9}, linear},   // beyond every edge
      {4, 4, 4, {2, 2, 6, 6}, nearest},     // borders on all sides
      {3, 5, 3, {-1, 1, 9, 7}, linear},     // clipped left and right, bars above and below
      {5, 3, 6, {1, 0, 7, 8}, nearest},     // bars beside it
      {2, 2, 2, {0, 0, 8, 8}, linear},      // grown
      {16, 16, 16, {0, 0, 8, 8}, linear},   // shrunk
      {6, 6, 6, {-3, -3, 5, 5}, nearest},   // off the top left
      {4, 4, 4, {10, 10, 14, 14}, nearest}, // wholly outside: all black
      {8, 8, 8, {0, 0, 8, 8}, nearest},
  };
  uint32_t seed = 0;
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      const std::vector<uint32_t> picture = Picture(c.width, c.height, c.pitch, ++seed);
      ASSERT_EQ(sys::presentFrame(window_, picture.data(), c.width, c.height, c.pitch, c.destination, c.scale),
                sys::PresentStatus::Handed);
      ASSERT_TRUE(sys::presentPending(window_));
      EXPECT_EQ(Shown(), PlainDraw(picture, c.width, c.height, c.pitch, c.destination, c.scale))
          << "round " << round << ", " << c.width << "x" << c.height << " into (" << c.destination.left << ", "
          << c.destination.top << ")-(" << c.destination.right << ", " << c.destination.bottom << ")";
    }
    // Idle moments of the message loop.
    sys::Message message;
    for (int pump = 0; pump < 8; ++pump) sys::peekMessage(&message);
  }
}

// A picture is copied once, by the thread that presents it, into the
// window's own surface: the memory SDL shows holds it before the UI thread
// does anything, and no SDL renderer is made for the window.
TEST_F(WindowPresentTest, APictureGoesStraightIntoTheWindowSurface) {
  auto* sdl = static_cast<SDL_Window*>(sys::windowNativeHandle(window_));
  ASSERT_NE(sdl, nullptr);
  sys::presentPrepare(window_);
  sys::Message message;
  sys::peekMessage(&message);  // the UI thread's idle moment makes the surface
  const SDL_Surface* surface = SDL_GetWindowSurface(sdl);
  ASSERT_NE(surface, nullptr);
  const std::vector<uint32_t> picture = Picture(8, 8, 8, 7);
  std::thread producer([&] {
    EXPECT_EQ(sys::presentFrame(window_, picture.data(), 8, 8, 8, {0, 0, 8, 8}, sys::PresentScale::Nearest),
              sys::PresentStatus::Handed);
  });
  producer.join();
  std::vector<uint32_t> inSurface(size_t(ClientSize) * ClientSize);
  ASSERT_EQ(SDL_ConvertPixels(ClientSize, ClientSize, surface->format->format, surface->pixels, surface->pitch,
                              SDL_PIXELFORMAT_ARGB8888, inSurface.data(), ClientSize * 4),
            0);
  for (size_t i = 0; i < inSurface.size(); ++i) EXPECT_EQ(inSurface[i] & 0xFFFFFF, picture[i] & 0xFFFFFF) << i;
  EXPECT_TRUE(sys::presentPending(window_));
  EXPECT_EQ(SDL_GetRenderer(sdl), nullptr);
}

// Where SDL backs window surfaces with a GL renderer of its own (as on
// Wayland; here the offscreen driver, told so by the environment), it makes
// that renderer's context current as it shows a picture, and none when it
// destroys the window with it: the thread's own GL context (the GPU
// renderer's, while the engine starts on this thread) stays current. A
// context that goes with its window is not made current again.
TEST_F(WindowPresentTest, TheThreadsOwnGlContextStaysCurrentWhereSdlRendersTheSurface) {
  testing_support::ScopedEnvironment accelerated("SDL_FRAMEBUFFER_ACCELERATION", "1");
  sys::WindowDesc desc;
  desc.clientWidth = ClientSize;
  desc.clientHeight = ClientSize;
  desc.openGl = true;
  sys::Window* glWindow = sys::windowCreate(desc);
  ASSERT_NE(glWindow, nullptr);
  sys::GlContext* context = sys::glContextCreate(glWindow, {});
  if (!context) GTEST_SKIP() << "no GL context can be made here";
  const SDL_GLContext own = SDL_GL_GetCurrentContext();
  ASSERT_NE(own, nullptr);
  const std::vector<uint32_t> picture(4, 0xFF112233u);
  ASSERT_EQ(sys::presentFrame(window_, picture.data(), 2, 2, 2, {0, 0, ClientSize, ClientSize},
                              sys::PresentScale::Nearest),
            sys::PresentStatus::Handed);
  ASSERT_TRUE(sys::presentPending(window_));
  ASSERT_NE(SDL_GetRenderer(static_cast<SDL_Window*>(sys::windowNativeHandle(window_))), nullptr)
      << "SDL kept the surface in system memory";
  EXPECT_EQ(SDL_GL_GetCurrentContext(), own);
  EXPECT_EQ(Shown(), std::vector<uint32_t>(size_t(ClientSize) * ClientSize, 0x112233u));
  sys::windowDestroy(window_);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), own);
  sys::windowDestroy(glWindow);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
  sys::glContextDestroy(context);
}

// After the window's size changes the surface is made again at the new size:
// a picture from another thread meanwhile is shown whole, and so is the one
// after it.
TEST_F(WindowPresentTest, AWindowOfANewSizeShowsTheNextPicturesWhole) {
  sys::presentPrepare(window_);
  const std::vector<uint32_t> small = Picture(8, 8, 8, 3);
  ASSERT_EQ(sys::presentFrame(window_, small.data(), 8, 8, 8, {0, 0, 8, 8}, sys::PresentScale::Nearest),
            sys::PresentStatus::Handed);
  ASSERT_TRUE(sys::presentPending(window_));
  ASSERT_TRUE(sys::windowSetClientSize(window_, 12, 10));
  sys::Message message;
  sys::peekMessage(&message);  // the size change reaches the window
  for (uint32_t seed : {4u, 5u}) {
    const std::vector<uint32_t> large = Picture(12, 10, 12, seed);
    std::thread producer([&] {
      EXPECT_EQ(sys::presentFrame(window_, large.data(), 12, 10, 12, {0, 0, 12, 10}, sys::PresentScale::Nearest),
                sys::PresentStatus::Handed);
    });
    producer.join();
    sys::peekMessage(&message);  // the UI thread shows it
    std::vector<uint32_t> shown;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(sys::presentReadBack(window_, &shown, &width, &height)) << "picture " << seed;
    ASSERT_EQ(width, 12);
    ASSERT_EQ(height, 10);
    for (size_t i = 0; i < shown.size(); ++i) ASSERT_EQ(shown[i] & 0xFFFFFF, large[i] & 0xFFFFFF) << seed << ", " << i;
  }
}

// Pictures of changing sizes from another thread while the UI thread draws:
// the last one is what the window shows.
TEST_F(WindowPresentTest, PicturesOfChangingSizesFromAnotherThread) {
  constexpr int Count = 200;
  const std::vector<uint32_t> big = Picture(8, 8, 8, 1), small = Picture(4, 4, 4, 2);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int i = 0; i < Count; ++i) {
      const bool large = (i / 3) % 2 == 0 || i == Count - 1;
      const sys::PresentStatus status =
          large ? sys::presentFrame(window_, big.data(), 8, 8, 8, {0, 0, 8, 8}, sys::PresentScale::Nearest)
                : sys::presentFrame(window_, small.data(), 4, 4, 4, {0, 0, 8, 8}, sys::PresentScale::Nearest);
      EXPECT_EQ(status, sys::PresentStatus::Handed);
    }
    done = true;
  });
  sys::Message message;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < deadline) sys::peekMessage(&message);
  producer.join();
  sys::presentPending(window_);
  EXPECT_EQ(Shown(), PlainDraw(big, 8, 8, 8, {0, 0, 8, 8}, sys::PresentScale::Nearest));
}

}  // namespace
