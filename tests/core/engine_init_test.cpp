// Start-up record, TevInit, TevRun's start and end, the shut-down protocol and
// TevUninit, run headless with a test host.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "core/engine_threads.h"
#include "support/engine_host.h"
#include "media/sound/sound.h"
#include "support/capture.h"
#include "sys/display.h"
#include "sys/message_box.h"
#include "sys/process.h"
#include "sys/profile.h"
#include "sys/text_codec.h"
#include "sys/thread_queue.h"
#include "sys/thread.h"
#include "sys/window.h"

namespace {

using engine_host::EngineHostTest;
using engine_host::g_exit;
using engine_host::g_first;

TEST(EngineDefaultsTest, DefaultCreateFillsEveryWord) {
  TevSystemParameters params;
  std::memset(&params, 0x5A, sizeof(params));
  TevDefaultCreate(&params);
  sys::Rect desktop;
  ASSERT_TRUE(sys::desktopBounds(&desktop));
  EXPECT_EQ(params.hInstance, nullptr);
  EXPECT_EQ(params.fullScreen, 0);
  EXPECT_EQ(params.debug, 0);
  EXPECT_STREQ(params.windowTitle, "WindowTitle");
  EXPECT_STREQ(params.className, "CLASS");
  EXPECT_EQ(params.iconName, nullptr);
  EXPECT_EQ(params.menuName, nullptr);
  EXPECT_EQ(params.commandLine, nullptr);
  EXPECT_EQ(params.windowStyle, 0x02CF0000u);
  EXPECT_EQ(params.frameRate, 60);
  EXPECT_EQ(params.windowX, (desktop.right - 1280) / 2);
  EXPECT_EQ(params.windowY, (desktop.bottom - 720) / 2);
  EXPECT_EQ(params.clientWidth, 1280);
  EXPECT_EQ(params.clientHeight, 720);
  EXPECT_EQ(params.virtualWidth, 1280);
  EXPECT_EQ(params.virtualHeight, 720);
  EXPECT_EQ(params.imageSlots, 256);
  EXPECT_EQ(params.reservedSlots, 512);
  EXPECT_EQ(params.randomCount, 2048);
  EXPECT_EQ(params.firstFunction, nullptr);
  EXPECT_EQ(params.exitFunction, nullptr);
  EXPECT_EQ(params.adapter, 0);
  EXPECT_EQ(params.windowFlags, 0u);
  EXPECT_EQ(params.engineFlags, 0x441Bu);
  EXPECT_EQ(params.frameSync, 2);
  EXPECT_EQ(params.aspectMode, 1);
  EXPECT_EQ(params.movieWmv, 1);
  TevDefaultCreate(nullptr);  // ignored
  sys::videoQuit();
}

TEST(EngineDefaultsTest, GettersBeforeInitAreZero) {
  EXPECT_EQ(TevDebugIs(), 0);
  EXPECT_EQ(IsActive(), 0);
  EXPECT_EQ(IsMovie(), 0);
  EXPECT_EQ(TevGetCore(), nullptr);
  EXPECT_EQ(TevGetWindowHandle(), nullptr);
  EXPECT_EQ(TevCheckWindowMode(), 0);
  EXPECT_EQ(TevUninit(), 0);
  TevSystemParameters params{};
  params.frameRate = 7;
  TevGetSystemParameters(&params);  // nothing to copy
  EXPECT_EQ(params.frameRate, 7);
  EXPECT_EQ(TevRun(), -1);
}

TEST_F(EngineHostTest, InitRefusesAZeroClientSizeBeforeCreatingAnything) {
  testing_support::MessageBoxAnswerer answerer(sys::IdOk);
  for (auto [width, height] : {std::pair{0, 480}, std::pair{640, 0}}) {
    params_.clientWidth = width;
    params_.clientHeight = height;
    EXPECT_EQ(TevInit(&params_), 0);
    EXPECT_EQ(tev::g_system, nullptr);
    EXPECT_FALSE(sys::uiThreadHasWindows());
  }
  EXPECT_EQ(TevInit(nullptr), 0);
  EXPECT_TRUE(answerer.boxes().empty());
}

TEST_F(EngineHostTest, InitRefusesAMissingFirstFunctionWithItsBox) {
  testing_support::MessageBoxAnswerer answerer(sys::IdOk);
  params_.firstFunction = nullptr;
  EXPECT_EQ(TevInit(&params_), 0);
  auto boxes = answerer.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "initialize error");
  EXPECT_EQ(boxes[0].text, "first func error");
  EXPECT_EQ(boxes[0].style, sys::MbTopmost);
  // What was built before the failure is released by TevUninit.
  EXPECT_EQ(TevUninit(), 1);
  EXPECT_FALSE(sys::videoIsUp());
}

