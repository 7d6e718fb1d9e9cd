// Choices (group 0x06): the menu of up to 16 choices that select builds by
// running the select_item commands after it itself, the frame-by-frame choice
// loop of end_select (keyboard, mouse, btn_mode 1), the decide, on and off
// label calls, and the choices' block of the save state.
//
//   0x060000 select_init (third colour, hover colour, normal colour, image)
//   0x060001 select (window visible)        0x060002 select_item (row, flags, y, x, label, text)
//   0x060003 end_select                     0x060004 select_clear
//   0x060005 select_set_offset (row, choice)
//   0x060006 select_set_process (decide label, off label, on label)
//   0x060007 select_lock (lock)             0x060008 get_select_on_key
//   0x060009 get_select_pull_key            0x06000a get_select_push_key
//
// Game thread (and the work-thread interpreter under RenderLock).
#include "interface/select.h"

#include <cstdio>
#include <cstring>

#include "TEV.h"
#include "format/command_codes.h"
#include "presentation/layer_command_support.h"
#include "presentation/layer_object.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/render_lock.h"
#include "script/save_buffer.h"
#include "script/save_points.h"
#include "script/script_files.h"
#include "script/script_log.h"
#include "script/script_messages.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"
#include "sys/text_codec.h"
#include "text/message_window.h"

