// Snapshots happen at every text line, so taking one and packing it as the
// previous snapshot must stay cheap. The state is the demo's kind: the
// interpreter's blocks with a few values set, empty layers and the blocks of
// the owners still to come in their empty form, a 128 x 72 thumbnail. Each
// reports bytes per second of the snapshot; the peer is memcpy of the same
// bytes. Goals: taking within 2x of memcpy, packing within 4x.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "TEV.h"
#include "peer_ratio.h"
#include "script/save_buffer.h"
#include "script/save_points.h"
#include "script/script_context.h"
#include "shell/program_values.h"
#include "sys/debug_output.h"

namespace {

struct DemoState {
  DemoState() {
    sys::setDebugOutputSink([](std::string_view) {});
    adv::AdvProgramValues().gameWidth = 1280;
    adv::AdvProgramValues().gameHeight = 720;
    data = std::make_unique<adv::StartTaskData>();
    adv::AdvSetStartTaskData(data.get());
    ctx = &data->context;
    ctx->returnList = TevListCreate();
    ok = adv::AdvSaveStateInit(ctx) == 1;
    ctx->saveState.thumbnailFlag = 0;  // the thumbnail is the engine's work, not the snapshot's
    for (int n = 0; n < 64; ++n) ctx->userMemory[n] = n * 7;
    std::strcpy(ctx->strings.registers[0], "Lumaro");
    ctx->valueStackIndex = 2;
  }
  std::unique_ptr<adv::StartTaskData> data;
  adv::ScriptContext* ctx = nullptr;
  bool ok = false;
};

DemoState& Demo() {
  static DemoState demo;
  return demo;
}

int32_t SnapshotLength() {
  adv::SaveState& save = Demo().ctx->saveState;
  save.position = 0;
  adv::AdvSnapshotTake(Demo().ctx);
  return save.position;
}

void SnapshotTake(benchmark::State& state) {
  if (!Demo().ok) return state.SkipWithError("no save state");
  adv::SaveState& save = Demo().ctx->saveState;
  for (auto _ : state) {
    save.position = 0;
    adv::AdvSnapshotTake(Demo().ctx);
    benchmark::DoNotOptimize(save.stateBuffer);
  }
  state.SetBytesProcessed(state.iterations() * save.position);
}
BENCHMARK(SnapshotTake);

void SnapshotPack(benchmark::State& state) {
  if (!Demo().ok) return state.SkipWithError("no save state");
  const int32_t length = SnapshotLength();
  adv::SaveState& save = Demo().ctx->saveState;
  for (auto _ : state) {
    const size_t packed = adv::AdvWordPack(save.stateBuffer, static_cast<size_t>(length), save.previousBuffer,
                                           adv::SaveBufferSize);
    benchmark::DoNotOptimize(packed);
  }
  state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(SnapshotPack);

void MemcpySnapshot(benchmark::State& state) {
  if (!Demo().ok) return state.SkipWithError("no save state");
  const int32_t length = SnapshotLength();
  std::vector<uint8_t> out(static_cast<size_t>(length));
  for (auto _ : state) {
    std::memcpy(out.data(), Demo().ctx->saveState.stateBuffer, out.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(MemcpySnapshot);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithPeerRatios(argc, argv, {{"SnapshotTake", "MemcpySnapshot"}, {"SnapshotPack", "MemcpySnapshot"}});
}
