// A fixture for the action engine: layer objects with painted sprites, lines
// added straight into the action sets, and frames of the action step on the
// fake clock (the frame sets cleared first, as the start task does).
#pragma once

#include <cstring>
#include <initializer_list>

#include "presentation/action_engine.h"
#include "presentation/action_types.h"
#include "presentation/layer_fixture.h"
#include "presentation/layer_object.h"
#include "sys/clock.h"

namespace action_testing {

class ActionTest : public layer_testing::LayerTest {
 protected:
  void TearDown() override {
    adv::AdvActionUninitAll(&State());
    LayerTest::TearDown();
  }

  adv::ActionState& State() { return ctx_->actionState; }
  adv::ActionSet& Set(int32_t n) { return State().set[n]; }

  // Sprite layer n's object with a painted width x height sprite.
  adv::LayerObject* Object(int32_t n, int32_t width = 8, int32_t height = 8) {
    adv::LayerObject* object = adv::AdvLayerObjectCreate(adv::ObjectKindLayer, n);
    object->hSprite = adv::AdvSpriteLoad("#FFFF0000", width, height, 0);
    return object;
  }
  static int32_t PoolIndexOf(const adv::LayerObject* object) { return object->poolIndex; }

  // Appends a line to section s of set n.
  adv::ActionLine& Add(int32_t n, int32_t s, uint32_t type, uint32_t time, std::initializer_list<int32_t> words) {
    adv::ActionSection& section = Set(n).section[s];
    adv::ActionLine& line = section.line[section.nLines++];
    line = adv::ActionLine{};
    int i = 0;
    for (int32_t word : words) line.param[i++] = word;
    line.nType = type;
    line.dwTime = time;
    adv::AdvActionSetFilled(&State(), n);
    return line;
  }

  void Start(int32_t n, int32_t mode, int32_t count) {
    Set(n).nMode = mode;
    Set(n).nCount = count;
    adv::AdvActionStart(&Set(n));
  }

  // Advances the clock by ms and runs one action step.
  void Step(uint32_t ms) {
    sys::clockAdvance(ms);
    TevUpdateTime();
    adv::AdvLayerObjectClearFrameSets();
    adv::AdvActionUpdate(&State());
  }
};

}  // namespace action_testing
