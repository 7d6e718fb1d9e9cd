// Button groups: the 16 ButtonGroups of the ButtonSystem, each driving one
// engine button set, with their jump labels, disabled buttons, locks, the
// input dead time after a jump, the roles the message window looks up, the
// per-frame update, release, the button child-link table and the button
// block of the save state.
//
// Game thread, or the work-thread interpreter, under RenderLock.
#pragma once

#include <cstdint>

#include "script/save_buffer.h"
#include "interface/button_state.h"

namespace adv {

struct ScriptContext;
struct SaveState;

// ---- Entries and their objects ----

// The layer object of a used entry, null for a free one (or an index that
// names no button object).
LayerObject* AdvButtonEntryObject(const ButtonEntry& entry);
// The sprite of a used entry, null for a free one.
SpriteRecord* AdvButtonEntrySprite(const ButtonEntry& entry);
// The pool index of button b of group g (144 + 128 g + b).
int32_t AdvButtonPoolIndex(int32_t group, int32_t button);
// The group's entry number of an entry inside it.
int32_t AdvButtonEntryNumber(const ButtonGroup& group, const ButtonEntry* entry);
// Creates the layer object of a button (by group and button number) and loads
// its image file at the virtual screen size; null (the object released at
// once) when either fails.
LayerObject* AdvButtonObjectLoad(int32_t group, int32_t button, const char* file, int32_t priority);
// Applies a new button object's values and shows its sprite now, starting
// an animation that waits for its start.
void AdvButtonObjectShowNow(LayerObject* object);

// ---- The per-frame update ----

// The per-frame button check: 1 when a click was completed or is still being
// processed this frame (a jump may have been set up; the script then runs in
// the button context), else 0.
int32_t AdvButtonUpdate(ButtonSystem* system);
// Makes the mouse-off jump of an entry (nothing when it has no off label).
void AdvButtonOffJump(ScriptContext* ctx, ButtonEntry* entry);
// Stores in nLastOff the number of the entry pHover points to and returns it
// (-1 when there is none).
int32_t AdvButtonFindHovered(ButtonGroup* group);

// ---- Calls for the message window and the button commands ----
// Each does nothing and returns 1 for a group outside 0-15, a button outside
// 0-127 or a free entry.

// Enables (ctrl 1) or ignores (0) the button and shows state row pos.
int32_t AdvButtonSetState(ButtonSystem* system, int32_t group, int32_t button, int32_t ctrl, int32_t pos);
// Clears the set's pending reaction, makes the button ignored and shows row 3.
int32_t AdvButtonReset(ButtonSystem* system, int32_t group, int32_t button);
// Shows or hides one button, or every used button of the group for button
// -1; 0 for a group outside 0-15 or a button outside 0-127 other than -1.
int32_t AdvButtonShow(int32_t group, int32_t button, int32_t visible);
// The queued toggle of a button at the run: its engine button set places the
// button's sprite at 3 times toggle.
void AdvButtonTogglePos(ButtonSystem* system, int32_t group, int32_t button, int32_t toggle);

// The result of AdvButtonStyleSetPos.
enum ButtonStyleResult : int32_t { StyleNone = 0, StyleShown = 1, StyleEntryFree = -1 };
// The button of group that holds role style (a ButtonStyle) shows state row
// row (TevButtonSetPos): StyleShown; StyleNone for a bad group or style, or
// when no button holds the role (a role number outside 0-127 holds none);
// StyleEntryFree when the role names a free entry.
int32_t AdvButtonStyleSetPos(ButtonSystem* system, int32_t group, int32_t style, int32_t row);

// ---- Release ----

// Releases every button group (script reset and release): sprites at once,
// sets with their sounds, roles cleared.
void AdvButtonReleaseAll(ButtonSystem* system);

// ---- Child links ----

inline constexpr int32_t ButtonChildLinkCount = ButtonGroupTotal * ButtonEntryTotal;

// One slot of the child-link table (slot = 128 group + child).
struct ButtonChildLink {
  LayerObject* pChild;    // the child button's layer object; null = free
  uint32_t nParentImage;  // the parent button's ImageNumber; 0 = none
};
// The slot of that number, null outside 0-2047.
ButtonChildLink* AdvButtonChildLinkAt(int32_t slot);
// Clears the whole button child-link table (script reset).
void AdvButtonChildLinkClear();
// Composes every linked child button with its parent, in slot order (the
// start task, after the sprite layers and before the layer objects apply).
void AdvButtonChildCompose();

// ---- Save state ----

// Writes the button block (groups 0-3) into the state buffer.
void AdvButtonStateWrite(SaveState* writer, ButtonSystem* system);
// Restores groups 0-3 from the state buffer into a released ButtonSystem;
// 1, or 0 when a sound cannot be loaded or the block is cut short (the
// groups read so far stay).
int32_t AdvButtonStateRead(SaveState* reader, ScriptContext* ctx, ButtonSystem* system);
// Passes over the button block as AdvButtonStateRead takes it, restoring
// nothing; 0 when it is cut short.
int32_t AdvButtonStateCheck(SaveState* reader);

// The button that holds a ButtonStyle role in the group, -1 none.
int32_t AdvButtonStyleButton(const ButtonSystem* system, int32_t group, int32_t style);
// 1 when (x, y) lies on an enabled button of an initialised group.
int32_t AdvButtonHitEnabled(const ButtonSystem* system, int32_t x, int32_t y);

}  // namespace adv
