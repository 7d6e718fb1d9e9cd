// The interpreter loop on the translated script against the checked loop, on
// arbitrary code: both run the same code from the same start for a few runs
// of AdvScriptRun, and must leave the same ScriptContext (its pointers aside),
// return list, advance words, frame hook and log. Commands bound here yield,
// rewind, switch the scene skip, push and pop script points, set the frame
// hook and allow click skipping, so the loop's tests between instructions
// change under the code.
//
// The clock and the local time are fake and stand at the same time at the
// start of every run: commands store clock readings in the context (a wait's
// start time, get_time's result), and the two loops run one after the other,
// so a real clock would make their results differ by when they ran.
//
// The loops run until the code yields, stops or ends, which arbitrary code
// need not do; a bounded reference run (the checked turn written out here,
// counting instructions) goes first, and only code that stops within the
// bound is run through the two loops.
//
// Input: a flag byte (1 scene skip, 2 skip mode, 4 a script point, 8 click
// skipping allowed), a u32 that places the script point, 64 bytes of Point.dat
// body (16 labels), 64 bytes of Mem.dat body, then the code words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "TEV.h"
#include "format/script_image.h"
#include "presentation/action_state.h"
#include "script/save_buffer.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_context.h"
#include "script/script_files.h"
#include "script/script_loop.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"
#include "support/script_steps.h"
#include "support/start_task.h"
#include "sys/byte_stream.h"
#include "sys/clock.h"
#include "sys/debug_output.h"
#include "text/message_window.h"

namespace {

constexpr size_t HeaderSize = 5;
constexpr size_t TableBody = 64;
constexpr int Runs = 3;
// Over the runs together. Enough for the value stack (64 values) to run over
// in a loop; a bound many times longer made every looping input cost
// milliseconds and found less in the same time.
constexpr int MaxInstructions = 256;

std::string g_log;

uint8_t* Table(const uint8_t* body, size_t size) {
  auto* block = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(adv::TableHeaderSize + size), 1));
  std::memcpy(block + adv::TableHeaderSize, body, size);
  return block;
}

void Hook(adv::ScriptContext* ctx) { ++ctx->registers[0]; }

int32_t PopTwoSetResult(adv::ScriptContext* ctx) {
  int32_t b = adv::AdvStackPop(ctx);
  int32_t a = adv::AdvStackPop(ctx);
  adv::AdvSetResult(ctx, a ^ b);
  adv::AdvStackPush(ctx, a);
  return a & 1;
}

// The math group's commands (random 0x140000 to log10 0x140007) stand in for
// commands that change what the loop tests; their own handlers are unbound
// first, since a command takes a second handler only after that.
void BindCommands() {
  const std::pair<adv::Command, adv::CommandHandler> bindings[] = {
      {adv::Command::random, PopTwoSetResult},
      {adv::Command::abs,
       [](adv::ScriptContext* ctx) {
         ctx->code.yield = 1;
         return 1;
       }},
      {adv::Command::sin,
       [](adv::ScriptContext* ctx) {
         if (adv::AdvCommandRewind()) ctx->code.yield = 1;
         return 1;
       }},
      {adv::Command::cos,
       [](adv::ScriptContext* ctx) {
         ctx->sceneSkip ^= 1;
         return 1;
       }},
      {adv::Command::tan,
       [](adv::ScriptContext* ctx) {
         adv::AdvScriptPointPush();
         ctx->code.yield = 1;
         return 1;
       }},
      {adv::Command::atan,
       [](adv::ScriptContext*) {
         adv::AdvScriptPointPop();
         return 1;
       }},
      {adv::Command::log,
       [](adv::ScriptContext*) {
         adv::AdvScriptFrameHookSet(Hook);
         return 1;
       }},
      {adv::Command::log10,
       [](adv::ScriptContext*) {
         adv::ClickSkipAllowed ^= 1;
         return 1;
       }},
  };
  for (const auto& [command, handler] : bindings) {
    adv::AdvCommandBind(command, nullptr);
    adv::AdvCommandBind(command, handler);
  }
  fuzz::BindCommandsThatWait();
}

