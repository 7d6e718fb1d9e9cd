// Button groups (see button_group.h): the per-frame update with its click,
// mouse-on and mouse-off jumps, dead times and locks; the calls the message
// window and the commands share; release; child links; the save block.
//
// Game thread, or the work-thread interpreter, under RenderLock. Only the
// image loads of a restore leave the lock, when they run on the work thread.
#include "interface/button_group.h"

#include <cstring>

#include "presentation/anime.h"
#include "presentation/layer_command_support.h"
#include "presentation/layer_object.h"
#include "script/instruction_set.h"
#include "script/save_buffer.h"
#include "script/script_context.h"
#include "script/script_files.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"
#include "text/message_window.h"
#include "text/sound_state.h"

namespace adv {
namespace {

// Dead times after a jump, ms (none while anything skips).
constexpr uint32_t ClickDeadTimeMs = 100;
constexpr uint32_t HoverDeadTimeMs = 50;
// Hover and click sounds are effects of engine type 5.
constexpr int32_t ButtonSoundType = 5;
// The operand bit of a string-register name.
constexpr uint32_t StringRefOperand = 0x10000000u;
// The graphic-record properties a restored button takes again.
constexpr uint32_t RestoreGraphicMask = 0x6000;

// The child-link table: not part of ScriptContext and never saved.
ButtonChildLink g_childLinks[ButtonChildLinkCount];

bool ValidButton(int32_t group, int32_t button) {
  return group >= 0 && group < ButtonGroupTotal && button >= 0 && button < ButtonEntryTotal;
}

uint32_t Now() { return TevtimeGetTime(); }

void DeadTimeUnlessSkipping(ScriptContext* ctx, uint32_t ms) {
  if (GetSkipMask() == 0) AdvButtonDeadTimeStart(ctx, ms);
}

void ClearHover(ButtonGroup& group) {
  group.pHover = nullptr;
  group.pHoverObject = nullptr;
}

// The entry's mouse-off jump after recording it as the last one left.
void LeaveHovered(ScriptContext* ctx, ButtonGroup& group) {
  AdvButtonFindHovered(&group);
  AdvButtonOffJump(ctx, group.pHover);
  ClearHover(group);
}

// A completed click on sprite c: the click jump of the highest used, enabled
// entry holding it, then the mouse-off of the hovered one.
void Click(ScriptContext* ctx, int32_t groupNumber, ButtonGroup& group, SpriteRecord* clicked) {
  bool counts = true;
  for (int32_t b = ButtonEntryTotal - 1; b >= 0; --b) {
    ButtonEntry& entry = group.entries[b];
    if (!entry.pObject || AdvButtonEntrySprite(entry) != clicked) continue;
    if (entry.nClick == 0) {
      counts = false;  // a button without a click label is not clicked
      continue;
    }
    if (entry.dwFlags & ButtonDisabled) continue;
    AdvLog(LogKeyCommand, "click btn[%d][%d] [%d] ret / %d", groupNumber, b, entry.nClick, ctx->code.pc);
    AdvReturnPush(ctx, ListReturn, ctx->code.pc, ReturnButton);
    AdvCodeJump(ctx, entry.nClick);
    group.nLastPush = b;
    DeadTimeUnlessSkipping(ctx, ClickDeadTimeMs);
    break;
  }
  if (group.pHover && counts) LeaveHovered(ctx, group);
}

// No click: the mouse-on and mouse-off jumps for the sprite under the mouse.
void Hover(ScriptContext* ctx, int32_t groupNumber, ButtonGroup& group, SpriteRecord* under) {
  if (under && group.pHover) {
    if (under != AdvButtonEntrySprite(*group.pHover)) LeaveHovered(ctx, group);  // no dead time
    return;
  }
  if (under) {
    for (int32_t b = ButtonEntryTotal - 1; b >= 0; --b) {
      ButtonEntry& entry = group.entries[b];
      if (!entry.pObject || AdvButtonEntrySprite(entry) != under) continue;
      if (entry.nOn == 0) return;
      if (entry.dwFlags & ButtonDisabled) continue;
      AdvLog(LogKeyCommand, "on btn[%d][%d] [%d] ret / %d / stack(%d)", groupNumber, b, entry.nOn, ctx->code.pc,
             ctx->valueStackIndex);
      AdvReturnPush(ctx, ListReturn, ctx->code.pc, ReturnPlain);
      AdvCodeJump(ctx, entry.nOn);
      group.nLastOn = b;
      group.pHover = &entry;
      group.pHoverObject = AdvButtonEntryObject(entry);
      TevSpriteGetInfo(under, &group.hoverInfo);
      DeadTimeUnlessSkipping(ctx, HoverDeadTimeMs);
      return;
    }
    return;
  }
  if (group.pHover && group.pHoverObject && group.pHoverObject->hSprite) {
    LeaveHovered(ctx, group);
    DeadTimeUnlessSkipping(ctx, HoverDeadTimeMs);
  }
}

// Releases a group's used entries (sprites at once).
void ReleaseEntries(ButtonGroup& group) {
  for (ButtonEntry& entry : group.entries) {
    if (LayerObject* object = AdvButtonEntryObject(entry)) AdvLayerObjectReleaseNow(object);
    entry.pObject = 0;
  }
}

ButtonEntry* UsedEntry(ButtonSystem* system, int32_t group, int32_t button) {
  if (!system || !ValidButton(group, button)) return nullptr;
  ButtonEntry& entry = system->groups[group].entries[button];
  return AdvButtonEntrySprite(entry) ? &entry : nullptr;
}

}  // namespace

// ---- Entries and their objects ----

LayerObject* AdvButtonEntryObject(const ButtonEntry& entry) {
  if (entry.pObject < ButtonObjectBase) return nullptr;
  LayerObject* object = AdvLayerObjectAt(entry.pObject);
  return AdvLayerObjectIsLive(object) ? object : nullptr;
}

SpriteRecord* AdvButtonEntrySprite(const ButtonEntry& entry) {
  const LayerObject* object = AdvButtonEntryObject(entry);
  return object ? object->hSprite : nullptr;
}

int32_t AdvButtonPoolIndex(int32_t group, int32_t button) {
  return ButtonObjectBase + ButtonEntryTotal * group + button;
}

int32_t AdvButtonEntryNumber(const ButtonGroup& group, const ButtonEntry* entry) {
  if (entry < group.entries || entry >= group.entries + ButtonEntryTotal) return -1;
  return static_cast<int32_t>(entry - group.entries);
}

LayerObject* AdvButtonObjectLoad(int32_t group, int32_t button, const char* file, int32_t priority) {
  LayerObject* object = AdvLayerObjectCreate(ObjectKindButton, ButtonEntryTotal * group + button);
  if (!object) return nullptr;
  int32_t width = 0;
  int32_t height = 0;
  LayerScreenSize(&width, &height);
  object->hSprite = AdvSpriteLoadThreadSafe(file, width, height, priority);
  if (!object->hSprite) {
    AdvLayerObjectReleaseNow(object);
    return nullptr;
  }
  return object;
}

void AdvButtonObjectShowNow(LayerObject* object) {
  AdvLayerObjectApply(object);
  TevSpriteViewCtrl(object->hSprite, 1);
  if (object->animeIndex && AdvAnimeState(object->animeIndex) == AnimeStateWaitingForStart)
    AdvAnimeStart(object->animeIndex);
}

// ---- The per-frame update ----

int32_t AdvButtonUpdate(ButtonSystem* system) {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx || system->dwInvalidTime != 0) return 0;
  int32_t result = 0;
  for (int32_t g = 0; g < ButtonGroupTotal; ++g) {
    ButtonGroup& group = system->groups[g];
    if (!group.bInit) continue;
    if (group.bLock) {
      // A lock of time 0 stays; a timed one ends here but still holds this frame.
      if (group.dwLockTime != 0 && Now() - group.dwLockStart >= group.dwLockTime) group.bLock = 0;
      continue;
    }
    ButtonReaction reaction{};
    SpriteRecord* clicked = TevButtonGetReaction(group.hButtonSet, &reaction);
    if (reaction.pressed) {
      result = 1;
      TevInputClear();
      continue;
    }
    if (clicked) {
      Click(ctx, g, group, clicked);
      result = 1;
      continue;
    }
    Hover(ctx, g, group, reaction.hovered);
  }
  if (result) AdvTextRevealAllClear(&ctx->messageWindow);
  return result;
}

