// SelectState: the choice menu's block of ScriptContext: the choices of the
// menu on screen (up to 16), their sprites, labels, rows and flags, the
// colours and labels set by the script, and the hover and take events of the
// last two frames.
//
// Game thread (and the work-thread interpreter under RenderLock).
#pragma once

#include <cstdint>

struct SpriteRecord;

namespace adv {

inline constexpr int32_t SelectChoiceMax = 16;
inline constexpr int32_t SelectTextSize = 260;

// dwItemFlags bits.
enum SelectItemFlag : uint32_t {
  SelectItemShown = 0x1,     // the item takes a place on the menu
  SelectItemTakeable = 0x2,  // the item reacts to the mouse; otherwise half transparent
};

// The taken bit of a dwEvent state (the low bits hold the choice + 1).
inline constexpr uint32_t SelectEventTaken = 0x200;

struct SelectState {
  int32_t bActive;    // 1 while a read menu waits
  int32_t bLock;      // every choice uses image row 0
  int32_t nCount;     // choices shown
  int32_t nKeyIndex;  // keyboard selection, -1 none
  uint32_t nImage;    // file operand of the background image
  uint32_t dwColor, dwOnColor, dwColor3;  // normal, hover, kept only
  uint32_t dwEvent;   // low 16 bits this frame's state, high 16 the previous frame's
  uint32_t nDecideLabel, nOnLabel, nOffLabel;  // code offsets, 0 none
  SpriteRecord* hBack[SelectChoiceMax];
  SpriteRecord* hText[SelectChoiceMax];
  uint32_t nJump[SelectChoiceMax];
  int32_t nRow[SelectChoiceMax];
  uint32_t dwItemFlags[SelectChoiceMax];
  char szText[SelectChoiceMax][SelectTextSize];
};

}  // namespace adv