namespace adv {
namespace {

constexpr int32_t LogKeyOutput = 16;
constexpr uint32_t OpCallWord = 0x00010017;
// Choice sprites sit above the message window's base (layer priority base + this).
constexpr int32_t SelectPriority = 4871;
constexpr uint32_t HalfAlphaText = 0x7FFFFFFF;
// The click keys of the mouse (primary, secondary and the pad's decide key).
constexpr uint32_t ClickKeys = 0x800006;
constexpr uint32_t KeyUp = 0x80;
constexpr uint32_t KeyDown = 0x100;
// System-button slots that must not react while the menu waits.
constexpr int32_t MenuBlockedSlots[] = {3, 17, 18};
constexpr uint32_t ChoiceDeadTimeMs = 100;
constexpr int32_t ButtonModeRelease = 1;

bool FastForward() { return (GetSkipMask() & SkipFastForwardBits) != 0; }

uint32_t Opaque(uint32_t colour) { return colour | 0xFF000000u; }
uint32_t HalfAlpha(uint32_t colour) { return (colour & 0x00FFFFFFu) | 0x7F000000u; }

void SetSlotsEnabled(ScriptContext* ctx, int32_t enabled) {
  for (int32_t slot : MenuBlockedSlots) ctx->buttonSystem.systemButtons[slot].bEnable = enabled;
}

void ReleaseChoiceSprites(ScriptContext* ctx, SelectState* state) {
  // Clamps nCount to 0..SelectChoiceMax before it is used as an array count, so -1 releases
  // nothing and 20 releases 16; the handles themselves are left in the record.
  const int32_t count = state->nCount < 0 ? 0 : (state->nCount > SelectChoiceMax ? SelectChoiceMax : state->nCount);
  TevSpriteReleaseArray(ctx->render, state->hBack, count);
  TevSpriteReleaseArray(ctx->render, state->hText, count);
}

// The colours of a choice that is not hovered.
void ColourChoice(SelectState* state, int32_t i) {
  // Only takeable choices get the full normal colour; any other shown choice is drawn at alpha
  // 0x7F, with its background keeping the normal colour's RGB and its text white.
  if (state->dwItemFlags[i] & SelectItemTakeable) {
    TevSpriteSetColor(state->hBack[i], state->dwColor);
    TevSpriteSetColor(state->hText[i], 0xFFFFFFFFu);
  } else {
    TevSpriteSetColor(state->hBack[i], HalfAlpha(state->dwColor));
    TevSpriteSetColor(state->hText[i], HalfAlphaText);
  }
}

// An error line "[PC]text", the text (a UTF-8 literal) in the game's code page.
void LogAtPc(ScriptContext* ctx, const char* text) {
  AdvLog(LogKeyError, "[%d]%s", ctx->code.pc, sys::cp932(text));
}

// A malformed choice block: no menu.
int32_t BlockError(ScriptContext* ctx, SelectState* state, const char* text) {
  state->nCount = 0;
  LogAtPc(ctx, text);
  return 0;
}

// Runs core instructions from the PC up to the next op_call; its command
// code, or 0 for a word that is no core instruction or a PC at the end of the
// code (the block is then malformed).
uint32_t RunToNextCall(ScriptContext* ctx) {
  ScriptCode& code = ctx->code;
  for (;;) {
    // Checking pc > codeSize first keeps the unsigned subtraction from wrapping; fewer than 4
    // bytes left means there is no word to fetch.
    if (code.pc > code.codeSize || code.codeSize - code.pc < 4) return 0;
    const uint32_t word = AdvCodeFetch(ctx);
    // A call takes three 4-byte words (call word, command code, result word), which is why
    // CmdSelect steps back 12 bytes to reach a call.
    if (word == OpCallWord) {
      // Both the command and result words must fit; a call cut short by the end of the code counts
      // as malformed.
      if (code.codeSize - code.pc < 8) return 0;
      const uint32_t command = AdvCodeFetch(ctx);
      ctx->resultRegister = AdvCodeFetch(ctx);
      return command;
    }
    const uint32_t index = CommandIndexOf(word);
    // Only core instructions with an index from 1 to CoreInstructionCount run inline, such as the
    // pushes of select_item's arguments; anything else ends the scan with 0.
    if (CommandGroupOf(word) != CoreGroup || index == 0 || index > uint32_t(CoreInstructionCount)) return 0;
    AdvCoreInstructionRun(ctx, word);
    // A core instruction that leaves the PC at or past the end also stops the scan, before the
    // next fetch.
    if (code.pc >= code.codeSize) return 0;
  }
}

// Reads one select_item: its arguments off the stack and, for a shown item,
// its two sprites; false when the text sprite cannot be made.
bool ReadItem(ScriptContext* ctx, SelectState* state, int32_t* n) {
  char image[FileNameSize + 1] = {};
  // The background image is the file operand stored by select_init, so every choice of a menu
  // shares it.
  AdvGetFileOperand(image, ctx->tables, state->nImage, 1);
  // Arguments are popped last first: text, label, x, y, flags, row.
  const uint32_t textOperand = static_cast<uint32_t>(PopInt(ctx));
  const uint32_t label = static_cast<uint32_t>(PopInt(ctx));
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  const uint32_t flags = static_cast<uint32_t>(PopInt(ctx));
  const int32_t row = PopInt(ctx);
  const int32_t i = *n;
  // The jump target is stored even for a hidden item, but *n does not advance, so the next item
  // reuses and overwrites the same slot.
  state->nJump[i] = label ? AdvLabelOffset(ctx->tables, label) : 0;
  // A hidden item takes no place and creates no sprites.
  if (!(flags & SelectItemShown)) return true;
  const int32_t priority = ctx->layerPriorityValue + SelectPriority;
  int32_t width = 0, height = 0;
  LayerScreenSize(&width, &height);
  state->hBack[i] = AdvSpriteLoadThreadSafe(image, width, height, priority);
  state->nRow[i] = row;
  state->dwItemFlags[i] = flags;
  char text[TextArgHeaderSize + SelectTextSize];
  AdvGetTextOperand(text, ctx->tables, textOperand, sizeof(text));
  const char* body = text + TextArgHeaderSize;
  state->hText[i] = TevSpriteCreateText(TevRenderGetActive(), body, priority, 0xFFFFFFFFu);
  if (!state->hText[i]) {
    AdvLog(LogKeyError, "select CreateText %s[%s]", sys::cp932("失敗"), body);
    return false;
  }
  ColourChoice(state, i);
  // The background shows image row `row`; the hover in CmdEndSelect shows row + 1.
  TevSpriteRectSetPos(state->hBack[i], 0, row);
  TevSpriteSetPos(state->hBack[i], float(x), float(y), 0.0f);
  SpriteInfo back{}, face{};
  TevSpriteGetInfo(state->hBack[i], &back);
  TevSpriteGetInfo(state->hText[i], &face);
  // Centres the text on the background, for example x 100, background width 400 and text width 120
  // give a text x of 100 + 200 - 60 = 240.
  TevSpriteSetPos(state->hText[i], float(x + (back.width >> 1) - (face.width >> 1)),
                  float(y + (back.height >> 1) - (face.height >> 1)), 0.0f);
  TevSpriteViewCtrl(state->hBack[i], 1);
  TevSpriteViewCtrl(state->hText[i], 1);
  std::snprintf(state->szText[i], SelectTextSize, "%s", body);
  AdvLog(LogKeyCommand, "select[%d] %s, %d, %d", i, body, x, y);
  *n = i + 1;
  return true;
}

int32_t CmdSelectInit(ScriptContext* ctx) {
  SelectState& state = ctx->selectState;
  // Popped in reverse of push order: image, normal, hover, third.
  const FileNameArg image = PopFileName(ctx, MarkAccess::No);
  const uint32_t normal = static_cast<uint32_t>(PopInt(ctx));
  const uint32_t hover = static_cast<uint32_t>(PopInt(ctx));
  const uint32_t third = static_cast<uint32_t>(PopInt(ctx));
  state.nImage = image.reference;
  // Opaque forces alpha 0xFF, so 0x123456 becomes 0xFF123456.
  state.dwColor = Opaque(normal);
  state.dwOnColor = Opaque(hover);
  state.dwColor3 = Opaque(third);
  AdvLog(LogKeyCommand, "select_init %s, %X, %X, %X", image.text, normal, hover, third);
  return 1;
}

int32_t CmdSelect(ScriptContext* ctx) {
  SelectState& state = ctx->selectState;
  ScriptCode& code = ctx->code;
  if (ctx->historySkip || ctx->sceneSkip) {
    if (ctx->historySkip) {
      AdvLog(LogKeyError, "cancel history skip select\n pont=%x save=%x", uint32_t(ctx->historySkipTarget),
             uint32_t(ctx->historyJumpId));
      ctx->historySkip = 0;
    } else {
      TevEndUpdate();
      AdvLog(LogKeyCommand, "cancel scene skip select\n");
      ctx->sceneSkip = 0;
    }
    // The menu is built anew, without skip, from a snapshot at this command.
    AdvSavePointAt(code.pc - 12);
    AdvLoadResume();
    return 1;
  }
  // Steps back over this command's own call words, so the save point names the select call itself.
  AdvSavePointAt(code.pc - 12);
  // The popped window flag is select's only argument; the choices that follow are read by
  // RunToNextCall.
  AdvTextWindowShow(&ctx->messageWindow, PopInt(ctx));
  int32_t n = 0;
  // Each pass consumes one call, so a block can hold at most 15 select_item calls before
  // end_select; a 16th select_item reaches the "too many" error.
  for (int32_t place = 0; place < SelectChoiceMax; ++place) {
    const uint32_t command = RunToNextCall(ctx);
    if (command == uint32_t(Command::end_select)) {
      // Without fast-forward, the PC is put back on end_select's call so that the interpreter runs
      // CmdEndSelect next; under fast-forward it stays after end_select.
      if (!FastForward()) code.pc -= 12;
      // Neither choice starts selected by the keyboard; the first Up or Down lands on choice 0.
      state.nKeyIndex = -1;
      state.nCount = n;
      state.bActive = 1;
      state.dwEvent = 0;
      AdvMessagePost(2, 0);
      return 1;
    }
    if (command != uint32_t(Command::select_item))
      return BlockError(ctx, &state, "select命令の形式に誤りがあります。");
    // A text sprite that cannot be made ends select with 0, and nCount is not updated.
    if (!ReadItem(ctx, &state, &n)) return 0;
  }
  return BlockError(ctx, &state, "select命令が多すぎます。");
}

int32_t CmdSelectItem(ScriptContext* ctx) {
  // select_item is only meaningful while CmdSelect reads it inline, so reaching it through normal
  // dispatch is logged as an error.
  LogAtPc(ctx, "意味のないselect命令が呼び出されました。");
  return 0;
}

// Calls a label as a subroutine that returns to the PC.
void CallLabel(ScriptContext* ctx, uint32_t offset) {
  // Failing to push the return entry is only logged; the jump still happens.
  if (!AdvReturnPush(ctx, ListReturn, ctx->code.pc, ReturnPlain))
    TevErrorLogPrintf("[%d]memory allocate error DataEntry", ctx->code.pc);
  AdvCodeJump(ctx, offset);
}

void TakeChoice(ScriptContext* ctx, SelectState* state, int32_t i) {
  // Jumps to the taken choice's label offset. The jump is made after CmdEndSelect's rewind, and it
  // is what leaves the per-frame loop.
  AdvCodeJump(ctx, state->nJump[i]);
  ReleaseChoiceSprites(ctx, state);
  AdvTextRevealAllClear(&ctx->messageWindow);
  // The button dead time starts only when no skip bit is set.
  if (GetSkipMask() == 0) AdvButtonDeadTimeStart(ctx, ChoiceDeadTimeMs);
  // This undoes the disabling that CmdEndSelect applies on every frame of the wait.
  SetSlotsEnabled(ctx, 1);
  // Clears the input so the click that took the choice is not seen again by the code that follows.
  TevInputClear();
  AdvSnapshotCompress(&ctx->saveState);
  AdvMessagePost(2, 1);
  AdvLog(LogKeyOutput, "SELECT[%s]", state->szText[i]);
  AdvHistorySave();
}

int32_t CmdEndSelect(ScriptContext* ctx) {
  SelectState& state = ctx->selectState;
  const uint32_t keys = TevInputGetKeyPush();
  // The blocked system buttons are disabled again on every frame, even when the menu is inactive
  // or empty.
  SetSlotsEnabled(ctx, 0);
  AdvCommandRewind();
  // With the rewind and yield, end_select gives up the frame and runs again on the next one, until
  // TakeChoice jumps elsewhere.
  ctx->code.yield = 1;
  // A hidden menu (AdvSelectSetVisible with 0) still waits, but it ignores input.
  if (!state.bActive) return 1;
  if (state.nCount <= 0 || state.nCount > SelectChoiceMax) {
    LogAtPc(ctx, "意味のないend_select命令が呼び出されました。");
    return 1;
  }
  // A key step only moves the index and the cursor; hover and take are then decided by the cursor
  // on later frames.
  if (keys & (KeyUp | KeyDown)) {
    // Up stops at 0 and Down stops at nCount - 1; from -1, either key selects 0. With 3 choices at
    // index 2, Down stays at 2.
    if (keys & KeyUp)
      state.nKeyIndex = state.nKeyIndex > 0 ? state.nKeyIndex - 1 : 0;
    else
      state.nKeyIndex = state.nKeyIndex + 1 < state.nCount ? state.nKeyIndex + 1 : state.nCount - 1;
    SpriteInfo info{};
    if (TevSpriteGetInfo(state.hBack[state.nKeyIndex], &info))
      TevCursorSetPos(int32_t(info.x) + (info.width >> 1), int32_t(info.y) + (info.height >> 1));
    return 1;
  }
  const uint32_t clickKeys =
      (ctx->buttonSystem.nMode == ButtonModeRelease ? TevInputGetKeyPull() : TevInputGetKeyPush()) & ClickKeys;
  const int32_t mouseX = TevInputGetMouseX(), mouseY = TevInputGetMouseY();
  uint32_t choice = 0;
  for (int32_t i = 0; i < state.nCount; ++i) {
    // Choices that are not takeable keep their half-alpha colours and never hover.
    if (!(state.dwItemFlags[i] & SelectItemTakeable)) continue;
    // select_lock makes every choice use image row 0 (and row 1 when hovered), whatever its own
    // row.
    const int32_t row = state.bLock ? 0 : state.nRow[i];
    if (TevSpriteHit(state.hBack[i], mouseX, mouseY, 0)) {
      TevSpriteSetColor(state.hBack[i], state.dwOnColor);
      TevSpriteSetColor(state.hText[i], state.dwOnColor);
      TevSpriteRectSetPos(state.hBack[i], 0, row + 1);
      if (clickKeys) {
        TakeChoice(ctx, &state, i);
        choice = uint32_t(i + 1) | SelectEventTaken;
        // After a take, the choices after i are not recoloured, since their sprites have just been
        // released.
        break;
      }
      // A hover without a click records the choice + 1, for example 2 for index 1.
      choice = uint32_t(i + 1);
    } else {
      TevSpriteSetColor(state.hBack[i], state.dwColor);
      TevSpriteSetColor(state.hText[i], state.dwColor);
      TevSpriteRectSetPos(state.hBack[i], 0, row);
    }
  }
  // The previous frame's state, such as 2 for a hover over index 1.
  const uint32_t previous = state.dwEvent & 0xFFFF;
  // Labels are called only on a change: from a hover of 2 to a click on 2, 0x202 differs from 2,
  // so the decide label and then the off label are called.
  if (choice != previous) {
    // Each call pushes its return entry in front of the last, so the off
    // label, called last, runs first.
    if ((choice & SelectEventTaken) && state.nDecideLabel)
      CallLabel(ctx, state.nDecideLabel);
    else if (choice != 0 && state.nOnLabel)
      CallLabel(ctx, state.nOnLabel);
    if (previous != 0 && state.nOffLabel) CallLabel(ctx, state.nOffLabel);
  }
  // Keeps this frame's state low and last frame's high; the older half is shifted out.
  state.dwEvent = (state.dwEvent << 16) | choice;
  return 1;
}

int32_t CmdSelectClear(ScriptContext* ctx) {
  ReleaseChoiceSprites(ctx, &ctx->selectState);
  AdvLog(LogKeyCommand, "select_clear");
  return 1;
}

int32_t CmdSelectSetOffset(ScriptContext* ctx) {
  const int32_t choice = PopInt(ctx);
  const int32_t row = PopInt(ctx);
  // An out-of-range choice is ignored; the stored row is WrapMul(row, 3). ReadItem overwrites nRow
  // for every shown item, so only a call made after select lasts.
  if (choice >= 0 && choice < SelectChoiceMax) ctx->selectState.nRow[choice] = WrapMul(row, 3);
  AdvLog(LogKeyCommand, "select_set_offset %d, %d", choice, row);
  return 1;
}

int32_t CmdSelectSetProcess(ScriptContext* ctx) {
  SelectState& state = ctx->selectState;
  const uint32_t on = static_cast<uint32_t>(PopInt(ctx));
  const uint32_t off = static_cast<uint32_t>(PopInt(ctx));
  const uint32_t decide = static_cast<uint32_t>(PopInt(ctx));
  // A label operand of 0 means no call, and the offset is stored as 0.
  state.nOnLabel = on ? AdvLabelOffset(ctx->tables, on) : 0;
  state.nOffLabel = off ? AdvLabelOffset(ctx->tables, off) : 0;
  state.nDecideLabel = decide ? AdvLabelOffset(ctx->tables, decide) : 0;
  AdvLog(LogKeyCommand, "select_set_process %d, %d, %d", on, off, decide);
  return 1;
}

int32_t CmdSelectLock(ScriptContext* ctx) {
  ctx->selectState.bLock = PopInt(ctx);
  AdvLog(LogKeyCommand, "select_lock %d", ctx->selectState.bLock);
  return 1;
}

int32_t CmdGetSelectOnKey(ScriptContext* ctx) {
  // The low byte holds the hovered or taken choice + 1, so no hover gives -1; the taken bit 0x200
  // lies above the byte and is masked off.
  const int32_t key = int32_t(ctx->selectState.dwEvent & 0xFF) - 1;
  AdvSetResult(ctx, key);
  AdvLog(LogKeyCommand, "[%d]get_select_on_key", key);
  return 1;
}

int32_t CmdGetSelectPullKey(ScriptContext* ctx) {
  // Last frame's choice, from the high half, in the same form.
  const int32_t key = int32_t((ctx->selectState.dwEvent >> 16) & 0xFF) - 1;
  AdvSetResult(ctx, key);
  AdvLog(LogKeyCommand, "[%d]get_select_pull_key", key);
  return 1;
}

int32_t CmdGetSelectPushKey(ScriptContext* ctx) {
  const uint32_t event = ctx->selectState.dwEvent;
  // Gives the index only on the frame the choice was taken; any other frame gives -1.
  const int32_t key = (event & SelectEventTaken) ? int32_t(event & 0xFF) - 1 : -1;
  AdvSetResult(ctx, key);
  AdvLog(LogKeyCommand, "[%d]get_select_push_key", key);
  return 1;
}

}  // namespace

void AdvSelectSetVisible(SelectState* state, int32_t visible) {
  // The active flag is set even when no menu is on screen.
  state->bActive = visible;
  const int32_t count = state->nCount < 0 ? 0 : (state->nCount > SelectChoiceMax ? SelectChoiceMax : state->nCount);
  for (int32_t i = 0; i < count; ++i) {
    if (visible) {
      ColourChoice(state, i);
    } else {
      // Colour 0 makes both sprites fully transparent without releasing them.
      TevSpriteSetColor(state->hBack[i], 0);
      TevSpriteSetColor(state->hText[i], 0);
    }
  }
}

void AdvSelectRelease(SelectState* state) {
  ScriptContext* ctx = AdvGetScriptContext();
  // Without a script context, the sprites are released through the active renderer.
  TevRender* render = ctx ? ctx->render : TevRenderGetActive();
  // All 16 slots are checked for a handle regardless of nCount, then the memset clears the handles
  // with the rest of the record.
  for (int32_t i = 0; i < SelectChoiceMax; ++i) {
    if (state->hBack[i]) TevSpriteRelease(render, state->hBack[i]);
    if (state->hText[i]) TevSpriteRelease(render, state->hText[i]);
  }
  std::memset(state, 0, sizeof(*state));
}

void AdvSelectCommandsBind() {
  AdvCommandBind(Command::select_init, CmdSelectInit);
  AdvCommandBind(Command::select, CmdSelect);
  AdvCommandBind(Command::select_item, CmdSelectItem);
  AdvCommandBind(Command::end_select, CmdEndSelect);
  AdvCommandBind(Command::select_clear, CmdSelectClear);
  AdvCommandBind(Command::select_set_offset, CmdSelectSetOffset);
  AdvCommandBind(Command::select_set_process, CmdSelectSetProcess);
  AdvCommandBind(Command::select_lock, CmdSelectLock);
  AdvCommandBind(Command::get_select_on_key, CmdGetSelectOnKey);
  AdvCommandBind(Command::get_select_pull_key, CmdGetSelectPullKey);
  AdvCommandBind(Command::get_select_push_key, CmdGetSelectPushKey);
}

// ---- The save-state block ----

void AdvSelectStateWrite(SaveState* save, const SelectState* state) {
  // Only the script-set settings are saved, in this fixed order, which AdvSelectStateRead must
  // match; the choices on screen and their events are not saved.
  const uint32_t words[] = {state->nImage,   state->dwColor,   state->dwOnColor,   state->dwColor3,
                            state->nOnLabel, state->nOffLabel, state->nDecideLabel};
  static_assert(sizeof(words) == SaveBlockChoices);
  AdvSaveBufferWrite(save, words, sizeof(words));
}

int32_t AdvSelectStateRead(SaveState* save, SelectState* state) {
  uint32_t words[7] = {};
  static_assert(sizeof(words) == SaveBlockChoices);
  // On a short read the state is left untouched and 0 is returned.
  if (!AdvSaveBufferRead(save, words, sizeof(words))) return 0;
  state->nImage = words[0];
  state->dwColor = words[1];
  state->dwOnColor = words[2];
  state->dwColor3 = words[3];
  state->nOnLabel = words[4];
  state->nOffLabel = words[5];
  state->nDecideLabel = words[6];
  return 1;
}

}  // namespace adv