// A fresh start-task block with the input's tables, code and start state.
adv::ScriptContext* Start(const uint8_t* data, size_t size) {
  sys::clockSetFake(1000);
  adv::ClickSkipAllowed = 0;
  adv::ClickSkipBits = 0;
  adv::ClickSkipEnable = 1;
  adv::TextDoneFlags[0] = adv::TextDoneFlags[1] = 0;
  adv::AdvScriptContextIdSet(adv::ContextMain);
  adv::AdvScriptFrameHookSet(nullptr);
  g_log.clear();

  adv::ScriptContext* ctx = &fuzz::StartTask()->context;
  ctx->returnList = TevListCreate();
  const uint8_t* tables = data + HeaderSize;
  adv::AdvScriptTableInstall(ctx->tables, adv::TablePointList, Table(tables, TableBody),
                             adv::TableHeaderSize + TableBody);
  adv::AdvScriptTableInstall(ctx->tables, adv::TableMemList, Table(tables + TableBody, TableBody),
                             adv::TableHeaderSize + TableBody);
  size_t codeSize = size - HeaderSize - 2 * TableBody;
  auto* image = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(adv::LabelBase + codeSize), 1));
  std::memcpy(image, adv::ScriptMagic, 4);
  sys::ByteWriter(image, adv::LabelBase + codeSize).putU32(8, adv::LabelBase);
  std::memcpy(image + adv::LabelBase, tables + 2 * TableBody, codeSize);
  adv::AdvScriptCodeInstall(ctx->code, image, static_cast<uint32_t>(adv::LabelBase + codeSize));

  uint8_t flags = data[0];
  ctx->sceneSkip = flags & 1;
  ctx->skipMode = (flags >> 1) & 1;
  if (flags & 4) {
    ctx->code.scriptPoints[0] = sys::ByteReader(data, size).u32(1) % (ctx->code.codeSize + 8);
    ctx->code.scriptPointCount = 1;
  }
  adv::ClickSkipAllowed = (flags >> 3) & 1;
  return ctx;
}

// Releases what the run made: commands called through op_call may have made
// engine objects (button sets, sprites, sounds), which the script reset
// releases as a script's end does.
void Finish(adv::ScriptContext* ctx) {
  adv::AdvScriptReset(ctx);
  adv::AdvSaveStateFree(ctx);
  TevListRelease(ctx->returnList);
  adv::AdvScriptFilesFree(ctx);
  adv::AdvSetStartTaskData(nullptr);
  adv::AdvScriptFrameHookSet(nullptr);
}

// The checked loop written out with a count: false when a run does not stop
// within what is left of MaxInstructions, or resets the script more often
// than the bound allows.
bool StopsInTime(adv::ScriptContext* ctx) {
  adv::ScriptCode& code = ctx->code;
  int left = MaxInstructions;
  int resets = 0;
  for (int run = 0; run < Runs; ++run) {
    if (adv::AdvScriptFrameHookGet()) continue;  // AdvScriptRun returns at once
    for (;;) {
      if (code.pc == code.codeSize) break;
      int32_t points = code.scriptPointCount;
      if (points > 0 && points <= adv::ScriptPointCount && code.pc == code.scriptPoints[points - 1]) break;
      code.yield = 0;
      if (!code.code || code.pc > code.codeSize || code.codeSize - code.pc < 4) break;
      if (--left < 0) return false;
      uint32_t word = adv::AdvCodeFetch(ctx);
      code.currentCommand = word;
      if (adv::CommandGroupOf(word) == adv::CoreGroup) {
        if (fuzz::ResetsScript(ctx, word) && ++resets > fuzz::MaxScriptResets) return false;
        adv::AdvCoreInstructionRun(ctx, word);
      }
      int32_t bit = ctx->sceneSkip ? adv::SkipSceneBit : adv::SkipHistoryBit;
      if (adv::AdvScriptFrameHookGet()) break;
      if (!(adv::GetSkipMask() & bit) && code.yield) break;
    }
  }
  return true;
}

// Writes 1 in to for every aligned word of from (size bytes, 8-aligned in
// memory from its first whole word on) that points into a heap block, live or
// freed. Not instrumented for coverage: it is the target's own bookkeeping,
// run over half a megabyte twice per input.
__attribute__((no_sanitize("coverage"))) void MarkHeapPointers(const uint8_t* from, size_t size, uint8_t* to) {
  const size_t first = (8 - reinterpret_cast<uintptr_t>(from) % 8) % 8;
  for (size_t k = first; k + 8 <= size; k += 8) {
    uint64_t word;
    std::memcpy(&word, from + k, 8);
    if (word < 0x10000 || word > 0x7fffffffffffull) continue;
    void* region = nullptr;
    size_t regionSize = 0;
    const char* kind = __asan_locate_address(reinterpret_cast<void*>(word), nullptr, 0, &region, &regionSize);
    if (!kind || std::strcmp(kind, "heap") != 0) continue;
    word = 1;
    std::memcpy(to + k, &word, 8);
  }
}