TEST_F(EngineHostTest, FirstFunctionReturningZeroEndsTevRun) {
  std::atomic<int> firstCalls{0};
  std::atomic<int> exitCalls{0};
  std::atomic<sys::ThreadId> firstThread{0};
  g_first = [&] {
    ++firstCalls;
    firstThread = sys::currentThreadId();
    EXPECT_EQ(IsSystemEnd(), 0);
    return 0;
  };
  g_exit = [&](void*) { ++exitCalls; };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(firstCalls.load(), 1);
  EXPECT_NE(firstThread.load(), sys::currentThreadId());
  EXPECT_EQ(exitCalls.load(), 0);  // no frame loop, so no exit function
  EXPECT_EQ(IsSystemEnd(), 1);
  EXPECT_EQ(TevUninit(), 0);
}

TEST_F(EngineHostTest, GettersReflectTheEngineCopy) {
  params_.debug = 0;
  params_.commandLine = "/DIB";
  params_.aspectMode = 2;
  params_.engineFlags = 0x441B & ~0x8u;  // software renderer
  g_first = [] { return 0; };
  ASSERT_EQ(TevInit(&params_), 1);
  EXPECT_STREQ(TevGetCmdLine(), "/DIB");
  EXPECT_EQ(TevCheckAspectMode(), 2);
  EXPECT_EQ(Tev3DIs(), 0);
  ASSERT_NE(TevGetCore(), nullptr);
  // The software renderer's object begins with device limits of zero.
  const TevDeviceLimits zero{};
  EXPECT_EQ(std::memcmp(TevGetCore(), &zero, sizeof zero), 0);
  EXPECT_NE(TevGetWindowHandle(), nullptr);
  EXPECT_EQ(TevDebugIs(), 0);
  TevFrameRateSet(30);
  TevSystemParameters copy{};
  TevGetSystemParameters(&copy);
  EXPECT_EQ(copy.frameRate, 30);
  EXPECT_EQ(copy.clientWidth, 640);
  EXPECT_EQ(TevRun(), 0);
}

TEST_F(EngineHostTest, PositionOffTheScreenStartsCentred) {
  sys::videoInit();
  sys::Rect desktop;
  ASSERT_TRUE(sys::desktopBounds(&desktop));
  params_.windowX = desktop.right + 100;
  params_.windowY = 10;
  g_first = [] { return 0; };
  ASSERT_EQ(TevInit(&params_), 1);
  EXPECT_EQ(params_.windowX, (desktop.right - 640) >> 1);
  EXPECT_EQ(params_.windowY, (desktop.bottom - 480) >> 1);
  EXPECT_EQ(TevCheckWindowMode(), 0);  // the desktop is larger than the client
  EXPECT_EQ(TevRun(), 0);
}

TEST_F(EngineHostTest, DesktopNoLargerThanTheClientStartsInFullScreen) {
  sys::videoInit();
  sys::Rect desktop;
  ASSERT_TRUE(sys::desktopBounds(&desktop));
  params_.clientWidth = desktop.right - desktop.left;
  params_.clientHeight = 200;
  g_first = [] { return 0; };
  ASSERT_EQ(TevInit(&params_), 1);
  EXPECT_EQ(TevCheckWindowMode(), 1);
  TevSystemParameters copy{};
  TevGetSystemParameters(&copy);
  EXPECT_EQ(copy.fullScreen, 1);
  EXPECT_EQ(TevRun(), 0);
}

TEST_F(EngineHostTest, TevEndTwiceShutsDownOnce) {
  std::atomic<int> exitCalls{0};
  g_first = [] {
    TevEnd();
    TevEnd();
    return 1;
  };
  g_exit = [&](void* data) {
    ++exitCalls;
    EXPECT_EQ(data, nullptr);  // no top-level task
    EXPECT_EQ(IsSystemEnd(), 1);
  };
  ASSERT_EQ(TevInit(&params_), 1);
  EXPECT_EQ(TevRun(), 0);
  EXPECT_EQ(tev::g_system->shutdownsCarriedOut, 1);
  // After shut-down began TevEnd does nothing, here on the UI thread too.
  TevEnd();
  EXPECT_EQ(tev::g_system->shutdownsCarriedOut, 1);
  EXPECT_EQ(exitCalls.load(), 1);
}

TEST_F(EngineHostTest, ShutdownRequestedTwiceOnTheUiThreadRunsOnce) {
  // A UI job asks twice; the second request arrives while the first is handled.
  g_first = [] {
    TevAttachProcess([](intptr_t) {
      TevEnd();
      TevEnd();
    }, 0);
    return 1;
  };
  ASSERT_EQ(TevInit(&params_), 1);
  EXPECT_EQ(TevRun(), 0);
  EXPECT_EQ(tev::g_system->shutdownsCarriedOut, 1);
}

