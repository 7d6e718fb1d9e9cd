// This frame's input, as the engine's per-frame input update leaves it in the
// engine's input block. Game code reads only that block, so tests of game
// code that run no frame loop set the frame's input here; tests that run the
// update (InputUpdate) fill the fake input back end instead
// (support/fake_input.h).
#pragma once

#include <cstdint>

#include "core/engine_state.h"
#include "core/input.h"

namespace testing_support {

// The masks game code reads in one frame (TEV_KEY_* bits), the event mask
// and the wheel step; what is not given is 0.
struct FrameInput {
  uint32_t keyPush = 0;
  uint32_t keyOn = 0;
  uint32_t keyPull = 0;
  uint32_t keyRepeat = 0;
  uint32_t eventMask = 0;
  int32_t wheel = 0;
};

// Makes input this frame's input; the engine state must exist.
inline void SetFrameInput(const FrameInput& input) {
  tev::InputState& block = tev::g_system->input;
  block = tev::InputState{};
  block.keyPush = input.keyPush;
  block.keyOn = input.keyOn;
  block.keyPull = input.keyPull;
  block.keyRepeat = input.keyRepeat;
  block.eventMask = input.eventMask;
  block.wheel = input.wheel;
}

// No input this frame, as the next update leaves it when nothing is pressed.
inline void ClearFrameInput() { SetFrameInput({}); }

}  // namespace testing_support