void AdvButtonOffJump(ScriptContext* ctx, ButtonEntry* entry) {
  if (!ctx || !entry || entry->nOff == 0) return;
  AdvLog(LogKeyCommand, "off btn[%d] ret / %d / stack(%d)", entry->nOff, ctx->code.pc, ctx->valueStackIndex);
  // Without memory for the return entry the jump is made all the same (the
  // push has logged the failure).
  AdvReturnPush(ctx, ListReturn, ctx->code.pc, ReturnPlain);
  AdvCodeJump(ctx, entry->nOff);
}

int32_t AdvButtonFindHovered(ButtonGroup* group) {
  const int32_t number = AdvButtonEntryNumber(*group, group->pHover);
  if (number >= 0) group->nLastOff = number;
  return number;
}

// ---- Calls for the message window and the button commands ----

int32_t AdvButtonSetState(ButtonSystem* system, int32_t group, int32_t button, int32_t ctrl, int32_t pos) {
  if (ButtonEntry* entry = UsedEntry(system, group, button)) {
    ButtonSet* set = system->groups[group].hButtonSet;
    SpriteRecord* sprite = AdvButtonEntrySprite(*entry);
    TevButtonCtrl(set, sprite, ctrl);
    TevButtonSetPos(set, sprite, pos);
  }
  return 1;
}

