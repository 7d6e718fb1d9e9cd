// The layer queries of group 0x03 (see layer_commands.h):
//
//   is_sp (layer or image number)                       -> 1 or 0
//   get_filename (image number, string register)        -> name reference
#include <cstring>

#include "presentation/layer_commands.h"
#include "presentation/layer_object.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/script_log.h"
#include "sys/text_codec.h"

namespace adv {
namespace {

// Sets the result to 1 or 0 for whether the number holds an image, and returns 0 only for a
// negative number.
int32_t CmdIsSp(ScriptContext* ctx) {
  const int32_t n = PopInt(ctx);
  // A layer number counts as set as soon as it has an object, whether or not that object has a
  // sprite yet.
  if (n >= 0 && n < LayerCount) {
    const int32_t result = ctx->spriteLayers[n].object ? 1 : 0;
    AdvSetResult(ctx, result);
    AdvLog(LogKeyCommand, "[%d]is_sp %d", result, n);
    return 1;
  }
  if (n == -1) {
    AdvSetResult(ctx, 0);
    AdvLog(LogKeyError, "error paramater is_sp %d", n);
    return 0;
  }
  // Numbers below -1 give result 0 and are left to AdvLayerNumberCheck.
  if (n < -1) {
    AdvSetResult(ctx, 0);
    AdvLayerNumberCheck(n);
    return 0;
  }
  // Any number from LayerCount up is treated as an image number. It gives 1 only when its pool
  // object is live and has a sprite.
  const LayerObject* object = AdvLayerObjectAt(AdvImageNoToIndex(static_cast<uint32_t>(n)));
  const int32_t result = AdvLayerObjectIsLive(object) && object->hSprite ? 1 : 0;
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d]is_sp %x", result, static_cast<uint32_t>(n));
  return 1;
}

// Pops the image number, then the register operand. The result is -1 when the number has no pool
// record, 0 for an empty layer, and otherwise the name reference. Only a nonzero reference with a
// string-register operand writes the name.
int32_t CmdGetFilename(ScriptContext* ctx) {
  const int32_t imageNo = PopInt(ctx);
  const auto registerOperand = static_cast<uint32_t>(PopInt(ctx));
  const int32_t index = AdvImageNoToIndex(static_cast<uint32_t>(imageNo));
  LayerObject* object = AdvLayerObjectAt(index);
  // Only an image number without a pool record is an error; an empty layer
  // (or button) has no name: 0, the register unchanged.
  if (!object) {
    AdvSetResult(ctx, -1);
    AdvLog(LogKeyError, "not image : get_filename %d", imageNo);
    return 1;
  }
  const uint32_t reference = AdvLayerObjectIsLive(object) ? object->nameReference : 0;
  AdvSetResult(ctx, static_cast<int32_t>(reference));
  if (reference == 0) return 1;
  if (!IsStringRefOperand(registerOperand)) {
    AdvLog(LogKeyError, "get_filename%s", sys::cp932(" : string型以外の型を指定しました。"));
    return 1;
  }
  // The buffer is zeroed and one byte longer than FileNameSize, so the name copied into it ends in
  // a terminator. The whole buffer then goes to the register.
  char name[FileNameSize + 1] = {};
  // A name given through a string register keeps its text in nameText. Other references are
  // resolved through ctx->tables.
  if (IsStringRefOperand(object->nameReference))
    std::memcpy(name, object->nameText, sizeof(object->nameText));
  else
    AdvGetFileOperand(name, ctx->tables, object->nameReference, 0);
  // Clearing StringRefBit leaves the register number.
  char* destination = AdvStringRegister(registerOperand & ~StringRefBit);
  std::memcpy(destination, name, sizeof(name));
  return 1;
}

}  // namespace

void AdvLayerQueryCommandsBind() {
  AdvCommandBind(Command::is_sp, CmdIsSp);
  AdvCommandBind(Command::get_filename, CmdGetFilename);
}

}  // namespace adv
