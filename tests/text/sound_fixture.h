// A fixture for the sound commands on a game folder of its own: the engine
// state, the file layer and the sound mixer on the virtual-clock audio
// device, a 1280-wide view, a fake frame clock and an observer that keeps
// every log line. Tests write sound files into "data", assemble scripts that
// call the commands and run them as the interpreter does, one "frame" (up to
// the next yield) at a time.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "media/sound/sound.h"
#include "script/command_group_table.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "shell/game_folder_fixture.h"
#include "shell/system_files.h"
#include "support/frame_input.h"
#include "support/wave_file.h"
#include "sys/audio_device.h"
#include "sys/clock.h"
#include "sys/lock.h"
#include "text/bgm.h"
#include "text/sound_effect.h"
#include "text/sound_state.h"
#include "text/voice.h"

namespace sound_testing {

using Bytes = std::vector<uint8_t>;

using testing_support::Wave;

// One log line as AdvLog wrote it.
struct LogLine {
  int32_t key;
  std::string text;
};

class SoundCommandTest : public GameFolderTest {
 protected:
  static constexpr int32_t ViewWidth = 1280;

  void SetUp() override {
    GameFolderTest::SetUp();
    ASSERT_TRUE(engine_.StartSound());
    tev::g_system->params.virtualWidth = ViewWidth;
    tev::g_system->params.virtualHeight = 720;
    sys::clockInstallFake(1000);
    TevUpdateTime();
    testing_support::ClearFrameInput();
    adv::AdvScriptContextIdSet(adv::ContextMain);
    adv::AdvScriptFrameHookSet(nullptr);
    Lines().clear();
    adv::AdvLogObserverSet(&Observe);
    // A fresh state as a new "system.dat" gives it.
    adv::AdvSoundSettingsDefaults(&ctx_->soundState);
    for (adv::BgvChannel& channel : ctx_->soundState.bgv) channel.enabled = 1;
  }

  void TearDown() override {
    adv::AdvSeReleaseAll(&ctx_->soundState);
    adv::AdvBgmReleaseAll(&ctx_->soundState);
    adv::AdvVoiceReset(&ctx_->soundState);
    adv::AdvLogObserverSet(nullptr);
    TevMemoryFree(ctx_->saveState.stateBuffer);
    ctx_->saveState.stateBuffer = nullptr;
    sys::clockRemoveFake();
    adv::AdvSystemBitmapsFree(data_.get());
    GameFolderTest::TearDown();
  }

  static std::vector<LogLine>& Lines() {
    static std::vector<LogLine> lines;
    return lines;
  }
  static std::mutex& LinesLock() {
    static std::mutex lock;
    return lock;
  }
  static void Observe(int32_t key, const char* line) {
    std::lock_guard<std::mutex> guard(LinesLock());
    Lines().push_back({key, line});
  }
  // Whether a line with that key and text was logged.
  static bool Logged(int32_t key, const std::string& text) {
    std::lock_guard<std::mutex> guard(LinesLock());
    for (const LogLine& line : Lines())
      if (line.key == key && line.text == text) return true;
    return false;
  }
  static bool LoggedContaining(const std::string& part) {
    std::lock_guard<std::mutex> guard(LinesLock());
    for (const LogLine& line : Lines())
      if (line.text.find(part) != std::string::npos) return true;
    return false;
  }

  void WriteSound(const std::string& name, const Bytes& bytes) { WriteFile(root_ / "data" / name, bytes); }

  // Assembles and installs the script, with the access bitmaps its File.dat needs.
  void Load(const std::string& source) {
    GameFolderTest::Load(source);
    adv::AdvSystemBitmapsEnsure(data_.get());
  }
  // One frame of the script: its commands up to the next yield (or the end).
  void Step() {
    Run();
    ctx_->code.yield = 0;
  }
  void Script(const std::string& source) {
    Load(source);
    Step();
  }
  bool AtEnd() const { return ctx_->code.pc >= ctx_->code.codeSize; }

  // Moves the frame clock (the engine's fades run on it) and lets the sound
  // thread act on it; the virtual device plays frames of sound meanwhile.
  static void Advance(uint32_t ms) {
    sys::clockAdvance(ms);
    TevUpdateTime();
    ASSERT_TRUE(sys::audioVirtualStep(44100 * ms / 1000));
    sys::audioVirtualTakeMixed();
    ASSERT_TRUE(tev::SoundWaitPasses(2, 10000));
  }

  // What the engine channel behind a handle holds, read under the sound lock.
  // The engine's fades run on the frame clock, which the fake clock moves
  // while the engine waits for its sound thread: a fade may have ended by the
  // time it is read, so tests read a fade's length, not whether it still runs.
  struct ChannelView {
    int32_t play, loop, pause, fadetype;
    uint32_t fadetime;
    int32_t vol;
    std::string filename;
  };
  static ChannelView Channel(SoundChannelHandle handle) {
    static const int PoolOfNibble[8] = {0, 0, 3, 1, 4, 5, 6, 2};
    tev::SoundMixer* mixer = tev::SoundMixerGet();
    sys::LockGuard guard(mixer->lock);
    const tev::SoundChannel& c = mixer->pools[PoolOfNibble[handle >> 28]][handle & 0x0FFFFFFF];
    return {c.play, c.loop, c.pause, c.fadetype, c.fadetime, c.vol, std::string(c.filename, strnlen(c.filename, 32))};
  }

  adv::SoundState& State() { return ctx_->soundState; }

  // A state buffer for snapshot tests.
  void SaveBufferStart() {
    if (!ctx_->saveState.stateBuffer)
      ctx_->saveState.stateBuffer = static_cast<uint8_t*>(TevMemoryAlloc(adv::SaveBufferSize, 1));
    ctx_->saveState.position = 0;
    ctx_->saveState.loadedLength = 0;
  }
  void SaveBufferRewind() {
    ctx_->saveState.loadedLength = ctx_->saveState.position;
    ctx_->saveState.position = 0;
  }
};

}  // namespace sound_testing