int32_t AdvButtonReset(ButtonSystem* system, int32_t group, int32_t button) {
  if (ButtonEntry* entry = UsedEntry(system, group, button)) {
    ButtonSet* set = system->groups[group].hButtonSet;
    SpriteRecord* sprite = AdvButtonEntrySprite(*entry);
    TevButtonReset(set, sprite);
    TevButtonSetPos(set, sprite, 3);
  }
  return 1;
}

int32_t AdvButtonShow(int32_t group, int32_t button, int32_t visible) {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx || group < 0 || group >= ButtonGroupTotal || button < -1 || button >= ButtonEntryTotal) return 0;
  ButtonGroup& buttons = ctx->buttonSystem.groups[group];
  if (button == -1) {
    for (const ButtonEntry& entry : buttons.entries)
      if (SpriteRecord* sprite = AdvButtonEntrySprite(entry)) TevSpriteViewCtrl(sprite, visible);
  } else if (SpriteRecord* sprite = AdvButtonEntrySprite(buttons.entries[button])) {
    TevSpriteViewCtrl(sprite, visible);
  }
  return 1;
}

void AdvButtonTogglePos(ButtonSystem* system, int32_t group, int32_t button, int32_t toggle) {
  if (ButtonEntry* entry = UsedEntry(system, group, button))
    TevButtonSetPos(system->groups[group].hButtonSet, AdvButtonEntrySprite(*entry),
                    static_cast<int32_t>(3u * static_cast<uint32_t>(toggle)));
}

// ---- Release ----

void AdvButtonReleaseAll(ButtonSystem* system) {
  system->bRunSkip = 0;
  for (ButtonGroup& group : system->groups) {
    // Buttons may be set in a group that was never initialised: their
    // sprites go too, so that nothing stays on screen without an owner.
    ReleaseEntries(group);
    if (!group.bInit) continue;
    TevButtonRelease(group.hButtonSet);
    group = ButtonGroup{};
    for (int32_t& style : group.nStyle) style = -1;
    group.nToggle = 0;
  }
}

// ---- Child links ----

ButtonChildLink* AdvButtonChildLinkAt(int32_t slot) {
  return slot >= 0 && slot < ButtonChildLinkCount ? &g_childLinks[slot] : nullptr;
}

void AdvButtonChildLinkClear() {
  for (ButtonChildLink& link : g_childLinks) link = ButtonChildLink{};
}

void AdvButtonChildCompose() {
  for (ButtonChildLink& link : g_childLinks) {
    if (!link.pChild || link.nParentImage == 0) continue;
    const LayerObject* parent = AdvLayerObjectAt(AdvImageNoToIndex(link.nParentImage));
    if (!parent) continue;
    // The child keeps its own base colour.
    const uint32_t colour = link.pChild->persistent.baseColour;
    AdvLayerChildCompose(link.pChild, parent);
    link.pChild->persistent.baseColour = colour;
  }
}

// ---- Save state ----

