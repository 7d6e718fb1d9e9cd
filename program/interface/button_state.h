// ButtonSystem: the button block of ScriptContext, with the 16 button groups
// and the 32 system-button slots. The button groups are placeholders until
// they are built.
//
// Game thread.
#pragma once

#include <cstdint>

namespace adv {

struct ButtonGroup {};  // one of the 16 button groups

// One system-button slot: a fixed input bound to a script label.
struct SystemButtonSlot {
  int32_t bInit;      // 1 while the slot is bound
  int32_t bEnable;    // 1 while the slot may react
  int32_t dwKeyMask;  // 0xFFFFFFFF: held keys trigger too
  int32_t nJump;      // code offset of the slot's label, 0 = none
};
static_assert(sizeof(SystemButtonSlot) == 16);

// The button record: reaction mode, input dead time, run-skip flag, the 16
// button groups and the 32 system-button slots.
struct ButtonSystem {
  int32_t nMode;
  uint32_t dwInvalidStart;
  uint32_t dwInvalidTime;
  int32_t bRunSkip;
  ButtonGroup groups[16];
  SystemButtonSlot systemButtons[32];
};

}  // namespace adv
