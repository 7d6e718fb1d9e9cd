// The command-handler toolkit's pops and range checks (see command_args.h).
#include "script/command_args.h"

#include "presentation/layer_object.h"
#include "script/script_log.h"
#include "sys/text_codec.h"

namespace adv {

// Pops one operand and passes it with the mark flag to AdvGetFileOperand to fill text; reference
// keeps the raw operand so callers can tell a StringRef from a record number.
FileNameArg PopFileName(ScriptContext* ctx, MarkAccess mark) {
  FileNameArg arg;
  arg.reference = static_cast<uint32_t>(AdvStackPop(ctx));
  AdvGetFileOperand(arg.text, ctx->tables, arg.reference, static_cast<int32_t>(mark));
  return arg;
}

bool AdvGraphRangeCheck(int32_t number, int32_t count) {
  // With count 128, numbers 0 to 127 pass, while -1 and 128 are logged and refused.
  if (number >= 0 && number < count) return true;
  AdvLog(LogKeyError, "graph error : %sno = %d", sys::cp932("範囲外の値を指定しています。"), number);
  return false;
}

bool AdvLayerNumberCheck(int32_t number) { return AdvGraphRangeCheck(number, LayerCount); }

}  // namespace adv