void AdvButtonStateWrite(SaveState* writer, ButtonSystem* system) {
  for (int32_t g = 0; g < SavedButtonGroups; ++g) {
    ButtonGroup& group = system->groups[g];
    const uint32_t init = static_cast<uint32_t>(group.bInit);
    AdvSaveBufferWrite(writer, &init, sizeof(init));
    if (!init) continue;
    AdvSaveBufferWrite(writer, group.nSound, sizeof(group.nSound));
    AdvSaveBufferWrite(writer, group.nStyle, sizeof(group.nStyle));
    for (ButtonEntry& entry : group.entries) {
      const LayerObject* object = AdvButtonEntryObject(entry);
      const uint32_t operand = object ? object->nameReference : 0;
      AdvSaveBufferWrite(writer, &operand, sizeof(operand));
      if (!operand) continue;
      ButtonEntry stored = entry;
      stored.pObject = 0;  // an index means nothing in a file
      AdvSaveBufferWrite(writer, &stored, sizeof(stored));
      // The hovered button is saved with its look from before the hover.
      SpriteInfo info{};
      if (&entry == group.pHover)
        info = group.hoverInfo;
      else
        TevSpriteGetInfo(object->hSprite, &info);
      AdvSaveBufferWrite(writer, &info, sizeof(info));
      AdvSaveBufferWrite(writer, &object->persistent, sizeof(object->persistent));
      if (operand & StringRefOperand) AdvSaveBufferWrite(writer, object->nameText, sizeof(object->nameText));
    }
  }
}

namespace {

// Reads n bytes; false (logged) when the block ends first.
bool ReadOrStop(SaveState* reader, void* out, uint32_t n) {
  if (AdvSaveBufferRead(reader, out, n)) return true;
  AdvLog(LogKeyError, "button state : the saved block is cut short");
  return false;
}

// Restores one saved button into entry b of group g. False when the block
// ends inside it; a button whose image cannot be loaded stays free.
bool ReadButton(SaveState* reader, ScriptContext* ctx, int32_t g, int32_t b, uint32_t operand) {
  ButtonGroup& group = ctx->buttonSystem.groups[g];
  ButtonEntry stored{};
  SpriteInfo info{};
  LayerPersistent persistent{};
  char savedName[sizeof(LayerObject::nameText) + 1] = {};
  if (!ReadOrStop(reader, &stored, sizeof(stored)) || !ReadOrStop(reader, &info, sizeof(info)) ||
      !ReadOrStop(reader, &persistent, sizeof(persistent)))
    return false;
  const bool stringRef = (operand & StringRefOperand) != 0;
  if (stringRef && !ReadOrStop(reader, savedName, sizeof(LayerObject::nameText))) return false;

  char name[FileNameSize + 1] = {};
  if (stringRef)
    std::memcpy(name, savedName, sizeof(LayerObject::nameText));  // terminated by the array's last byte
  else
    AdvGetFileOperand(name, ctx->tables, operand, 1);
  GraphicRecord record{};
  const bool found = AdvGraphicFind(name, &record) != 0;
  const GraphicFileName file = AdvGraphicImageFile(name, found ? &record : nullptr);

  group.entries[b] = stored;
  group.entries[b].pObject = 0;
  LayerObject* object = AdvLayerObjectCreate(ObjectKindButton, ButtonEntryTotal * g + b);
  if (!object) return true;
  object->persistent = persistent;
  if (stringRef) std::memcpy(object->nameText, savedName, sizeof(object->nameText));
  int32_t width = 0;
  int32_t height = 0;
  LayerScreenSize(&width, &height);
  object->hSprite = AdvSpriteLoadThreadSafe(file.text, width, height, info.priority);
  if (!object->hSprite) {
    AdvLog(LogKeyError, "button state : btn[%d][%d] image %s cannot be loaded", g, b, file.text);
    AdvLayerObjectReleaseNow(object);
    return true;
  }
  TevButtonEntry(group.hButtonSet, object->hSprite);
  TevSpriteSetInfo(object->hSprite, &info);
  AdvGraphicApply(object, &record, RestoreGraphicMask);
  object->nameReference = operand;
  group.entries[b].pObject = object->poolIndex;
  return true;
}

}  // namespace

