// GestureState: the gesture labels and the last gesture record, a block of
// ScriptContext (not saved).
//
// Interpreter thread: the gesture callback runs between instructions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace adv {

// A gesture as the engine delivers it (48 bytes, the Windows gesture record).
struct GestureRecord {
  uint32_t size;
  uint32_t flags;
  uint32_t gestureId;   // 3 zoom, 4 pan, 5 rotate, 6 two-finger tap, 7 press and tap
  uint32_t target;      // the window (a 32-bit handle word)
  int16_t x;            // location on the screen
  int16_t y;
  uint32_t instanceId;
  uint32_t sequenceId;
  uint32_t reserved;    // alignment of the argument
  uint64_t argument;
  uint32_t extraArgumentSize;
  uint32_t tail;        // alignment of the record
};
static_assert(sizeof(GestureRecord) == 48);
static_assert(offsetof(GestureRecord, gestureId) == 8);
static_assert(offsetof(GestureRecord, x) == 16);
static_assert(offsetof(GestureRecord, y) == 18);
static_assert(offsetof(GestureRecord, instanceId) == 20);
static_assert(offsetof(GestureRecord, sequenceId) == 24);
static_assert(offsetof(GestureRecord, argument) == 32);
static_assert(offsetof(GestureRecord, extraArgumentSize) == 40);

// The gesture ids that can call a label.
inline constexpr int32_t GestureCodeFirst = 3;
inline constexpr int32_t GestureCodeLast = 7;

struct GestureState {
  int32_t labels[GestureCodeLast - GestureCodeFirst + 1];  // code offsets, 0 = none
  GestureRecord last;                                      // the last gesture delivered
};

}  // namespace adv
