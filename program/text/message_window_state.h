// MessageWindow: the message window's block of ScriptContext: its geometry,
// the current message with its reveal and wait state, the visual-novel page,
// the window's layer objects and status icons, the reveal mask and the
// message's texts.
//
// Two slices are stored byte for byte in the save state (the geometry from
// nFontSize to nButtonGroup, 36 bytes, and the page from rcPage to the end of
// szPage, 4,132 bytes); the rest is written field by field or not at all.
//
// Game thread (and the work-thread interpreter under RenderLock).
#pragma once

#include <cstddef>
#include <cstdint>

#include "TEV.h"
#include "text/message_layout.h"

namespace adv {

struct LayerObject;

// A status icon: its layer object and its strip animation.
struct MessageWindowIcon {
  LayerObject* object;
  TaskRecord* animation;
};

// Status icons.
enum MessageIcon : int32_t { IconClickWait = 0, IconSkip = 1, IconAuto = 2, IconCount = 3 };

// dwFlags of the current message.
enum MessageFlag : uint32_t {
  MessageRevealing = 0x00001,
  MessageClickWait = 0x00002,
  MessageTimedWait = 0x00004,
  MessageEndWhenRevealed = 0x00008,
  MessageNormal = 0x10000,
  MessageNoClickWait = 0x20000,
  MessageRevealAtOnce = 0x40000,
  MessageReleaseWhenRevealed = 0x80000,
};

// dwState bits.
enum MessageStateBit : uint32_t { MessageHasName = 0x1, MessageHasVoice = 0x2 };

// A text or file operand that names nothing.
inline constexpr uint32_t NoOperand = 0x0FFFFFFF;

struct MessageWindow {
  int32_t bWindowInit;  // 1 after the window set-up
  int32_t nTextMode;    // 0 window, 1 visual-novel page, 2 name sprite not shown with the window
  int32_t nIconMode;    // 1: status icons follow the end of the text
  // Geometry (saved slice, 36 bytes).
  int32_t nFontSize;
  int32_t nRubySize;
  int32_t nTextX, nTextY, nTextWidth, nTextHeight;  // the width a multiple of 4
  int32_t nNameX, nNameY;
  int32_t nButtonGroup;  // low 16 bits; 0xFFFF none
  // Visual-novel page (saved slice, 4,132 bytes).
  int32_t rcPage[4];  // x, y, width, height
  int32_t bPageName;
  int32_t nPageX, nPageY;
  int32_t nPageIconX, nPageIconY;
  char szPage[MessageTextSize];
  // The current message.
  int32_t bVisible;
  int32_t bRead;
  int32_t bRevealAll;
  int32_t nDisplayTime;
  int32_t bExternal;
  uint32_t dwFlags;  // MessageFlag bits; 0 = no message
  uint32_t dwState;  // MessageStateBit bits
  uint32_t dwRevealStart;
  uint32_t dwRevealTime;
  uint32_t dwRevealOffset;
  uint32_t dwWaitTime;
  uint32_t dwWaitStart;
  int32_t nRevealLength;
  uint32_t nVoice, nName, nText;  // operands; NoOperand = none
  uint32_t nHistoryText;
  int32_t nPenX, nPenY;
  TaskRecord* hTimeCheckTask;
  LayerObject* pNameObject;
  LayerObject* pTextObject;
  LayerObject* pPageObject;
  LayerObject* pBaseObject;
  MessageWindowIcon icons[IconCount];
  GlyphRevealMask mask;
  int32_t nIconIndex;
  uint32_t dwTextColor, dwEffectColor;
  uint32_t dwBaseTextColor, dwBaseEffectColor;
  char szName[260];
  char szText[MessageTextSize];
  char szVoice[32];
};

// The two slices the save state stores byte for byte.
inline constexpr size_t MessageGeometryBytes = 36;
inline constexpr size_t MessagePageBytes = 4132;
static_assert(offsetof(MessageWindow, nButtonGroup) + sizeof(int32_t) - offsetof(MessageWindow, nFontSize) ==
              MessageGeometryBytes);
static_assert(offsetof(MessageWindow, szPage) + MessageTextSize - offsetof(MessageWindow, rcPage) ==
              MessagePageBytes);

}  // namespace adv
