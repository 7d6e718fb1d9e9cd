// GetSkipMask (see skip_mask.h).
#include "script/skip_mask.h"

#include "TEV.h"
#include "script/script_context.h"
#include "script/script_runtime.h"
#include "text/message_window.h"

namespace adv {
namespace {

// The keys that advance: SPACE, RETURN and the primary mouse button.
constexpr uint32_t AdvanceKeys = TEV_KEY_SPACE | TEV_KEY_RETURN | TEV_KEY_MOUSE_PRIMARY;
static_assert(AdvanceKeys == 0x800006);

// ButtonSystem::nMode 1: buttons react when the mouse button is released.
constexpr int32_t ButtonModeRelease = 1;

}  // namespace

int32_t GetSkipMask() {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx) return 0;
  if (ctx->sceneSkip) return ~SkipHistoryBit;  // -33
  if (ctx->historySkip) return ~SkipSceneBit;  // -17

  // Skip mode is a byte kept in an i32.
  int32_t mask = (ctx->skipMode & 0xFF) ? SkipModeBit : 0;
  if (TevInputGetWheel() > 0) mask |= SkipAdvanceBit;

  uint32_t keys = ctx->buttonSystem.nMode == ButtonModeRelease ? TevInputGetKeyPull() : TevInputGetKeyPush();
  uint32_t held = TevInputGetKeyOn();
  if ((keys & AdvanceKeys) && !(held & TEV_KEY_ALT)) {
    mask |= SkipAdvanceBit;
    if (ctx->skipKeyCapture) ctx->skipKeyCapturedBits |= SkipAdvanceBit;
  }
  if (held & TEV_KEY_CONTROL) mask |= SkipControlBit;

  // Clicks collected while the current message allows click skipping count
  // until the message ends; only the main script collects them.
  if (AdvScriptContextIdGet() == ContextMain) {
    if (ClickSkipAllowed)
      ClickSkipBits |= mask & SkipAdvanceBit;
    else
      ClickSkipBits = 0;
    if (ClickSkipEnable && ClickSkipAllowed) mask |= ClickSkipBits;
  }
  if (ctx->skipKeyCapture) mask |= ctx->skipKeyCapturedBits;
  return mask;
}

}  // namespace adv
