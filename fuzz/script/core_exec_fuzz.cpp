// Core instructions from arbitrary code, run for a bounded number of steps the
// way the interpreter loop runs them. Every operand, label, command code and
// register number comes from the input; nothing may touch memory outside the
// interpreter's arrays and tables.
//
// Input: 64 bytes of Point.dat body (16 labels), 64 bytes of Mem.dat body,
// then the code words.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "TEV.h"
#include "script/save_buffer.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_context.h"
#include "script/script_files.h"
#include "format/script_image.h"
#include "script/script_runtime.h"
#include "support/fuzz_support.h"
#include "support/script_steps.h"
#include "support/start_task.h"
#include "sys/byte_stream.h"
#include "sys/clock.h"

namespace {

constexpr size_t TableBody = 64;
// Enough for the value stack (64 values) to run over in a loop; a bound
// many times longer made every looping input cost milliseconds (most
// instructions of arbitrary code log a fault) and found less in the same time.
constexpr int MaxSteps = 256;

uint8_t* Table(const uint8_t* body, size_t size) {
  auto* block = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(adv::TableHeaderSize + size), 1));
  std::memcpy(block + adv::TableHeaderSize, body, size);
  return block;
}

// A command that uses the stack and the result register like real ones.
int32_t PopTwoSetResult(adv::ScriptContext* ctx) {
  int32_t b = adv::AdvStackPop(ctx);
  int32_t a = adv::AdvStackPop(ctx);
  adv::AdvSetResult(ctx, a ^ b);
  adv::AdvStackPush(ctx, a);
  return a & 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  static bool setUp = [] {
    adv::AdvCommandBind(adv::Command::random, nullptr);  // in place of the built handler
    adv::AdvCommandBind(adv::Command::random, PopTwoSetResult);
    fuzz::BindCommandsThatWait();
    // Commands called through op_call (wait, timers) read the clock: every
    // input starts at the same time, and only the commands move it.
    sys::clockInstallFake(1000);
    return true;
  }();
  (void)setUp;
  sys::clockSetFake(1000);
  if (size < 2 * TableBody) return 0;

  adv::ScriptContext* ctx = &fuzz::StartTask()->context;
  ctx->returnList = TevListCreate();

  adv::AdvScriptTableInstall(ctx->tables, adv::TablePointList, Table(data, TableBody),
                             adv::TableHeaderSize + TableBody);
  adv::AdvScriptTableInstall(ctx->tables, adv::TableMemList, Table(data + TableBody, TableBody),
                             adv::TableHeaderSize + TableBody);
  size_t codeSize = size - 2 * TableBody;
  auto* image = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(adv::LabelBase + codeSize), 1));
  std::memcpy(image, adv::ScriptMagic, 4);
  sys::ByteWriter(image, adv::LabelBase).putU32(8, adv::LabelBase);
  std::memcpy(image + adv::LabelBase, data + 2 * TableBody, codeSize);
  adv::AdvScriptCodeInstall(ctx->code, image, static_cast<uint32_t>(adv::LabelBase + codeSize));

  adv::ScriptCode& code = ctx->code;
  int resets = 0;
  for (int step = 0; step < MaxSteps && code.pc < code.codeSize && code.codeSize - code.pc >= 4; ++step) {
    code.yield = 0;
    ctx->lastInstructionPosition = code.pc;
    uint32_t word = adv::AdvCodeFetch(ctx);
    code.currentCommand = word;
    if (adv::CommandGroupOf(word) != adv::CoreGroup) continue;
    if (fuzz::ResetsScript(ctx, word) && ++resets > fuzz::MaxScriptResets) break;
    adv::AdvCoreInstructionRun(ctx, word);
  }
  adv::AdvMemoryStackPush();
  adv::AdvMemoryStackPop();

  // Commands called through op_call may have made engine objects; the script
  // reset releases them as a script's end does.
  adv::AdvScriptReset(ctx);
  adv::AdvSaveStateFree(ctx);
  TevListRelease(ctx->returnList);
  adv::AdvScriptFilesFree(ctx);
  adv::AdvSetStartTaskData(nullptr);
  return 0;
}
