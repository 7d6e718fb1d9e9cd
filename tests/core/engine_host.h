// A small host for engine tests: fills the start-up record (hidden window,
// a client smaller than the offscreen desktop), gives the engine a first and
// an exit function that call the test's hooks, and runs TevInit, TevRun and
// TevUninit on the test's thread, which is the UI thread.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "TEV.h"
#include "sys/clock.h"

namespace engine_host {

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
    TevDefaultCreate(&params_);
    params_.windowFlags |= 1;  // hidden
    // The software renderer: asking for the GPU renderer, which is not built
    // yet, would add the fallback's warning box to every start.
    params_.engineFlags &= ~0x8u;
    params_.clientWidth = 640;
    params_.clientHeight = 480;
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
