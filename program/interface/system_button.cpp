// System buttons: 32 slots, each tying one fixed input (a mouse button, the
// wheel, a key, or none: slots 21-31 fire at once) to a script label that the
// interpreter calls as a subroutine, as for a button click. The lowest
// triggering slot wins; one jump at most per frame. The commands of group
// 0x0c bind, release and enable the slots.
//
//   system_btn_set (slot, label, extra keys)   binds a slot
//   system_btn_release (slot or 0xFFFF)        unbinds one or all
//   system_btn_enable (slot or 0xFFFF, enable) enables one or all
// (arguments in the order the handlers pop them: a script calls
// system_btn_set(extra keys, label, slot)).
//
// Game thread, or the work-thread interpreter, under RenderLock.
#include "interface/system_button.h"

#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"
#include "text/message_window.h"

namespace adv {
namespace {

constexpr uint32_t SystemButtonDeadTimeMs = 50;
constexpr int32_t AllSlots = 0xFFFF;
// Held keys that do not hold the system buttons back: the four arrows.
constexpr uint32_t ArrowKeys = 0x780;
// ButtonSystem::nMode 1: slots 0 and 3 react when the button is released.
constexpr int32_t ModeRelease = 1;
// Slots 21-31 have no input: they fire at the first check.
constexpr int32_t FirstImmediateSlot = 21;

bool Triggers(int32_t slot, uint32_t keys, int16_t wheel) {
  switch (slot) {
    case 0:
      return keys & TEV_KEY_MOUSE_SECONDARY;
    case 1:
      return wheel < 0;
    case 2:
      return wheel > 0;
    case 3:
      return keys & (TEV_KEY_MOUSE_PRIMARY | TEV_KEY_C);
    case 16:
      return keys & TEV_KEY_ESC;
    case 17:
      return keys & TEV_KEY_UP;
    case 18:
      return keys & TEV_KEY_DOWN;
    case 19:
      return keys & TEV_KEY_LEFT;
    case 20:
      return keys & TEV_KEY_RIGHT;
    default:
      if (slot >= 4 && slot <= 15) return keys & (TEV_KEY_F1 << (slot - 4));
      return slot >= FirstImmediateSlot && slot < SystemButtonTotal;
  }
}

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < SystemButtonTotal; }

int32_t CmdSystemBtnSet(ScriptContext* ctx) {
  const int32_t slot = PopInt(ctx);
  const int32_t label = PopInt(ctx);
  const int32_t extraKeys = PopInt(ctx);
  AdvLog(LogKeyCommand, "system_btn_set  %d, %d, %d", slot, label, extraKeys);
  if (!ValidSlot(slot)) return 1;
  SystemButtonSlot& entry = ctx->buttonSystem.systemButtons[slot];
  entry.bInit = 1;
  entry.bEnable = 1;
  entry.dwKeyMask = extraKeys ? -1 : 0;
  entry.nJump = static_cast<int32_t>(AdvLabelOffset(ctx->tables, static_cast<uint32_t>(label)));
  return 1;
}

void Release(SystemButtonSlot& entry) {
  entry.bInit = 0;
  entry.bEnable = 0;
  entry.nJump = 0;  // the key mask stays
}

int32_t CmdSystemBtnRelease(ScriptContext* ctx) {
  const int32_t slot = PopInt(ctx);
  AdvLog(LogKeyCommand, "system_btn_release  %d", slot);
  if (slot == AllSlots) {
    for (SystemButtonSlot& entry : ctx->buttonSystem.systemButtons) Release(entry);
  } else if (ValidSlot(slot)) {
    Release(ctx->buttonSystem.systemButtons[slot]);
  }
  return 1;
}

int32_t CmdSystemBtnEnable(ScriptContext* ctx) {
  const int32_t slot = PopInt(ctx);
  const int32_t enable = PopInt(ctx);
  AdvLog(LogKeyCommand, "system_btn_enable %d, %d", slot, enable);
  if (slot == AllSlots) {
    for (SystemButtonSlot& entry : ctx->buttonSystem.systemButtons) entry.bEnable = enable;
  } else if (ValidSlot(slot)) {
    ctx->buttonSystem.systemButtons[slot].bEnable = enable;
  }
  return 1;
}

}  // namespace

int32_t AdvSystemButtonUpdate(ButtonSystem* system) {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx || system->dwInvalidTime != 0) return 0;
  if (TevInputGetKeyOn() & ~ArrowKeys) return 0;
  const uint32_t held = TevInputGetKeyOnEx();
  const int16_t wheel = TevInputGetWheel();
  for (int32_t slot = 0; slot < SystemButtonTotal; ++slot) {
    const SystemButtonSlot& entry = system->systemButtons[slot];
    if (!entry.bInit || !entry.bEnable) continue;
    const bool onRelease = system->nMode == ModeRelease && (slot == 0 || slot == 3);
    uint32_t keys = onRelease ? TevInputGetKeyPull() : TevInputGetKeyPush();
    keys |= held & static_cast<uint32_t>(entry.dwKeyMask);
    if (!Triggers(slot, keys, wheel)) continue;
    if (entry.nJump == 0) return 0;  // a slot without a label holds back the later ones
    AdvLog(LogKeyCommand, "system btn[%d][%d] ret / %d", slot, entry.nJump, ctx->code.pc);
    AdvReturnPush(ctx, ListReturn, ctx->code.pc, ReturnButton);
    AdvCodeJump(ctx, static_cast<uint32_t>(entry.nJump));
    if (GetSkipMask() == 0) AdvButtonDeadTimeStart(ctx, SystemButtonDeadTimeMs);
    AdvTextRevealAllClear(&ctx->messageWindow);
    return 1;
  }
  return 0;
}

void AdvSystemButtonCommandsBind() {
  AdvCommandBind(Command::system_btn_set, CmdSystemBtnSet);
  AdvCommandBind(Command::system_btn_release, CmdSystemBtnRelease);
  AdvCommandBind(Command::system_btn_enable, CmdSystemBtnEnable);
}

}  // namespace adv