int32_t AdvButtonStateRead(SaveState* reader, ScriptContext* ctx, ButtonSystem* system) {
  int32_t result = 1;
  for (int32_t g = 0; g < SavedButtonGroups && result; ++g) {
    ButtonGroup& group = system->groups[g];
    uint32_t init = 0;
    if (!ReadOrStop(reader, &init, sizeof(init))) {
      result = 0;
      break;
    }
    if (!init) continue;
    uint32_t sounds[2] = {};
    int32_t styles[StyleSlotCount] = {};
    if (!ReadOrStop(reader, sounds, sizeof(sounds)) || !ReadOrStop(reader, styles, sizeof(styles))) {
      result = 0;
      break;
    }
    SoundChannelHandle handles[2] = {};
    for (int32_t i = 0; i < 2; ++i) {
      if (!sounds[i]) continue;
      char name[FileNameSize + 1] = {};
      AdvGetFileOperand(name, ctx->tables, sounds[i], 1);
      handles[i] = name[0] ? AdvSoundLoad(name, ButtonSoundType, nullptr) : 0;
      if (!handles[i]) {
        if (i == 1 && handles[0]) TevSoundRelease(handles[0]);
        return 0;
      }
    }
    group.bInit = static_cast<int32_t>(init);
    std::memcpy(group.nSound, sounds, sizeof(sounds));
    std::memcpy(group.nStyle, styles, sizeof(styles));
    group.hButtonSet = TevButtonCreateEx(handles[0], handles[1]);
    for (int32_t b = 0; b < ButtonEntryTotal; ++b) {
      uint32_t operand = 0;
      if (!ReadOrStop(reader, &operand, sizeof(operand)) || (operand && !ReadButton(reader, ctx, g, b, operand))) {
        result = 0;
        break;
      }
    }
  }
  system->dwInvalidStart = 0;
  system->dwInvalidTime = 0;
  return result;
}

int32_t AdvButtonStateCheck(SaveState* reader) {
  for (int32_t g = 0; g < SavedButtonGroups; ++g) {
    uint32_t init = 0;
    if (!AdvSaveBufferRead(reader, &init, sizeof(init))) return 0;
    if (!init) continue;
    if (!AdvSaveBufferSkip(reader, sizeof(ButtonGroup::nSound) + sizeof(ButtonGroup::nStyle))) return 0;
    for (int32_t b = 0; b < ButtonEntryTotal; ++b) {
      uint32_t operand = 0;
      if (!AdvSaveBufferRead(reader, &operand, sizeof(operand))) return 0;
      if (!operand) continue;
      const uint32_t name = (operand & StringRefOperand) ? sizeof(LayerObject::nameText) : 0;
      if (!AdvSaveBufferSkip(reader, sizeof(ButtonEntry) + sizeof(SpriteInfo) + sizeof(LayerPersistent) + name))
        return 0;
    }
  }
  return 1;
}

namespace {

// The role slot of a ButtonStyle, -1 for none.
int32_t StyleSlot(int32_t style) {
  switch (style) {
    case BTN_STYLE_SKIP: return StyleSlotSkip;
    case BTN_STYLE_AUTO: return StyleSlotAuto;
    case BTN_STYLE_VOICE: return StyleSlotVoice;
    case BTN_STYLE_NAME: return StyleSlotName;
    case BTN_STYLE_REC:
    case BTN_STYLE_REC2: return StyleSlotRec;
    case BTN_STYLE_VOICE2: return StyleSlotVoice2;
    default: return -1;
  }
}

}  // namespace

int32_t AdvButtonStyleButton(const ButtonSystem* system, int32_t group, int32_t style) {
  if (!system || group < 0 || group >= ButtonGroupTotal) return -1;
  const int32_t slot = StyleSlot(style);
  if (slot < 0) return -1;
  // A role number may come from a script or a save: outside 0-127 it names no button.
  const int32_t button = system->groups[group].nStyle[slot];
  return button >= 0 && button < ButtonEntryTotal ? button : -1;
}

int32_t AdvButtonHitEnabled(const ButtonSystem* system, int32_t x, int32_t y) {
  if (!system) return 0;
  for (const ButtonGroup& buttons : system->groups) {
    if (!buttons.bInit || !buttons.hButtonSet) continue;
    SpriteRecord* hit = TevButtonGetHitSprite(buttons.hButtonSet, x, y);
    if (!hit) continue;
    for (const ButtonEntry& entry : buttons.entries) {
      if (entry.pObject && !(entry.dwFlags & ButtonDisabled) && AdvButtonEntrySprite(entry) == hit) return 1;
    }
  }
  return 0;
}

int32_t AdvButtonStyleSetPos(ButtonSystem* system, int32_t group, int32_t style, int32_t row) {
  const int32_t button = AdvButtonStyleButton(system, group, style);
  if (button < 0) return StyleNone;
  ButtonGroup& buttons = system->groups[group];
  SpriteRecord* sprite = AdvButtonEntrySprite(buttons.entries[button]);
  if (!sprite) return StyleEntryFree;
  TevButtonSetPos(buttons.hButtonSet, sprite, row);
  return StyleShown;
}

}  // namespace adv
