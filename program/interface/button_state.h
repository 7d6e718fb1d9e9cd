// ButtonSystem: the button block of ScriptContext, with the 16 button groups
// and the 32 system-button slots, and the records inside it.
//
// Game thread, or the work-thread interpreter under RenderLock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TEV.h"

namespace adv {

struct LayerObject;

inline constexpr int32_t ButtonGroupTotal = 16;
inline constexpr int32_t ButtonEntryTotal = 128;
inline constexpr int32_t SystemButtonTotal = 32;
// Groups 0-3 are kept in the save state; the others are not.
inline constexpr int32_t SavedButtonGroups = 4;

// One button of a group. Stored byte for byte in the save state, so its 32
// bytes keep their order. The button's layer object is named by its pool
// index (a button's index is always 144 or more, so 0 means free); the save
// state writes that word as 0 and the restore puts the new index back.
struct ButtonEntry {
  int32_t pObject;   // pool index of the button's LayerObject; 0 = free
  uint32_t nClick;   // code offset of the click label, 0 = none
  uint32_t nOn;      // code offset of the mouse-on label, 0 = none
  uint32_t nOff;     // code offset of the mouse-off label, 0 = none
  uint32_t reserved; // never written by the buttons
  int32_t nLink;     // the linked button (btn_link)
  int32_t nTips;     // tips number (btn_set_tips)
  uint32_t dwFlags;  // ButtonDisabled
};
static_assert(sizeof(ButtonEntry) == 32);
static_assert(offsetof(ButtonEntry, nClick) == 4);
static_assert(offsetof(ButtonEntry, nLink) == 20);
static_assert(offsetof(ButtonEntry, dwFlags) == 28);

inline constexpr uint32_t ButtonDisabled = 1;  // dwFlags bit 0 (btn_enable)

// ButtonStyle: the roles btn_expansion gives, and their slots in nStyle.
enum ButtonStyle : int32_t {
  BTN_STYLE_SKIP = 1,
  BTN_STYLE_VOICE = 2,
  BTN_STYLE_AUTO = 3,
  BTN_STYLE_NAME = 4,
  BTN_STYLE_REC = 8,
  BTN_STYLE_REC2 = 9,
  BTN_STYLE_VOICE2 = 10,
};
enum ButtonStyleSlot : int32_t {
  StyleSlotSkip = 0,
  StyleSlotAuto = 1,
  StyleSlotVoice = 2,
  StyleSlotName = 3,
  StyleSlotRec = 4,  // shared by BTN_STYLE_REC and BTN_STYLE_REC2
  StyleSlotVoice2 = 5,
  StyleSlotCount = 6,
};

// One of the 16 button groups. Not stored byte for byte (the save state
// writes its fields one by one), so it may hold pointers.
struct ButtonGroup {
  int32_t bInit;  // 1 after btn_init
  int32_t reserved;
  int32_t bSlideReleased;  // slider drag state (btn_slide_begin, btn_slide_end)
  int32_t bLock;
  uint32_t dwLockTime;   // ms; 0xFFFFFFFF until btn_unlock
  uint32_t dwLockStart;  // frame clock when the lock began
  int32_t nLastPush;     // the button whose click jump was made last
  int32_t nLastOn;       // the button whose mouse-on jump was made last
  int32_t nLastOff;      // the button the mouse left last
  ButtonSet* hButtonSet;
  ButtonEntry* pHover;  // the entry whose mouse-off is still due, or null
  uint32_t nSound[2];   // file operands of the hover and click sounds, 0 none
  ButtonEntry entries[ButtonEntryTotal];
  LayerObject* pHoverObject;  // the layer object of pHover
  SpriteInfo hoverInfo;       // the hovered button's sprite before its mouse-on jump
  int32_t nStyle[StyleSlotCount];  // button number of each role, -1 none
  int32_t nToggle;
};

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
  int32_t nMode;  // 1: buttons react when the click key is released
  uint32_t dwInvalidStart;
  uint32_t dwInvalidTime;  // input dead time, ms; 0 none
  int32_t bRunSkip;        // buttons and system buttons are not examined
  ButtonGroup groups[ButtonGroupTotal];
  SystemButtonSlot systemButtons[SystemButtonTotal];
};

}  // namespace adv
