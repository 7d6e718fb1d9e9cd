// GL contexts on the offscreen driver (Mesa's software rasteriser through
// EGL): made on a GL window, drawn with functions looked up by name, swapped,
// lent to another thread and taken back, and refused where they cannot be.
#include "sys/gl_context.h"

#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <string>

#include "support/capture.h"
#include "sys/thread.h"
#include "sys/window.h"

namespace {

// The few GL functions the test draws with, looked up through the layer.
struct Gl {
  const GLubyte*(APIENTRY* getString)(GLenum);
  void(APIENTRY* clearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
  void(APIENTRY* clear)(GLbitfield);
  void(APIENTRY* readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
  void(APIENTRY* finish)();

  // Looks up each of the five functions by name and reports false if any lookup comes back null,
  // so a caller never calls through an unset pointer.
  bool Load() {
    getString = reinterpret_cast<decltype(getString)>(sys::glGetProcAddress("glGetString"));
    clearColor = reinterpret_cast<decltype(clearColor)>(sys::glGetProcAddress("glClearColor"));
    clear = reinterpret_cast<decltype(clear)>(sys::glGetProcAddress("glClear"));
    readPixels = reinterpret_cast<decltype(readPixels)>(sys::glGetProcAddress("glReadPixels"));
    finish = reinterpret_cast<decltype(finish)>(sys::glGetProcAddress("glFinish"));
    return getString && clearColor && clear && readPixels && finish;
  }
  // Clears the back buffer to an opaque colour (0xRRGGBB).
  void ClearTo(uint32_t rgb) {
    // Each byte becomes a channel in [0, 1]: 0x336699 gives red 0x33/255 = 0.2, green 0x66/255 =
    // 0.4 and blue 0x99/255 = 0.6, with alpha at 1.
    clearColor(float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f, float(rgb & 0xFF) / 255.0f,
               1.0f);
    clear(GL_COLOR_BUFFER_BIT);
  }
  uint32_t PixelAt(int x, int y) {
    uint8_t rgba[4] = {};
    // glFinish makes the earlier clear complete before the one pixel at (x, y) is read back.
    finish();
    readPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Packs red, green and blue back into 0xRRGGBB and drops alpha, so the result compares
    // directly with the value given to ClearTo.
    return uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2];
  }
};

class GlContextTest : public ::testing::Test {
 protected:
  // Each test starts with video up and a 32 x 24 window made for OpenGL.
  void SetUp() override {
    ASSERT_TRUE(sys::videoInit());
    window_ = MakeWindow(true);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override { sys::videoQuit(); }

  static sys::Window* MakeWindow(bool openGl) {
    sys::WindowDesc desc;
    desc.clientWidth = 32;
    desc.clientHeight = 24;
    desc.openGl = openGl;
    return sys::windowCreate(desc);
  }

  sys::Window* window_ = nullptr;
};

TEST_F(GlContextTest, AContextDrawsSwapsAndMovesBetweenThreads) {
  // The test expects a new context to be current on this thread at once.
  sys::GlContext* context = sys::glContextCreate(window_, {});
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(sys::glContextCurrent(), context);
  Gl gl{};
  ASSERT_TRUE(gl.Load());
  const auto* version = reinterpret_cast<const char*>(gl.getString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  // std::stoi reads the leading major number of the version string, which must be at least 3.
  EXPECT_GE(std::stoi(version), 3) << version;
  EXPECT_TRUE(sys::glContextSetSwapInterval(0));

  gl.ClearTo(0x336699);
  EXPECT_EQ(gl.PixelAt(5, 5), 0x336699u);
  sys::glContextSwap(context);

  // Lent to another thread, which draws with it and gives it back.
  ASSERT_TRUE(sys::glContextMakeCurrent(nullptr));
  EXPECT_EQ(sys::glContextCurrent(), nullptr);
  // Written by the other thread and read only after wait returns; each starts at a value its
  // expectation rejects, so a thread that never ran fails the test.
  bool madeCurrent = false;
  bool otherThreadCurrentBefore = true;
  uint32_t drawn = 0;
  bool givenBack = false;
  sys::Thread thread;
  ASSERT_TRUE(thread.start([&] {
    otherThreadCurrentBefore = sys::glContextCurrent() != nullptr;
    madeCurrent = sys::glContextMakeCurrent(context);
    // Without the context current there is nothing to draw with, so the remaining steps are
    // skipped.
    if (!madeCurrent) return;
    gl.ClearTo(0xCC8844);
    drawn = gl.PixelAt(10, 10);
    givenBack = sys::glContextMakeCurrent(nullptr);
  }));
  ASSERT_TRUE(thread.wait(30000));
  EXPECT_FALSE(otherThreadCurrentBefore);
  EXPECT_TRUE(madeCurrent);
  EXPECT_EQ(drawn, 0xCC8844u);
  EXPECT_TRUE(givenBack);

  // Back on this thread, with what the other thread drew.
  ASSERT_TRUE(sys::glContextMakeCurrent(context));
  // Nothing is cleared on this thread, so this colour can only be what the other thread drew.
  EXPECT_EQ(gl.PixelAt(10, 10), 0xCC8844u);
  sys::glContextDestroy(context);
  // Destroying the current context leaves no context current.
  EXPECT_EQ(sys::glContextCurrent(), nullptr);
}

TEST_F(GlContextTest, ContextsAreRefusedWhereTheyCannotBeMade) {
  // The capture keeps all output of the test, so each find searches everything logged so far.
  testing_support::DebugOutputCapture capture;
  sys::Window* plain = MakeWindow(false);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(sys::glContextCreate(plain, {}), nullptr);
  EXPECT_NE(capture.text().find("not made for OpenGL"), std::string::npos) << capture.text();

  sys::GlContextDesc desc;
  desc.backend = "wgl";
  EXPECT_EQ(sys::glContextCreate(window_, desc), nullptr);
  EXPECT_NE(capture.text().find("no back end \"wgl\""), std::string::npos) << capture.text();

  sys::GlContext* fromOtherThread = nullptr;
  sys::Thread thread;
  // A context asked for from any thread but the UI thread is refused.
  ASSERT_TRUE(thread.start([&] { fromOtherThread = sys::glContextCreate(window_, {}); }));
  ASSERT_TRUE(thread.wait(30000));
  EXPECT_EQ(fromOtherThread, nullptr);
  EXPECT_NE(capture.text().find("made on the UI thread"), std::string::npos) << capture.text();

  sys::windowDestroy(plain);
  // The destroyed window is passed again and must be refused with its own message.
  EXPECT_EQ(sys::glContextCreate(plain, {}), nullptr);
  EXPECT_NE(capture.text().find("the window is gone"), std::string::npos) << capture.text();
  // None of the refused attempts left a context current.
  EXPECT_EQ(sys::glContextCurrent(), nullptr);
}

}  // namespace