// Everything a loop leaves behind, as bytes. The sections of an action set
// the action engine does not mark as filled are all zero by its own rule, and
// left out: they are 8 MB of the context.
//
// A command called through op_call may have made engine objects (a button
// set, a sprite) and kept them in the context; the two runs get them at
// different addresses. A pointer into a heap block compares as such, not by
// its value (what the objects hold is the engine's).
void Outcome(adv::ScriptContext* ctx, const std::vector<int32_t>& results, std::vector<uint8_t>& bytes) {
  constexpr size_t sets = offsetof(adv::ScriptContext, actionState.set);
  constexpr size_t sections = offsetof(adv::ActionSet, section);
  static_assert(offsetof(adv::ScriptContext, returnList) < sets, "the pointers left out lie before the action sets");
  const auto* context = reinterpret_cast<const uint8_t*>(ctx);
  bytes.clear();
  auto append = [&bytes](const void* p, size_t size) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + size);
  };
  // Context bytes, with every aligned pointer into a heap block as 1.
  auto appendContext = [&](size_t offset, size_t size) {
    const size_t at = bytes.size();
    append(context + offset, size);
    MarkHeapPointers(context + offset, size, bytes.data() + at);
  };
  appendContext(0, sets);
  const std::pair<size_t, size_t> pointers[] = {
      {offsetof(adv::ScriptContext, render), sizeof(void*)},
      {offsetof(adv::ScriptContext, tables.buffer), sizeof(adv::ScriptTables::buffer)},
      {offsetof(adv::ScriptContext, debugCells), sizeof(adv::ScriptContext::debugCells)},
      {offsetof(adv::ScriptContext, openDataFiles), sizeof(void*)},
      {offsetof(adv::ScriptContext, code.code), sizeof(void*)},
      {offsetof(adv::ScriptContext, returnList), sizeof(void*)},
  };
  for (const auto& [offset, size] : pointers) std::memset(bytes.data() + offset, 0, size);
  const adv::ActionState& action = ctx->actionState;
  for (int32_t n = 0; n < adv::ActionSetCount; ++n) {
    const size_t set = sets + size_t(n) * sizeof(adv::ActionSet);
    appendContext(set, (action.filledSets >> n) & 1 ? sizeof(adv::ActionSet) : sections);
  }
  appendContext(sets + sizeof(action.set), sizeof(adv::ScriptContext) - sets - sizeof(action.set));
  for (TevListNode* node = ctx->returnList->next; node; node = node->next) {
    append(&node->id, sizeof(node->id));
    append(reinterpret_cast<const void*>(node->data),
           node->id == adv::ListLayerOp ? sizeof(adv::PendingLayerOp) : sizeof(adv::DataEntry));
  }
  int32_t words[] = {adv::ClickSkipAllowed, adv::ClickSkipBits, adv::ClickSkipEnable, adv::TextDoneFlags[0],
                     adv::TextDoneFlags[1], adv::AdvScriptContextIdGet(), adv::AdvScriptFrameHookGet() != nullptr};
  append(words, sizeof(words));
  append(results.data(), results.size() * sizeof(int32_t));
  // Without the lines of parts not built yet: each is logged once per process.
  for (size_t start = 0; start < g_log.size();) {
    size_t end = g_log.find('\n', start);
    end = end == std::string::npos ? g_log.size() : end + 1;
    std::string_view line(g_log.data() + start, end - start);
    if (line.find(": not available yet") == std::string_view::npos) append(line.data(), line.size());
    start = end;
  }
}

void RunLoop(const uint8_t* data, size_t size, adv::ScriptLoopKind kind, std::vector<uint8_t>& outcome) {
  adv::ScriptContext* ctx = Start(data, size);
  adv::AdvScriptLoopKindSet(kind);
  std::vector<int32_t> results;
  for (int run = 0; run < Runs; ++run) results.push_back(adv::AdvScriptRun(ctx));
  adv::AdvScriptLoopKindSet(adv::ScriptLoopKind::PreDecoded);
  Outcome(ctx, results, outcome);
  Finish(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool setUp = [] {
    sys::setDebugOutputSink([](std::string_view text) { g_log.append(text); });
    BindCommands();
    sys::clockInstallFake(1000);
    sys::localTimeSetFake({2026, 1, 2, 3, 4, 5, 6});
    return true;
  }();
  (void)setUp;
  if (size < HeaderSize + 2 * TableBody) return 0;

  adv::ScriptContext* reference = Start(data, size);
  bool stops = StopsInTime(reference);
  Finish(reference);
  if (!stops) return 0;

  static std::vector<uint8_t> checked, translated;
  RunLoop(data, size, adv::ScriptLoopKind::Checked, checked);
  RunLoop(data, size, adv::ScriptLoopKind::PreDecoded, translated);
  if (checked != translated) std::abort();  // the two loops must agree
  return 0;
}
