/*
 * Brings engine parts up one at a time and takes them down in reverse, tracking each in the up_
 * flags. A Start for a part that is already up returns true without redoing it, and StopPart on a
 * part that is down does nothing. Each Start records a test failure and marks its part up only
 * once its object exists, except the window, where video is marked up before the window is
 * checked. Stop walks the Part values from the last down, so later parts, which use earlier ones,
 * go first.
 */
#include "support/engine_harness.h"

#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "core/memory.h"
#include "core/task.h"
#include "media/render/dib_renderer.h"
#include "sys/window.h"

namespace testing_support {

bool EngineHarness::StartState(bool checkAllFreed) {
  if (IsUp(Part::State)) return true;
  if (!tev::SystemCreate()) {
    ADD_FAILURE() << "the engine state could not be made";
    return false;
  }
  // The flag is only stored here; StopPart reads it when the state goes down, checking the
  // allocation count before the state is destroyed.
  checkAllFreed_ = checkAllFreed;
  MarkUp(Part::State);
  return true;
}

bool EngineHarness::StartTasks() {
  if (IsUp(Part::Tasks)) return true;
  if (!tev::TaskSystemCreate()) {
    ADD_FAILURE() << "the task scheduler could not be made";
    return false;
  }
  MarkUp(Part::Tasks);
  return true;
}

bool EngineHarness::StartFileLayer(const std::string& searchFolder) {
  // The layer is made once, but searchFolder is passed on every call, so a later call can still
  // set another folder.
  if (!IsUp(Part::FileLayer)) {
    if (TevSystemPathInit() != 1) {
      ADD_FAILURE() << "the file layer could not be made";
      return false;
    }
    MarkUp(Part::FileLayer);
  }
  if (!searchFolder.empty() && TevSystemPathSet(searchFolder.c_str()) != 1) {
    ADD_FAILURE() << "the search folder " << searchFolder << " was refused";
    return false;
  }
  return true;
}

bool EngineHarness::StartLoadBuffer() {
  if (IsUp(Part::LoadBuffer)) return true;
  if (!tev::LoadBufferCreate()) {
    ADD_FAILURE() << "the load buffer could not be made";
    return false;
  }
  MarkUp(Part::LoadBuffer);
  return true;
}

bool EngineHarness::StartWindow(int32_t width, int32_t height) {
  if (IsUp(Part::Window)) return true;
  if (!sys::videoInit()) {
    ADD_FAILURE() << "SDL video could not be brought up";
    return false;
  }
  sys::WindowDesc desc;
  desc.clientWidth = width;
  desc.clientHeight = height;
  window = sys::windowCreate(desc);
  // Marking the part up before the null check means a failed window still has StopPart shut video
  // down.
  MarkUp(Part::Window);  // video is up either way
  if (!window) {
    ADD_FAILURE() << "the hidden window could not be made";
    return false;
  }
  return true;
}

bool EngineHarness::StartSoftwareRenderer(int32_t width, int32_t height, int32_t imageSlots) {
  if (IsUp(Part::Renderer)) return true;
  // The engine state is required because the renderer is installed into it and its parameter
  // record is overwritten below.
  if (!tev::g_system) {
    ADD_FAILURE() << "the software renderer needs the engine state";
    return false;
  }
  tev::RendererCreateParams params{};
  params.hwnd = window;
  params.clientWidth = width;
  params.clientHeight = height;
  params.virtualWidth = width;
  params.virtualHeight = height;
  renderer = tev::DibRenderer::Create(params);
  if (!renderer) {
    ADD_FAILURE() << "the software renderer could not be made";
    return false;
  }
  // The part is marked up before the image store is made, so if ImageStoreCreate fails, Stop still
  // unhooks and deletes the renderer.
  MarkUp(Part::Renderer);
  tev::g_system->dibRenderer = renderer;
  TevSystemParameters& record = tev::g_system->params;
  record.clientWidth = record.virtualWidth = width;
  record.clientHeight = record.virtualHeight = height;
  tev::g_system->clearColor = 0xFF000000u;
  if (!renderer->ImageStoreCreate(imageSlots)) {
    ADD_FAILURE() << "the image store could not be made";
    return false;
  }
  return true;
}

bool EngineHarness::StartRender() {
  if (IsUp(Part::Render)) return true;
  render = TevRenderInit();
  if (!render) {
    ADD_FAILURE() << "the render object could not be made";
    return false;
  }
  MarkUp(Part::Render);
  TevRenderSetActive(render);
  return true;
}

void EngineHarness::StopPart(Part part) {
  if (!IsUp(part)) return;
  // The flag is cleared before teardown, so calling StopPart again for the same part returns at
  // once.
  up_[static_cast<int>(part)] = false;
  switch (part) {
    case Part::State:
      if (checkAllFreed_) {
        EXPECT_EQ(TevGetAllocCount(), 0) << "every counted block is freed";
      }
      tev::SystemDestroy();
      break;
    case Part::Tasks: tev::TaskSystemRelease(); break;
    case Part::FileLayer: TevSystemPathUninit(); break;
    case Part::LoadBuffer: tev::LoadBufferRelease(); break;
    case Part::Window:
      if (window) sys::windowDestroy(window);
      window = nullptr;
      sys::videoQuit();
      break;
    case Part::Renderer:
      // The engine's pointer is cleared only while it still names this renderer, so one installed
      // elsewhere is left in place.
      if (tev::g_system && tev::g_system->dibRenderer == renderer) tev::g_system->dibRenderer = nullptr;
      delete renderer;
      renderer = nullptr;
      break;
    case Part::Render:
      if (render) TevRenderUninit(render);
      render = nullptr;
      break;
    case Part::Count: break;
  }
}

void EngineHarness::Stop() {
  // Starting at Count - 1 skips Count itself: with seven parts the loop runs 6 down to 0, taking
  // Render down first and State last.
  for (int part = static_cast<int>(Part::Count) - 1; part >= 0; --part) StopPart(static_cast<Part>(part));
}

}  // namespace testing_support
