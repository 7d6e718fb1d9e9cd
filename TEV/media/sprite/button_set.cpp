// Button sets: button sprites hit-tested together once a frame against the
// mouse (or a given point). Each button shows its image row (normal, + 1
// hovered, + 2 pressed); entering a button plays the hover sound on one of
// five channels (four copies, so that quick moves overlap), a click plays the
// click sound, and the click is reported once that sound has ended.
//
// The set owns its nodes and its sounds, never the sprites: the game enters
// and deletes them, and releases them itself.
//
// Game thread inside RenderLock (the game's per-frame update); the sound
// calls take the sound lock themselves.
#include <cstdint>

#include "TEV.h"
#include "media/sprite/sprite.h"

// One button of a set.
struct ButtonNode {
  SpriteRecord* sprite;
  int32_t enabled;  // 1 at entry
  int32_t reserved;
  int32_t row;      // base image row, 0 at entry
  uint32_t flags;   // TEV_BUTTON_ bits
  ButtonNode* next;
};

// Allocated zero-filled with TevMemoryAlloc.
struct ButtonSet {
  ButtonNode* nodes;       // newest first
  SpriteRecord* decided;   // the button whose click completed (one poll)
  SpriteRecord* hovered;   // the enabled button under the point this poll
  SpriteRecord* pressed;   // the button whose click is in progress
  SpriteRecord* previous[3];  // decided, hovered, pressed of the previous poll
  SpriteRecord* touchPressed; // touch mode: the button the press went down on
  SoundChannelHandle hoverSounds[5];
  SoundChannelHandle clickSound;
  int32_t clickPending;  // play the click sound at the next poll
};

namespace tev {
namespace {

constexpr int32_t HoverChannels = 5;
constexpr int32_t ButtonSoundType = 5;
constexpr uint32_t PrimaryButton = TEV_KEY_MOUSE_PRIMARY;

// The engine-wide button mode: 0 mouse, other values touch style. Game thread.
uint8_t g_buttonMode = 0;

ButtonNode* FindNode(const ButtonSet* set, const SpriteRecord* sprite) {
  for (ButtonNode* node = set->nodes; node; node = node->next)
    if (node->sprite == sprite) return node;
  return nullptr;
}

void ShowRow(const ButtonNode* node, int32_t row) {
  if (!(node->flags & TEV_BUTTON_FIXED_ROW)) TevSpriteRectSetPos(node->sprite, 0, row);
}

// The topmost button at the point among all nodes, enabled or not (the
// smallest base priority; the first in list order on a tie): its sprite when
// it is enabled, else null, so a disabled button hides those below it.
SpriteRecord* ButtonFindHit(const ButtonSet* set, int32_t x, int32_t y) {
  const ButtonNode* top = nullptr;
  for (const ButtonNode* node = set->nodes; node; node = node->next) {
    if (!node->sprite || !TevSpriteHit(node->sprite, x, y, (node->flags & TEV_BUTTON_ALPHA_HIT) ? 1 : 0)) continue;
    if (!top || node->sprite->priority < top->sprite->priority) top = node;
  }
  return top && top->enabled ? top->sprite : nullptr;
}

// The first hover channel free to play (none, unloaded or silent), else the first.
SoundChannelHandle ButtonPickHoverSound(const ButtonSet* set) {
  for (SoundChannelHandle handle : set->hoverSounds)
    if (handle == 0 || TevSoundGetState(handle) == -1 || !TevSoundPlayIs(handle)) return handle;
  return set->hoverSounds[0];
}

void PlayClick(const ButtonSet* set) {
  if (set->clickSound) TevSoundPlay(set->clickSound, 0);
}

void PlayHover(const ButtonSet* set) {
  if (SoundChannelHandle handle = ButtonPickHoverSound(set)) TevSoundPlay(handle, 0);
}

// Step 1 of a poll while a click is in progress: the pending click sound
// starts, and the click completes once it has ended. silentTest: a silent
// pressed button plays no click sound.
void ContinueClick(ButtonSet* set, bool silentTest) {
  if (set->clickPending) {
    set->clickPending = 0;
    const ButtonNode* node = FindNode(set, set->pressed);
    if (!silentTest || !node || !(node->flags & TEV_BUTTON_SILENT)) PlayClick(set);
  } else if (!TevSoundPlayIs(set->clickSound)) {
    set->decided = set->pressed;
    set->pressed = nullptr;
  }
}

void StartPoll(ButtonSet* set) {
  set->previous[0] = set->decided;
  set->previous[1] = set->hovered;
  set->previous[2] = set->pressed;
  set->decided = nullptr;
  set->hovered = nullptr;
  set->pressed = nullptr;
}

SpriteRecord* FinishPoll(const ButtonSet* set, ButtonReaction* reaction) {
  if (reaction) *reaction = {set->decided, set->hovered, set->pressed};
  return set->decided;
}

void Hover(ButtonSet* set, const ButtonNode* node, bool silentTest) {
  if (node->sprite != set->previous[1] && (!silentTest || !(node->flags & TEV_BUTTON_SILENT))) PlayHover(set);
  ShowRow(node, node->row + 1);
}

// The press of a hovered button: pressed look, click in progress, click sound.
void Press(ButtonSet* set, const ButtonNode* node, bool silentTest) {
  ShowRow(node, node->row + 2);
  set->pressed = node->sprite;
  if (!silentTest || !(node->flags & TEV_BUTTON_SILENT)) PlayClick(set);
}

void FreeNodes(ButtonSet* set) {
  for (ButtonNode* node = set->nodes; node;) {
    ButtonNode* next = node->next;
    TevMemoryFree(node);
    node = next;
  }
  set->nodes = nullptr;
}

}  // namespace
}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI ButtonSet* TevButtonCreate(const char* hoverSound, const char* clickSound) {
  const SoundChannelHandle hover = hoverSound ? TevSoundLoad(hoverSound, ButtonSoundType, nullptr) : 0;
  const SoundChannelHandle click = clickSound ? TevSoundLoad(clickSound, ButtonSoundType, nullptr) : 0;
  ButtonSet* set = TevButtonCreateEx(hover, click);
  if (!set) {
    TevSoundRelease(hover);
    TevSoundRelease(click);
  }
  return set;
}

