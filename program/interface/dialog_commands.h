// The dialog commands of group 0x12: the text dialog "EDIT", message boxes,
// the open and save file dialogs, and the speaker-and-line dialog (stand
// edit). Each is modal on the thread that runs the script; headless they are
// answered at once (sys/dialog.h, sys/message_box.h).
//
// Interpreter thread.
#pragma once

#include <cstdint>
#include <string>

namespace adv {

// The counter of the text dialog for text and a maximum: "%d/%d" within it,
// "%d/%d(over %d)" above it. The length counts a double-byte character as 2
// and every other byte but CR as 1. *okEnabled: within the maximum and not
// empty.
std::string AdvEditCounter(const std::string& text, int32_t maximum, bool* okEnabled);

// Converts a typed line for the message window: a line break becomes "<br>"
// while another line is allowed, and "<br>" is put before a character that
// no longer fits its line. A double-byte character takes 2 units of a line's
// 2 x charactersPerLine, a half-width one 1 or 2 by the half-width rule.
// 1 accepted (*out holds the line), 0 too long, 2 a control character, 3 one
// of "%", "<" or "\".
int32_t AdvStandEditConvert(const std::string& text, int32_t charactersPerLine, int32_t lines, std::string* out);
// "<br>" back into CR LF.
std::string AdvStandEditUnconvert(const std::string& line);

// The filter of the file dialogs for an extension: "<ext>ファイル(*.<ext>)",
// "*.<ext>", "全てのファイル(*.*)", "*.*", each ended by a NUL and the whole by
// a second NUL (system bytes).
std::string AdvFileDialogFilter(const std::string& extension);

// The path the last file dialog chose (empty after a cancel).
const std::string& AdvFileDialogPath();

// Binds the dialog commands of group 0x12.
void AdvDialogCommandsBind();

}  // namespace adv
