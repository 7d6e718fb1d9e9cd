// The whole engine for a test, as a game program starts it: the start-up
// record for a hidden window with the software renderer, and a small host
// that gives the engine a first and an exit function calling the test's hooks
// and runs TevInit, TevRun and TevUninit on the test's thread, which is the UI
// thread. (The parts of the engine without its threads are in
// engine_harness.h.)
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "TEV.h"
#include "sys/clock.h"

namespace engine_host {

// The defaults with a hidden window and the software renderer (asking for the
// GPU renderer, which is not built yet, would add the fallback's warning box
// to every start), at a client size of width x height.
inline TevSystemParameters HiddenSoftwareParameters(int32_t width, int32_t height) {
  TevSystemParameters params{};
  TevDefaultCreate(&params);
  params.windowFlags |= 1;  // hidden
  params.engineFlags &= ~0x8u;
  params.clientWidth = width;
  params.clientHeight = height;
  return params;
}

// Called on the game thread; their results are the first function's result.
inline std::function<int32_t()> g_first;
inline std::function<void(void*)> g_exit;

inline int32_t First() { return g_first ? g_first() : 0; }
inline void Exit(void* data) {
  if (g_exit) g_exit(data);
}

class EngineHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_first = nullptr;
    g_exit = nullptr;
    // A client smaller than the offscreen desktop.
    params_ = HiddenSoftwareParameters(640, 480);
    params_.firstFunction = First;
    params_.exitFunction = Exit;
  }
  void TearDown() override {
    TevUninit();
    sys::clockRemoveFake();
    g_first = nullptr;
    g_exit = nullptr;
  }

  // TevInit, TevRun and TevUninit; TevRun's result.
  int32_t Run() {
    EXPECT_EQ(TevInit(&params_), 1);
    int32_t code = TevRun();
    EXPECT_EQ(TevUninit(), 1);
    return code;
  }

  TevSystemParameters params_{};
};

}  // namespace engine_host
