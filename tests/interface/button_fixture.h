// A fixture for the buttons on the layer fixture's game folder: whole frames
// of the start task with the mouse and the primary button written into the
// engine's input block before each frame, a recording command that label
// code calls with a number (record(n) in a script, bound to wait_clear), a
// yielding command (wait_frame) for idle loops, and direct calls of single
// command handlers with their arguments in push order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "format/command_codes.h"
#include "interface/button_group.h"
#include "media/sound/sound.h"
#include "presentation/layer_fixture.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_files.h"
#include "script/script_runtime.h"

namespace button_testing {

// A script of set-up lines, an idle loop that yields once a frame, and label
// code.
inline std::string WithIdle(const std::string& setup, const std::string& labels) {
  return "main:\n" + setup + "\nidle:\n    wait_frame()\n    jmp idle\n" + labels;
}

// A frame's keys: pushed, held, released and repeating masks, the wheel.
struct Keys {
  uint32_t push = 0, on = 0, pull = 0, repeat = 0;
  int32_t wheel = 0;
};

class ButtonTest : public layer_testing::LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    s_events.clear();
    // The buttons' jumps are seen through the test's own wait_clear and
    // wait_frame in place of the table's.
    checkCalls_ = false;
    adv::AdvCommandBind(adv::Command::wait_clear, nullptr);
    adv::AdvCommandBind(adv::Command::wait_frame, nullptr);
    adv::AdvCommandBind(adv::Command::wait_clear, [](adv::ScriptContext* ctx) {
      s_events.push_back(adv::AdvStackPop(ctx));
      return 1;
    });
    adv::AdvCommandBind(adv::Command::wait_frame, [](adv::ScriptContext* ctx) {
      ctx->code.yield = 1;
      return 1;
    });
    mouseX_ = -1;
    mouseY_ = -1;
  }
  void TearDown() override {
    adv::AdvButtonReleaseAll(&ctx_->buttonSystem);
    adv::AdvButtonChildLinkClear();
    TevButtonMode(0);
    if (soundUp_) {
      tev::SoundRelease();
      unsetenv("TEV_AUDIO_BACKEND");
    }
    LayerTest::TearDown();
  }

  // The sound mixer on the virtual audio device (it moves only when stepped).
  void StartSound() {
    setenv("TEV_AUDIO_BACKEND", "virtual", 1);
    ASSERT_TRUE(tev::SoundInit());
    soundUp_ = true;
  }

  // This frame's input: the mouse stays where it was put last.
  void Mouse(int32_t x, int32_t y) {
    mouseX_ = x;
    mouseY_ = y;
  }
  using Keys = button_testing::Keys;
  void SetInput(const Keys& keys) {
    tev::InputState& input = tev::g_system->input;
    input = tev::InputState{};
    input.mouseX = mouseX_;
    input.mouseY = mouseY_;
    input.keyPush = keys.push;
    input.keyOn = keys.on;
    input.keyPull = keys.pull;
    input.keyRepeat = keys.repeat;
    input.wheel = keys.wheel;
  }
  // One whole frame with the given keys; the events its labels recorded.
  std::vector<int32_t> Step(const Keys& keys = {}, uint32_t advanceMs = 16) {
    s_events.clear();
    SetInput(keys);
    Frame(advanceMs);
    SetInput({});
    return s_events;
  }
  // Frames of no keys until ms have passed.
  std::vector<int32_t> Idle(uint32_t ms) {
    std::vector<int32_t> all;
    for (uint32_t passed = 0; passed < ms; passed += 16) {
      const std::vector<int32_t> events = Step();
      all.insert(all.end(), events.begin(), events.end());
    }
    return all;
  }
  static Keys Push() { return {TEV_KEY_MOUSE_PRIMARY, 0, 0, 0, 0}; }

  // Calls a command's handler with its arguments in push order; the handler's
  // result (1 done, 0 error). The command's result lands in register 0.
  int32_t Call(adv::Command command, std::initializer_list<int32_t> arguments) {
    for (int32_t argument : arguments) adv::AdvStackPush(ctx_, argument);
    ctx_->resultRegister = 0;
    ctx_->code.currentCommand = adv::CommandCodeOf(command);
    adv::CommandHandler handler = adv::AdvCommandHandlerFind(adv::CommandCodeOf(command));
    EXPECT_NE(handler, nullptr);
    return handler ? handler(ctx_) : -1;
  }
  int32_t Result() const { return ctx_->registers[0]; }

  adv::ButtonGroup& Group(int32_t g) { return ctx_->buttonSystem.groups[g]; }
  SpriteRecord* ButtonSprite(int32_t g, int32_t b) { return adv::AdvButtonEntrySprite(Group(g).entries[b]); }
  int32_t Row(int32_t g, int32_t b) {
    TevRect rect{};
    TevSpriteGetRect(ButtonSprite(g, b), &rect);
    return rect.top / 10;
  }
  // The File.dat record of an (upper-case) name, -1 when absent.
  int32_t FileOf(const std::string& name) const {
    char padded[32] = {};
    std::memcpy(padded, name.data(), std::min(name.size(), sizeof(padded)));
    return adv::AdvFileListFind(ctx_->tables, padded);
  }

  static inline std::vector<int32_t> s_events;
  int32_t mouseX_ = -1;
  int32_t mouseY_ = -1;
  bool soundUp_ = false;
};

using Events = std::vector<int32_t>;

}  // namespace button_testing