TEVAPI ButtonSet* TevButtonCreateEx(SoundChannelHandle hoverSound, SoundChannelHandle clickSound) {
  auto* set = static_cast<ButtonSet*>(TevMemoryAlloc(sizeof(ButtonSet), 1));
  if (!set) return nullptr;
  set->hoverSounds[0] = hoverSound;
  for (int32_t i = 1; i < HoverChannels; ++i)
    set->hoverSounds[i] = hoverSound ? TevSoundCopy(hoverSound, ButtonSoundType) : 0;
  set->clickSound = clickSound;
  return set;
}

TEVAPI int32_t TevButtonRelease(ButtonSet* set) {
  if (!set) return 0;
  FreeNodes(set);
  for (SoundChannelHandle handle : set->hoverSounds)
    if (handle) TevSoundRelease(handle);
  if (set->clickSound) TevSoundRelease(set->clickSound);
  TevMemoryFree(set);
  return 1;
}

TEVAPI int32_t TevButtonEntryEx(ButtonSet* set, SpriteRecord* sprite, uint32_t flags) {
  if (!set) return 0;
  auto* node = static_cast<ButtonNode*>(TevMemoryAlloc(sizeof(ButtonNode), 1));
  if (!node) return 0;
  node->sprite = sprite;
  node->enabled = 1;
  node->flags = flags;
  node->next = set->nodes;
  set->nodes = node;
  return 1;
}

TEVAPI int32_t TevButtonEntry(ButtonSet* set, SpriteRecord* sprite) {
  return TevButtonEntryEx(set, sprite, TEV_BUTTON_PUSH);
}

TEVAPI int32_t TevButtonDelete(ButtonSet* set, SpriteRecord* sprite) {
  if (!set) return 0;
  for (ButtonNode** link = &set->nodes; *link; link = &(*link)->next) {
    if ((*link)->sprite != sprite) continue;
    ButtonNode* node = *link;
    *link = node->next;
    TevMemoryFree(node);
    return 1;
  }
  return 0;
}

TEVAPI int32_t TevButtonCtrl(ButtonSet* set, SpriteRecord* sprite, int32_t enabled) {
  if (!set || !sprite) return 0;
  ButtonNode* node = FindNode(set, sprite);
  if (!node) return 0;
  node->enabled = enabled;
  return 1;
}

TEVAPI int32_t TevButtonGetPos(ButtonSet* set, SpriteRecord* sprite) {
  if (!set) return -1;
  const ButtonNode* node = FindNode(set, sprite);
  return node ? node->row : -1;
}

