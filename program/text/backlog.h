// The backlog (HistoryLog with its 128 HistoryEntry lines): writing lines,
// the save-state block, set_history and the scrolling view of command group
// 0x0e. Game thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "TEV.h"
#include "script/save_buffer.h"
#include "script/script_context.h"
#include "text/backlog_state.h"

namespace adv {

// Copies source into out (size bytes, always terminated) without leaving half
// of a double-byte character: a lead byte whose second byte does not fit is
// dropped, and a lead byte followed by a byte that cannot be a second byte
// ends the string before it.
void AdvHistoryCutSjis(char* out, const char* source, size_t size);

// Clears the entries, their count and the no-history flag (script reset).
void AdvHistoryClear(HistoryLog* log);
// The code offset of the line buttons' jump label, 0 when none is set (used
// by the end of a history skip).
uint32_t AdvHistoryLineJump(const HistoryLog* log);
// Writes into the backlog (nothing while the no-history flag is set): kind 1
// the name into entry 0 (null: the no-name code), 2 the text, 3 the voice, 4
// a new line, 5 a commit at the last program counter, 6 a commit at the
// snapshot position.
void AdvHistoryAppend(HistoryLog* log, const char* text, int32_t kind);
// Backlog recording on (1) or off (0): the no-history flag's inverse
// (enable_history, and the display commands that write no backlog line).
void AdvHistoryRecordingSet(HistoryLog* log, int32_t on);
// 1 while messages are recorded.
int32_t AdvHistoryRecordingIs(const HistoryLog* log);

// set_history (kind 5) and set_history_mark (kind 6): pops voice, name and
// text and writes them as one backlog line without showing a message.
void AdvHistorySet(ScriptContext* ctx, int32_t kind);

// ---- The view ----

// Opens the view: the cursor, the measure of the whole backlog (height and
// scroll limit) and the lines from the newest.
void AdvHistoryViewOpen(ScriptContext* ctx);
// Draws the view from line first (0 = newest); nothing beyond the count.
void AdvHistoryDraw(ScriptContext* ctx, int32_t first);

// The kinds of a view button.
enum HistoryButtonKind : int32_t { HistoryFaceButton = 0, HistoryLineButton = 1 };
// Makes button `line` of button group `group` for drawn line `line`: the image
// (the graphic.dat record's file when it names one) at (x, y), priority layer
// priority value - line + 4866 (+ 134 times the record's level), entered in
// the group's engine button set, with the click and mouse-on labels (label
// numbers, 0 none), shown. A button already at that place goes first. The
// view keeps it as the line's face or line button (kind). Null when the group
// is outside 0-15, the line outside 0-127 or the image cannot be loaded.
// Never saved: its layer object names no script operand.
SpriteRecord* AdvHistoryButtonCreate(ScriptContext* ctx, int32_t group, int32_t line, const char* image, int32_t x,
                                     int32_t y, int32_t clickLabel, int32_t onLabel, int32_t kind);
// Removes button `button` of group (out of the engine set, its sprite at
// once), or for -1 every button the view has placed in that group.
void AdvHistoryButtonRemove(int32_t group, int32_t button);
// The view's input of one frame: the highlight under the mouse (over a line's
// text or its face button), and a click on a line with a voice replays it.
void AdvHistoryViewUpdate(ScriptContext* ctx);
// Releases every sprite and button the view holds, the cursor included.
void AdvHistoryViewRelease(ScriptContext* ctx);
// The sprites of drawn line n (null when none): for tests and the demo.
struct HistoryViewLine {
  SpriteRecord* name;
  SpriteRecord* text;
  SpriteRecord* badge;
  SpriteRecord* decoration;
  SpriteRecord* face;        // face button, in button group faceGroup
  SpriteRecord* lineButton;  // line button, in button group lineGroup
  int32_t faceGroup, lineGroup;
  const char* voice;  // the entry's voice name
  int32_t textX, textY;
};
const HistoryViewLine* AdvHistoryViewLine(int32_t n);
// The face button image of a voice: "IC" and the two characters after "VO"
// when the first is a digit, else "IC99"; empty for a voice without "VO".
std::string AdvHistoryFaceImage(const char* voice);
SpriteRecord* AdvHistoryViewCursor();

// ---- The save-state block ----
// The backlog block of the save state: u32 count, then the 128 entries
// (62,976 bytes).
void AdvHistoryStateWrite(SaveState* save, const HistoryLog* log);
int32_t AdvHistoryStateRead(SaveState* save, HistoryLog* log);

// Binds the backlog commands (group 0x0e, set_history, set_history_mark).
void AdvHistoryCommandsBind();

}  // namespace adv
