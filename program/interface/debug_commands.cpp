// The debug and window commands of group 0x0f (see debug_commands.h).
#include "interface/debug_commands.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "TEV.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/save_points.h"
#include "script/script_log.h"
#include "shell/program_values.h"
#include "shell/start_task.h"
#include "sys/message_box.h"
#include "sys/window.h"
#include "text/message_layout.h"
#include "text/message_window.h"

namespace adv {
namespace {

// Text operands of the debug commands (their texts, debug_printf's format
// and its "%t" texts): the 4-byte text id, up to 519 bytes of text and the
// terminator.
constexpr size_t DebugTextSize = TextArgHeaderSize + 519 + 1;
// Size of the buffer that set_window_text reads its scene text operand into, text id included;
// AdvGetTextOperand is given this size as its limit.
constexpr size_t SceneTextSize = 261;
// The output window of debug_print and debug_printf.
constexpr int32_t DebugKeyOutput = 16;
// set_window_text's text that names the scene by the window class alone.
constexpr uint32_t NoSceneText = 0x0FFFFFFF;
// A "%" digits "d" conversion is at most this long.
constexpr size_t WidthSpecLimit = 15;

// Only '0' to '9' count; AdvDebugOutputLine uses it to scan the width digits of a '%' conversion.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The engine's window handle seen as the system layer's window; messagebox uses it as the box's
// owner and set_window_text as the window whose title it sets.
sys::Window* GameWindow() { return static_cast<sys::Window*>(TevGetWindowHandle()); }

// The text is popped even outside debug mode, so the stack is the same in every mode; it is
// printed as a "%s" argument, so a '%' in the text is not read as a conversion.
int32_t CmdDebugPrint(ScriptContext* ctx) {
  auto text = PopText<DebugTextSize>(ctx);
  if (TevDebugIs()) TevDebugPrintf(DebugKeyOutput, "", "%s", text.text());
  return 1;
}

// Takes the pre-wait snapshot before the modal box, titled "messagebox", and returns 1 whatever
// button closed it.
int32_t CmdMessagebox(ScriptContext* ctx) {
  auto text = PopText<DebugTextSize>(ctx);
  // Blocks this thread until the box is closed; without a game window the box has no owner.
  AdvSystemSnapshotBeforePlayerWait();
  sys::messageBox(GameWindow(), text.text(), "messagebox", sys::MbTopmost);
  return 1;
}

int32_t CmdSetWindowText(ScriptContext* ctx) {
  // The text operand is popped first, so the script pushes the mode first and the text last.
  const uint32_t textOperand = static_cast<uint32_t>(PopInt(ctx));
  const int32_t mode = PopInt(ctx);
  // Only the title change and the scene log depend on debug mode; the skip-capture reset, save
  // point and history save below happen in every mode.
  if (TevDebugIs()) {
    const char* className = AdvProgramValues().productName;
    std::string title;
    // NoSceneText gives the product name alone, whatever the mode.
    if (textOperand == NoSceneText) {
      title = className;
    } else {
      char operand[SceneTextSize];
      AdvGetTextOperand(operand, ctx->tables, textOperand, sizeof(operand));
      // Static, so this MessageTextSize buffer sits outside the stack frame and each call reuses
      // it.
      static char expanded[MessageTextSize];
      // Expansion starts past the text id at the front of the operand.
      AdvTextExpand(expanded, operand + TextArgHeaderSize);
      // The same scene line goes to the debug window and to the error log, each with the engine's
      // current allocation count.
      TevDebugPrintf(DebugKeyOutput, "", "-- %s -- / mem_cnt=%d", expanded, TevGetAllocCount());
      TevDebugPrintf(LogKeyError, "", "-- %s -- / mem_cnt=%d", expanded, TevGetAllocCount());
      // Mode 1 uses the expanded text alone; any other mode puts the product name first, as in
      // "Name - Scene".
      title = mode == 1 ? std::string(expanded) : std::string(className) + " - " + expanded;
    }
    sys::windowSetTitle(GameWindow(), title);
    AdvLog(LogKeyCommand, "set_window_text %s", title.c_str());
  }
  // Ends any begin_skip capture, so get_begin_skip_keystate reads 0 after a scene change.
  ctx->skipKeyCapture = 0;
  ctx->skipKeyCapturedBits = 0;
  // The current pc becomes a save point and the history is saved, so each scene change is also a
  // save point.
  AdvSavePointAt(ctx->code.pc);
  AdvHistorySave();
  return 1;
}

// Every byte set to 0xFF turns on both state bits of all four records each byte holds; without
// start-task data or a bitmap nothing happens.
int32_t CmdAccessSetAll(ScriptContext*) {
  StartTaskData* start = AdvGetStartTaskData();
  if (start && start->accessBitmap) std::memset(start->accessBitmap, 0xFF, start->accessBitmapLength);
  return 1;
}

int32_t CmdDebugPrintf(ScriptContext* ctx) {
  AdvDebugOutputCore(ctx, DebugKeyOutput);
  return 1;
}

int32_t CmdDebugWindowSetState(ScriptContext* ctx) {
  const int32_t state = PopInt(ctx);
  const int32_t previous = TevDebugWindowGetState();
  TevDebugWindowSetState(state);
  // The previous state is the result, so a script can put it back later with another set.
  AdvSetResult(ctx, previous);
  return 1;
}

int32_t CmdDebugWindowGetState(ScriptContext* ctx) {
  AdvSetResult(ctx, TevDebugWindowGetState());
  return 1;
}

int32_t CmdGetEbp(ScriptContext* ctx) {
  AdvSetResult(ctx, ctx->frameBase);
  return 1;
}

// Bound to both get_stack_point and get_stack_point2.
int32_t CmdGetStackPoint(ScriptContext* ctx) {
  AdvSetResult(ctx, ctx->valueStackIndex);
  return 1;
}

int32_t CmdSetStackPoint(ScriptContext* ctx) {
  // Taken as given: the stack operations report an index out of range at its next use.
  const int32_t index = PopInt(ctx);
  ctx->valueStackIndex = index;
  return 1;
}

// Logs the pc, stack index, frame base, button slots and the value stack from the top down, then
// the return stack; no state changes.
int32_t CmdDebugBreak(ScriptContext* ctx) {
  AdvLog(LogKeyCommand, "-- debug_break --");
  AdvLog(LogKeyCommand, "scrpt point: 0x%X", ctx->code.pc);
  AdvLog(LogKeyCommand, "stack point: 0x%X (%d / MAX 64)", ctx->valueStackIndex, ctx->valueStackIndex);
  AdvLog(LogKeyCommand, "ebp : 0x%08X (%d)", ctx->frameBase, ctx->frameBase);
  AdvLog(LogKeyCommand, "btn dwInvalidTime=%d", ctx->buttonSystem.dwInvalidTime);
  for (int32_t slot = 0; slot < SystemButtonTotal; ++slot) {
    const SystemButtonSlot& button = ctx->buttonSystem.systemButtons[slot];
    AdvLog(LogKeyCommand, "btn [%d] bInit=%d / bEnable=%d", slot, button.bInit, button.bEnable);
  }
  // Clamped to ValueStackSize, so an index that set_stack_point put past the end reads no further
  // than the array; a negative index prints no entries.
  const int32_t top = ctx->valueStackIndex < ValueStackSize ? ctx->valueStackIndex : ValueStackSize;
  for (int32_t position = top - 1; position >= 0; --position) {
    const int32_t value = ctx->valueStack[position];
    AdvLog(LogKeyCommand, "stack -- %d[%d (0x%08X)] --", position, value, value);
  }
  AdvDumpReturnStack(ctx);
  AdvLog(LogKeyCommand, "-----------------");
  return 1;
}

// Like set_stack_point, takes the popped value with no check.
int32_t CmdSetEbp(ScriptContext* ctx) {
  ctx->frameBase = PopInt(ctx);
  return 1;
}

int32_t CmdDebugNop(ScriptContext*) { return 1; }

}  // namespace

// Copies the format's plain text and replaces each conversion with the next of the seven values,
// in order; once a piece would pass DebugOutputLineLimit, nothing more is added and one error line
// is logged.
std::string AdvDebugOutputLine(ScriptContext* ctx, const char* format, const int32_t (&values)[7]) {
  std::string line;
  size_t used = 0;
  bool over = false;
  // Appends a piece unless the line would pass its limit.
  auto append = [&](const std::string& piece) {
    // After one refused piece, later pieces, even short ones, are refused too, so the line never
    // skips a piece and goes on after it.
    if (over) return;
    // With 2040 characters in the line, a 7-character piece makes 2047, over 2046, and is refused.
    if (line.size() + piece.size() > DebugOutputLineLimit) {
      over = true;
      return;
    }
    line += piece;
  };
  // The next value, or none after the seventh.
  auto next = [&](int32_t* value) {
    // After the seventh value a conversion gives nothing, though its characters are still
    // consumed.
    if (used >= 7) {
      ++used;
      return false;
    }
    *value = values[used++];
    return true;
  };
  const char* at = format;
  while (*at && !over) {
    // Text before the next '%' is copied as it stands; with no '%' left, the rest is copied and
    // the scan ends.
    const char* percent = std::strchr(at, '%');
    if (!percent) {
      append(at);
      break;
    }
    append(std::string(at, percent));
    // kind is the terminator when the format ends in '%'.
    const char kind = percent[1];
    int32_t value = 0;
    char piece[64];
    switch (kind) {
      case 'd':
      case 'D':
        if (next(&value)) append(std::to_string(value));
        at = percent + 2;
        break;
      case 'x':
      case 'X':
        if (next(&value)) {
          // Always eight upper-case hex digits: -1 gives FFFFFFFF, 255 gives 000000FF.
          std::snprintf(piece, sizeof(piece), "%08X", static_cast<uint32_t>(value));
          append(piece);
        }
        at = percent + 2;
        break;
      case 't':
      case 'T':
        if (next(&value)) {
          char text[DebugTextSize];
          // The value is a text operand; the text after its id is appended.
          AdvGetTextOperand(text, ctx->tables, static_cast<uint32_t>(value), sizeof(text));
          append(text + TextArgHeaderSize);
        }
        at = percent + 2;
        break;
      case 'f':
      case 'F':
        if (next(&value)) {
          char name[FileNameSize + 1] = {};
          // The value is a file operand; its name is read into the zeroed buffer and appended.
          AdvGetFileOperand(name, ctx->tables, static_cast<uint32_t>(value), 0);
          append(name);
        }
        at = percent + 2;
        break;
      case '\0':
        // A trailing '%' is dropped and the loop stops at the terminator.
        at = percent + 1;
        break;
      default: {
        // Any other non-digit, "%s" for example, appends nothing and takes no value.
        if (!IsDigit(kind)) {
          at = percent + 2;  // the "%" and the character after it are dropped
          break;
        }
        const char* end = percent + 1;
        while (IsDigit(*end)) ++end;
        if (*end != 'd') {
          at = percent + 2;
          break;
        }
        // spec runs from '%' through 'd', e.g. "%08d", which turns 42 into 00000042.
        const std::string spec(percent, end + 1);
        if (next(&value)) {
          // "%" plus 14 digits plus "d" is 16 characters, over the limit, so it is appended as it
          // stands but still takes a value.
          if (spec.size() > WidthSpecLimit) {
            append(spec);  // too long to be a conversion: printed as it stands
          } else {
            // snprintf cuts the result to the 64-byte piece, so a very wide field gives at most 63
            // characters.
            std::snprintf(piece, sizeof(piece), spec.c_str(), value);
            append(piece);
          }
        }
        at = end + 1;
        break;
      }
    }
  }
  if (over) AdvLog(LogKeyError, "Error AdvDebugOutputCore szOut over size");
  return line;
}

void AdvDebugOutputCore(ScriptContext* ctx, int32_t key) {
  // All eight operands are popped before the debug check, so the stack is the same in every mode;
  // values[0] is value 1.
  const uint32_t formatOperand = static_cast<uint32_t>(PopInt(ctx));
  int32_t values[7];
  for (int32_t& value : values) value = PopInt(ctx);
  if (!TevDebugIs()) return;
  char format[DebugTextSize];
  AdvGetTextOperand(format, ctx->tables, formatOperand, sizeof(format));
  const std::string line = AdvDebugOutputLine(ctx, format + TextArgHeaderSize, values);
  // The finished line goes in as a "%s" argument, so its '%' characters reach the window
  // unchanged.
  TevDebugPrintf(key, "", "%s", line.c_str());
}

void AdvDebugCommandsBind() {
  AdvCommandBind(Command::debug_print, CmdDebugPrint);
  AdvCommandBind(Command::messagebox, CmdMessagebox);
  AdvCommandBind(Command::set_window_text, CmdSetWindowText);
  AdvCommandBind(Command::access_set_all, CmdAccessSetAll);
  AdvCommandBind(Command::debug_printf, CmdDebugPrintf);
  AdvCommandBind(Command::debug_window_set_state, CmdDebugWindowSetState);
  AdvCommandBind(Command::debug_window_get_state, CmdDebugWindowGetState);
  AdvCommandBind(Command::get_ebp, CmdGetEbp);
  AdvCommandBind(Command::get_stack_point, CmdGetStackPoint);
  AdvCommandBind(Command::set_stack_point, CmdSetStackPoint);
  AdvCommandBind(Command::debug_break, CmdDebugBreak);
  AdvCommandBind(Command::set_ebp, CmdSetEbp);
  AdvCommandBind(Command::get_stack_point2, CmdGetStackPoint);
  AdvCommandBind(Command::debug_nop, CmdDebugNop);
}

}  // namespace adv
