// Every frame of the game ends by keeping a copy of what "system.dat" and
// "access.dat" would hold, so it must stay cheap. The state is that of a
// large game: read flags for 200000 text lines, access bits for 65535 files,
// 64 entries in the access list. The frame reports bytes per second of the
// "system.dat" image; the peer is memcpy of the same bytes. Goal: a frame
// within 2x of memcpy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "TEV.h"
#include "peer_ratio.h"
#include "script/script_context.h"
#include "script/script_files.h"
#include "shell/system_files.h"
#include "shell/system_snapshot.h"
#include "sys/debug_output.h"

namespace {

constexpr uint32_t TextLines = 200000;
constexpr uint32_t Files = 65535;
constexpr int AccessEntries = 64;

struct LargeGame {
  LargeGame() {
    sys::setDebugOutputSink([](std::string_view) {});
    data = std::make_unique<adv::StartTaskData>();
    adv::AdvSetStartTaskData(data.get());
    data->readFlagBitmapLength = TextLines / 8 + 1;
    data->readFlagBitmap = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(data->readFlagBitmapLength), 1));
    data->accessBitmapLength = Files / 4 + 1;
    data->accessBitmap = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(data->accessBitmapLength), 1));
    data->accessList = TevListCreate();
    ok = data->readFlagBitmap && data->accessBitmap && data->accessList;
    for (int n = 0; ok && n < AccessEntries; ++n) {
      char name[32];
      std::snprintf(name, sizeof(name), "movie\\scene%02d", n);
      ok = adv::AdvAccessAdd(name, 1) == 1;
    }
    for (uint32_t n = 0; ok && n < data->readFlagBitmapLength; n += 3) data->readFlagBitmap[n] = 0x5A;
    for (int n = 0; n < 256; ++n) data->context.systemMemory[n] = n;
    imageSize = adv::AdvSystemDataImage(data.get()).size();
  }
  std::unique_ptr<adv::StartTaskData> data;
  size_t imageSize = 0;
  bool ok = false;
};

LargeGame& Game() {
  static LargeGame game;
  return game;
}

// A frame that changed a word of the system memory (the copy is taken
// whether or not anything changed).
void SnapshotFrame(benchmark::State& state) {
  if (!Game().ok) return state.SkipWithError("no game state");
  int32_t& word = Game().data->context.systemMemory[700];
  // The first frames size the buffers; the measured ones allocate nothing.
  adv::AdvSystemSnapshotTake(Game().data.get());
  adv::AdvSystemSnapshotTake(Game().data.get());
  for (auto _ : state) {
    ++word;
    adv::AdvSystemSnapshotTake(Game().data.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Game().imageSize));
}
BENCHMARK(SnapshotFrame);

void MemcpySystemImage(benchmark::State& state) {
  if (!Game().ok) return state.SkipWithError("no game state");
  const std::vector<uint8_t> image = adv::AdvSystemDataImage(Game().data.get());
  std::vector<uint8_t> out(image.size());
  for (auto _ : state) {
    std::memcpy(out.data(), image.data(), out.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(MemcpySystemImage);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithPeerRatios(argc, argv, {{"SnapshotFrame", "MemcpySystemImage"}});
}
