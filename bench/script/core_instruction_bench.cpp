// Core-instruction throughput of the interpreter on an assembled counting
// loop, side by side with the same loop in Lua 5.4 (a peer interpreter).
// All report loop iterations per second; the script also reports core
// instructions per second (six per iteration). ScriptLoop runs the bare
// instruction step; ScriptRun the whole interpreter loop (AdvScriptRun, with
// its script-point, history-skip and fast-forward checks per instruction) on
// the translated script, as lumaro runs it; ScriptRunChecked the same loop
// with every instruction through the checked turn.
// Ratios: each script loop against the Lua loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "TEV.h"
#include "peer_ratio.h"
#include "script/instruction_set.h"
#include "script/script_context.h"
#include "script/script_files.h"
#include "script/script_loop.h"
#include "script_assembler.h"
#include "sys/debug_output.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

constexpr int LoopCount = 100000;
constexpr int InstructionsPerIteration = 6;

const std::string LoopSource = R"(
    mov r1, 0
    mov r2, 0
top:
    add r2, r1
    add r1, 1
    mov r3, r1
    lt r3, )" + std::to_string(LoopCount) + R"(
    jz done, r3
    jmp top
done:
    end
)";

uint8_t* Block(const std::vector<uint8_t>& bytes) {
  auto* block = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(bytes.size()), 1));
  std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

// Installs the assembled loop as the script of a fresh start-task block; null
// (and the benchmark skipped) when it does not assemble.
std::unique_ptr<adv::StartTaskData> InstallLoop(benchmark::State& state) {
  scriptasm::AssembleResult assembled = scriptasm::Assemble(LoopSource);
  if (!assembled.ok) {
    state.SkipWithError(assembled.errors.c_str());
    return nullptr;
  }
  auto data = std::make_unique<adv::StartTaskData>();
  adv::AdvSetStartTaskData(data.get());
  adv::ScriptContext* ctx = &data->context;
  const scriptasm::GameFiles& files = assembled.files;
  adv::AdvScriptCodeInstall(ctx->code, Block(files.script), static_cast<uint32_t>(files.script.size()));
  for (int i = 0; i < adv::TableFileCount; ++i)
    adv::AdvScriptTableInstall(ctx->tables, static_cast<adv::TableFile>(i), Block(files.tables[i]),
                               static_cast<uint32_t>(files.tables[i].size()));
  return data;
}

void ScriptLoop(benchmark::State& state) {
  sys::setDebugOutputSink([](std::string_view) {});
  std::unique_ptr<adv::StartTaskData> data = InstallLoop(state);
  if (!data) return;
  adv::ScriptContext* ctx = &data->context;
  adv::ScriptCode& code = ctx->code;
  int64_t instructions = 0;
  for (auto _ : state) {
    code.pc = code.startOffset;
    code.yield = 0;
    // The interpreter loop's instruction step.
    while (!code.yield && code.pc < code.codeSize) {
      uint32_t word = adv::AdvCodeFetch(ctx);
      code.currentCommand = word;
      adv::AdvCoreInstructionRun(ctx, word);
      ++instructions;
    }
    benchmark::DoNotOptimize(ctx->registers[2]);
  }
  state.SetItemsProcessed(state.iterations() * LoopCount);
  state.counters["instructions"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
  state.counters["per_iteration"] = InstructionsPerIteration;
  adv::AdvScriptFilesFree(ctx);
  adv::AdvSetStartTaskData(nullptr);
  sys::setDebugOutputSink({});
}
BENCHMARK(ScriptLoop)->Unit(benchmark::kMillisecond);

void RunWholeLoop(benchmark::State& state, adv::ScriptLoopKind kind) {
  sys::setDebugOutputSink([](std::string_view) {});
  std::unique_ptr<adv::StartTaskData> data = InstallLoop(state);
  if (!data) return;
  adv::AdvScriptLoopKindSet(kind);
  adv::ScriptContext* ctx = &data->context;
  for (auto _ : state) {
    ctx->code.pc = ctx->code.startOffset;
    adv::AdvScriptRun(ctx);  // ends at the script's end instruction
    benchmark::DoNotOptimize(ctx->registers[2]);
  }
  state.SetItemsProcessed(state.iterations() * LoopCount);
  adv::AdvScriptFilesFree(ctx);
  adv::AdvSetStartTaskData(nullptr);
  adv::AdvScriptLoopKindSet(adv::ScriptLoopKind::PreDecoded);
  sys::setDebugOutputSink({});
}

void ScriptRun(benchmark::State& state) { RunWholeLoop(state, adv::ScriptLoopKind::PreDecoded); }
BENCHMARK(ScriptRun)->Unit(benchmark::kMillisecond);

void ScriptRunChecked(benchmark::State& state) { RunWholeLoop(state, adv::ScriptLoopKind::Checked); }
BENCHMARK(ScriptRunChecked)->Unit(benchmark::kMillisecond);

void LuaLoop(benchmark::State& state) {
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  const std::string source = "local n = " + std::to_string(LoopCount) +
                             "\n"
                             "local i, s = 0, 0\n"
                             "while true do\n"
                             "  s = s + i\n"
                             "  i = i + 1\n"
                             "  if not (i < n) then break end\n"
                             "end\n"
                             "return s\n";
  if (luaL_loadstring(lua, source.c_str()) != LUA_OK) {
    state.SkipWithError(lua_tostring(lua, -1));
    lua_close(lua);
    return;
  }
  int chunk = luaL_ref(lua, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(lua, LUA_REGISTRYINDEX, chunk);
    lua_call(lua, 0, 1);
    benchmark::DoNotOptimize(lua_tointeger(lua, -1));
    lua_pop(lua, 1);
  }
  state.SetItemsProcessed(state.iterations() * LoopCount);
  lua_close(lua);
}
BENCHMARK(LuaLoop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithPeerRatios(argc, argv, {{"ScriptRun", "LuaLoop"}, {"ScriptLoop", "LuaLoop"}});
}
