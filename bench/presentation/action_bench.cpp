// The action step runs every frame over all 16 sets. The heaviest load a
// script can build: 16 sets of 60 sections, each running a straight line on
// a live layer object. The limit is the frame period of 16.7 ms at 60 frames
// per second: "frame_percent" reports the share of it one step takes (CPU
// time); the goal is below 2 %.
#include <benchmark/benchmark.h>

#include <memory>

#include "TEV.h"
#include "core/engine_state.h"
#include "presentation/action_engine.h"
#include "presentation/action_types.h"
#include "presentation/layer_object.h"
#include "script/script_context.h"
#include "sys/clock.h"
#include "sys/debug_output.h"

namespace {

constexpr double FramePeriodSeconds = 1.0 / 60.0;

// The layer objects need a sprite for the lines to write their progress; the
// straight line never reaches into it, so a stand-in address serves.
alignas(16) unsigned char StandInSprite[64];

void ActionUpdate(benchmark::State& state) {
  sys::setDebugOutputSink([](std::string_view) {});
  if (!tev::SystemCreate()) return state.SkipWithError("no engine state");
  sys::clockInstallFake(1000);
  TevUpdateTime();
  auto data = std::make_unique<adv::StartTaskData>();
  adv::AdvSetStartTaskData(data.get());
  adv::ActionState& actions = data->context.actionState;
  adv::LayerObject* objects[adv::LayerCount];
  for (int32_t n = 0; n < adv::LayerCount; ++n) {
    objects[n] = adv::AdvLayerObjectCreate(adv::ObjectKindLayer, n);
    objects[n]->hSprite = reinterpret_cast<SpriteRecord*>(StandInSprite);
  }
  for (int32_t set = 0; set < adv::ActionSetCount; ++set) {
    for (int32_t s = 0; s < adv::ActionSectionCount; ++s) {
      adv::ActionSection& section = actions.set[set].section[s];
      adv::ActionLine& line = section.line[section.nLines++];
      line.param[0] = objects[(set * adv::ActionSectionCount + s) % adv::LayerCount]->poolIndex;
      line.param[1] = 100 + s;
      line.param[2] = -50;
      line.nType = adv::ActionTypeStraight;
      line.dwTime = 100000000;
    }
    actions.set[set].nMode = adv::ActionModeRun;
    actions.set[set].nCount = 200000000;
    adv::AdvActionStart(&actions.set[set]);
  }
  for (auto _ : state) {
    sys::clockAdvance(16);
    TevUpdateTime();
    adv::AdvLayerObjectClearFrameSets();
    adv::AdvActionUpdate(&actions);
    benchmark::DoNotOptimize(objects[0]->frame.actionPosition);
  }
  state.counters["frame_percent"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * FramePeriodSeconds / 100.0,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  adv::AdvActionUninitAll(&actions);
  for (adv::LayerObject* object : objects) {
    object->hSprite = nullptr;
    adv::AdvLayerObjectReleaseNow(object);
  }
  adv::AdvSetStartTaskData(nullptr);
  sys::clockRemoveFake();
}
BENCHMARK(ActionUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