TEVAPI int32_t TevButtonSetPos(ButtonSet* set, SpriteRecord* sprite, int32_t row) {
  if (!set) return 0;
  ButtonNode* node = FindNode(set, sprite);
  if (!node) return 0;
  node->row = row;
  TevSpriteRectSetPos(sprite, 0, row);
  return 1;
}

TEVAPI SpriteRecord* TevButtonGetHitSprite(ButtonSet* set, int32_t x, int32_t y) {
  if (!set || x < 0 || y < 0) return nullptr;
  return ButtonFindHit(set, x, y);
}

TEVAPI int32_t TevButtonHitTest(ButtonSet* set, int32_t x, int32_t y) {
  return TevButtonGetHitSprite(set, x, y) ? 1 : 0;
}

TEVAPI int32_t TevButtonSetReaction(ButtonSet* set, SpriteRecord* sprite) {
  if (set && !set->pressed) {
    set->pressed = sprite;
    set->clickPending = 1;
  }
  return 0;
}

TEVAPI int32_t TevButtonIsProcessing(ButtonSet* set) { return set && set->pressed ? 1 : 0; }

TEVAPI int32_t TevButtonReset(ButtonSet* set, SpriteRecord* sprite) {
  if (!set) return 0;
  set->clickPending = 0;
  set->touchPressed = nullptr;
  set->decided = nullptr;
  set->hovered = nullptr;
  set->pressed = nullptr;
  set->previous[0] = set->previous[1] = set->previous[2] = nullptr;
  if (!sprite) return 0;
  ButtonNode* node = FindNode(set, sprite);
  if (!node) return 0;
  node->enabled = 0;
  return 1;
}

TEVAPI void TevButtonMode(int32_t mode) { g_buttonMode = static_cast<uint8_t>(mode); }

TEVAPI SpriteRecord* TevButtonGetReaction(ButtonSet* set, ButtonReaction* reaction) {
  if (!set) {
    if (reaction) *reaction = {};
    return nullptr;
  }
  if (set->pressed) {
    ContinueClick(set, true);
    return FinishPoll(set, reaction);
  }
  StartPoll(set);
  const int32_t x = TevInputGetMouseX();
  const int32_t y = TevInputGetMouseY();
  if (x >= 0 && y >= 0) set->hovered = ButtonFindHit(set, x, y);

  const bool pushed = TevInputGetKeyPush() & PrimaryButton;
  const bool held = TevInputGetKeyOn() & PrimaryButton;
  const bool repeat = TevInputGetKeyOnEx() & PrimaryButton;
  const bool touch = g_buttonMode != 0;
  for (ButtonNode* node = set->nodes; node; node = node->next) {
    if (!node->enabled) continue;
    if (node->sprite && node->sprite == set->hovered) {
      if (!touch) {
        if (((node->flags & TEV_BUTTON_PUSH) && pushed) || ((node->flags & TEV_BUTTON_REPEAT) && (repeat || pushed))) {
          Press(set, node, true);
          break;
        }
        Hover(set, node, true);
        continue;
      }
      node->flags |= TEV_BUTTON_REPEAT;
      if (held) {
        ShowRow(node, node->row + 2);
        set->touchPressed = node->sprite;
      } else if (set->touchPressed) {
        set->touchPressed = nullptr;
        Press(set, node, true);
        break;
      } else {
        Hover(set, node, true);
      }
      continue;
    }
    if (touch && set->touchPressed != set->hovered) {
      set->touchPressed = nullptr;  // the row stays this poll
    } else {
      ShowRow(node, node->row);
    }
  }
  return FinishPoll(set, reaction);
}

TEVAPI SpriteRecord* TevButtonGetReactionEx(ButtonSet* set, int32_t x, int32_t y, int32_t press,
                                            ButtonReaction* reaction) {
  if (!set) {
    if (reaction) *reaction = {};
    return nullptr;
  }
  if (set->pressed) {
    ContinueClick(set, false);
    return FinishPoll(set, reaction);
  }
  StartPoll(set);
  set->hovered = ButtonFindHit(set, x, y);
  for (ButtonNode* node = set->nodes; node; node = node->next) {
    if (!node->enabled) continue;
    if (node->sprite && node->sprite == set->hovered) {
      if (press)
        Press(set, node, false);
      else
        Hover(set, node, false);
    } else {
      ShowRow(node, node->row);
    }
  }
  return FinishPoll(set, reaction);
}

}  // extern "C"
