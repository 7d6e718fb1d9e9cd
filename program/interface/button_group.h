// Button groups: the 16 ButtonGroups of the ButtonSystem and the button
// child-link table. Game thread.
#pragma once

#include <cstdint>

#include "interface/button_state.h"

namespace adv {

// The roles a button may hold in its group (btn_expansion).
enum ButtonStyle : int32_t {
  BTN_STYLE_SKIP = 1,
  BTN_STYLE_VOICE = 2,
  BTN_STYLE_AUTO = 3,
  BTN_STYLE_NAME = 4,
  BTN_STYLE_REC = 8,
  BTN_STYLE_REC2 = 9,
  BTN_STYLE_VOICE2 = 10,
};

// The result of AdvButtonStyleSetPos.
enum ButtonStyleResult : int32_t { StyleNone = 0, StyleShown = 1, StyleEntryFree = -1 };

// The per-frame button check: 1 when a click was completed or is still being
// processed this frame (a jump may have been set up; the script then runs in
// the button context), else 0.
int32_t AdvButtonUpdate(ButtonSystem* system);
// Releases every button group (script reset and release).
void AdvButtonReleaseAll(ButtonSystem* system);
// Clears the whole button child-link table (script reset).
void AdvButtonChildLinkClear();
// The queued toggle of a button at the run: its engine button set places the
// button's sprite at 3 times toggle.
void AdvButtonTogglePos(ButtonSystem* system, int32_t group, int32_t button, int32_t toggle);
// The button of group that holds role style shows state row row
// (TevButtonSetPos): StyleShown; StyleNone when no button holds the role;
// StyleEntryFree when the role names a free entry.
int32_t AdvButtonStyleSetPos(ButtonSystem* system, int32_t group, int32_t style, int32_t row);
// Composes every linked child button with its parent, in slot order (the
// start task, after the sprite layers and before the layer objects apply).
void AdvButtonChildCompose();

// What the message window asks of its button group:
// the button's engine reaction (ctrl 0 ignored, 1 reacts) and its state row;
int32_t AdvButtonSetState(ButtonSystem* system, int32_t group, int32_t button, int32_t ctrl, int32_t pos);
// the button's reaction cleared, state row 3;
int32_t AdvButtonReset(ButtonSystem* system, int32_t group, int32_t button);
// shows or hides one button, or every used one for button -1;
int32_t AdvButtonShow(int32_t group, int32_t button, int32_t visible);
// the button that holds a ButtonStyle role in the group, -1 none;
int32_t AdvButtonStyleButton(const ButtonSystem* system, int32_t group, int32_t style);
// 1 when (x, y) lies on an enabled button of an initialised group.
int32_t AdvButtonHitEnabled(const ButtonSystem* system, int32_t x, int32_t y);

}  // namespace adv
