// The game program run inside the test's own process, exactly as lumaro
// starts it (its start task as the engine's first function), on a hidden
// window: the test sees every frame's picture right before it is presented
// (on the game thread), moves the fake mouse to a pixel of the game, and
// reads the save folder afterwards. The test's thread is the UI thread.
// Link: lumaro_core, test_engine_support.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "media/render/dib_renderer.h"
#include "media/render/gl/gpu_renderer.h"
#include "shell/program_values.h"
#include "shell/start_task.h"
#include "script/script_context.h"
#include "support/engine_host.h"
#include "sys/input_source.h"

namespace testing_support {

struct GameProgramRun {
  std::filesystem::path programFolder;  // the save folder is its folder "save"
  std::string productName;
  int32_t width = 1280;  // the game's size (save thumbnails are a tenth of it)
  int32_t height = 720;
  std::vector<std::filesystem::path> folders;  // the search folders, in order
  bool fullScreen = false;  // what the first-boot question gives when answered yes
  // On the GPU renderer (engineFlags bit 3 and "/DX", which keeps it where
  // GL draws with the processor), else on the software one.
  bool gpu = false;
};

// Runs the game until its script ends; frame sees each frame's back buffer.
inline void RunGameProgram(const GameProgramRun& run, const std::function<void(const tev::PixelBuffer&)>& frame) {
  adv::ProgramValues& values = adv::AdvProgramValues();
  values = adv::ProgramValues{};
  std::snprintf(values.productName, sizeof(values.productName), "%s", run.productName.c_str());
  std::snprintf(values.programFolder, sizeof(values.programFolder), "%s", run.programFolder.c_str());
  std::snprintf(values.saveFolder, sizeof(values.saveFolder), "%s", (run.programFolder / "save").c_str());
  values.gameWidth = run.width;
  values.gameHeight = run.height;
  adv::AdvSetStartTaskData(nullptr);

  TevSystemParameters params = engine_host::HiddenSoftwareParameters(run.width, run.height);
  // As many image slots as the game program asks for (the demo's snow
  // alone loads 255 flakes).
  params.imageSlots = 1535;
  params.reservedSlots = 1535;
  params.engineFlags |= 1;  // the frames go on while the window is inactive
  if (run.gpu) {
    params.engineFlags |= 8u;
    params.commandLine = "/DX";
  }
  params.virtualWidth = run.width;
  params.virtualHeight = run.height;
  params.frameRate = 60;
  params.firstFunction = adv::AdvStartTaskCreate;
  params.fullScreen = run.fullScreen ? 1 : 0;
  ASSERT_EQ(TevInit(&params), 1);
  for (const std::filesystem::path& folder : run.folders) ASSERT_EQ(TevSystemPathSet(folder.c_str()), 1);
  if (run.gpu) {
    auto* renderer = dynamic_cast<tev::Direct3DRenderer*>(tev::g_system->direct3dRenderer);
    ASSERT_NE(renderer, nullptr);
    renderer->SetFrameHook(frame);
  } else {
    auto* renderer = static_cast<tev::DibRenderer*>(tev::g_system->dibRenderer);
    ASSERT_NE(renderer, nullptr);
    renderer->SetFrameHook(frame);
  }
  TevRun();
  EXPECT_EQ(TevUninit(), 1);
}

// Moves the fake mouse to where pixel (x, y) of a game of gameWidth x
// gameHeight is shown: the game's picture stands letterboxed in the output
// rectangle of the window's client area.
inline void MoveFakeMouseTo(int32_t x, int32_t y, int32_t gameWidth, int32_t gameHeight) {
  const TevRect output = tev::g_system->geometry.outputRect;
  sys::inputFakeSetMouse(tev::g_system->mainWindow,
                         output.left + int32_t((x + 0.5) * (output.right - output.left) / gameWidth),
                         output.top + int32_t((y + 0.5) * (output.bottom - output.top) / gameHeight));
}

// What a player does again and again until the game answers: a press every
// eight frames, held for three (so a press the game let pass during a moment
// it ignores input is made again).
class Again {
 public:
  explicit Again(std::function<void(bool down)> press) : press_(std::move(press)) {}
  // One frame; true (the press let go) once the game answered.
  bool Step(bool answered) {
    if (answered) {
      press_(false);
      frames_ = 0;
      return true;
    }
    const int phase = frames_++ % 8;
    if (phase == 0) press_(true);
    if (phase == 3) press_(false);
    return false;
  }

 private:
  std::function<void(bool)> press_;
  int frames_ = 0;
};

}  // namespace testing_support
