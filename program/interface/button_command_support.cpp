// The checks and arguments the button command files share (see
// button_command_support.h).
#include "interface/button_command_support.h"

#include <cstdio>

#include "presentation/run_queue.h"
#include "script/command_args.h"
#include "script/script_log.h"

namespace adv {

// Checks the group before the button, so when both are out of range only the group line is
// written; nothing is logged when both pass.
bool CheckOrError(GroupButton at) {
  if (!GroupOk(at.g)) {
    AdvLog(LogKeyError, "btn group over error : %d", at.g);
    return false;
  }
  if (!ButtonOk(at.b)) {
    AdvLog(LogKeyError, "btn count over error : %d", at.b);
    return false;
  }
  return true;
}

bool CheckOrLine(GroupButton at, const char* line) {
  if (!GroupOk(at.g)) {
    AdvLog(LogKeyError, "%s over ID", line);
    return false;
  }
  if (!ButtonOk(at.b)) {
    AdvLog(LogKeyError, "%s over NO", line);
    return false;
  }
  return true;
}

bool CheckOrNamedLine(GroupButton at, const char* name) {
  char line[64];
  // The 64-byte buffer truncates a long name instead of overflowing; name "btn_x" with group 3 and
  // button 200 gives "btn_x  3, 200", then "btn_x  3, 200 over NO".
  std::snprintf(line, sizeof(line), "%s  %d, %d", name, at.g, at.b);
  return CheckOrLine(at, line);
}

bool CheckGroupOrLog(int32_t g, const char* errorFormat, const char* commandFormat) {
  if (!GroupOk(g)) {
    AdvLog(LogKeyError, errorFormat, g);
    return false;
  }
  AdvLog(LogKeyCommand, commandFormat, g);
  return true;
}

// Both values are tested together, so one error line carries both numbers whichever is out of
// range.
bool CheckButtonOrLog(GroupButton at, const char* errorFormat, const char* commandFormat) {
  if (!GroupOk(at.g) || !ButtonOk(at.b)) {
    AdvLog(LogKeyError, errorFormat, at.g, at.b);
    return false;
  }
  AdvLog(LogKeyCommand, commandFormat, at.g, at.b);
  return true;
}

// Writes only the error line; on success the caller logs its own command line after reading the
// value.
bool CheckGroupOrResult(ScriptContext* ctx, int32_t g, const char* errorFormat) {
  if (GroupOk(g)) return true;
  AdvLog(LogKeyError, errorFormat, g);
  AdvSetResult(ctx, -1);
  return false;
}

// The group is popped first because the script pushes it last, as in btn_set(..., b, g).
GroupButton PopGroupButton(ScriptContext* ctx) {
  const int32_t g = PopInt(ctx);
  const int32_t b = PopInt(ctx);
  return {g, b};
}

// The group and button go into the first two parameters as unsigned words, and the value into the
// third.
void QueueButtonOp(uint32_t code, GroupButton at, uint32_t value) {
  PendingLayerOp op{};
  op.code = code;
  op.params[0] = static_cast<uint32_t>(at.g);
  op.params[1] = static_cast<uint32_t>(at.b);
  op.params[2] = value;
  AdvLayerOpQueue(&op);
}

}  // namespace adv
