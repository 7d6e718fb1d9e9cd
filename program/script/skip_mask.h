// GetSkipMask: what may not wait at this moment. Every waiting command and
// the interpreter loop consult it.
//
//   bit 0x01  skip mode is on (skip_set)
//   bit 0x04  CONTROL is held
//   bit 0x08  advance this frame (a click, SPACE or RETURN, the wheel toward
//             the user, collected click bits of the current message)
//   0x10      (all bits but 0x20) while scene skip runs
//   0x20      (all bits but 0x10) while history skip runs
//
// A nonzero mask means nothing is to wait; & 0x30 means a fast-forward, during
// which waiting commands neither wait nor rewind and script points are
// neither pushed nor popped.
//
// Reads the engine's input of the current frame. Game thread, or the
// work-thread interpreter under RenderLock.
#pragma once

#include <cstdint>

namespace adv {

inline constexpr int32_t SkipModeBit = 0x01;
inline constexpr int32_t SkipControlBit = 0x04;
inline constexpr int32_t SkipAdvanceBit = 0x08;
inline constexpr int32_t SkipSceneBit = 0x10;
inline constexpr int32_t SkipHistoryBit = 0x20;
inline constexpr int32_t SkipFastForwardBits = SkipSceneBit | SkipHistoryBit;

// The skip and advance mask of this moment (0 without a script context).
int32_t GetSkipMask();

}  // namespace adv