TEST_F(EngineHostTest, ThreadCreationFailuresShowTheirBoxes) {
  struct Case {
    int skip;
    const char* text;
  };
  for (const Case& c : {Case{0, "スレッドの作成に失敗しました。[0x0A]"}, Case{1, "スレッドの作成に失敗しました。[0x0B]"}}) {
    testing_support::MessageBoxAnswerer answerer(sys::IdOk);
    g_first = [] { return 1; };
    ASSERT_EQ(TevInit(&params_), 1);
    sys::Thread::failNextStarts(1, c.skip);
    EXPECT_EQ(TevRun(), -1);
    auto boxes = answerer.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "実行エラー");
    EXPECT_EQ(boxes[0].text, c.text);
    // A work thread that did start is stopped by TevUninit.
    EXPECT_EQ(TevUninit(), 1);
  }
}

// The only test in debug mode: it owns the program folder's debug files.
TEST_F(EngineHostTest, DebugModeCountsFramesWritesTheLogAndTheTrueLeakCount) {
  std::string folder = sys::folderOf(sys::executablePath());
  std::string settings = folder + "/setting.ini";
  std::string log = folder + "/_TEV_DEBUG_REPORT_/log.txt";
  std::remove(settings.c_str());
  sys::clockInstallFake(1000);
  params_.debug = 1;
  params_.engineFlags |= 0x8;  // ask for the GPU renderer: the log tells which one runs
  params_.windowX = 33;
  params_.windowY = 44;
  static void* forgotten[3];
  g_first = [] {
    for (void*& block : forgotten) block = TevMemoryAlloc(16, 0);  // not freed before TevUninit
    EXPECT_EQ(TevDebugIs(), 1);
    return 1;
  };
  // Frames take no time on the fake clock, so each lasts the 16 ms period;
  // the first count is stored once 1000 ms have passed.
  std::atomic<int32_t> framesPerSecond{0};
  std::atomic<int> frames{0};
  sys::clockSetSleepObserver([&](uint32_t) {
    int32_t counted = tev::g_system->framesPerSecond.load();
    if (counted != 0 && framesPerSecond.exchange(counted) == 0) TevEnd();
    if (++frames > 1000) TevEnd();
  });
  EXPECT_EQ(Run(), 0);
  for (void* block : forgotten) TevMemoryFree(block);
  EXPECT_EQ(framesPerSecond.load(), 63);  // 63 x 16 ms reach 1000 ms
  std::ifstream in(log, std::ios::binary);
  ASSERT_TRUE(in.good()) << log;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The log names the renderer made: the GPU one where GL can be had, else
  // the software one that took over.
  EXPECT_TRUE(text.find("Direct3D mode -> OK\r\n") != std::string::npos ||
              text.find("DIB mode\r\n") != std::string::npos)
      << text;
  EXPECT_NE(text.find(std::string(sys::cp932("メモリの解放忘れが 3 個あります")) + "\r\n"), std::string::npos) << text;
  EXPECT_EQ(sys::profileReadInt(settings, "MainWindow", "x", -1), 33);
  EXPECT_EQ(sys::profileReadInt(settings, "MainWindow", "y", -1), 44);

  // The next start takes the saved position in place of the record's.
  sys::clockSetSleepObserver({});
  params_.windowX = 50;
  params_.windowY = 60;
  g_first = [] {
    TevSystemParameters copy{};
    TevGetSystemParameters(&copy);
    EXPECT_EQ(copy.windowX, 33);
    EXPECT_EQ(copy.windowY, 44);
    return 0;
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(sys::profileReadInt(settings, "MainWindow", "x", -1), 33);
  std::remove(settings.c_str());
}

TEST_F(EngineHostTest, TheSoundThreadRunsFromInitToUninit) {
  ASSERT_EQ(TevInit(&params_), 1);
  tev::SoundMixer* mixer = tev::SoundMixerGet();
  ASSERT_NE(mixer, nullptr);
  EXPECT_EQ(mixer->ready.load(), 1);
  const sys::ThreadId thread = mixer->thread.id();
  EXPECT_TRUE(sys::threadHasQueue(thread));
  EXPECT_EQ(TevSoundGetPrimaryVolume(), 10000);
  EXPECT_EQ(TevUninit(), 1);
  // The thread's queue goes when its routine has returned.
  EXPECT_FALSE(sys::threadHasQueue(thread));
}

TEST_F(EngineHostTest, StartAndStopLeaveNoEngineState) {
  g_first = [] {
    TevEnd();
    return 1;
  };
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(tev::g_system, nullptr);
    EXPECT_FALSE(sys::videoIsUp());
    EXPECT_EQ(tev::g_workThreadId.load(), 0u);
  }
}

}  // namespace
