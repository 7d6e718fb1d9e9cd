// The engine brought up part by part for a test, the way engine
// initialisation would, without its threads: the engine state, the task
// scheduler, the file layer, the shared load buffer, a hidden window, the
// software renderer and a render object. A fixture starts the parts it needs
// (each needs the ones listed before it) and Stop() takes down whatever is up,
// in the reverse order; the destructor does the same.
//
// Parts still to come start on their virtual back ends, never on a device:
// sound on the virtual-clock audio device, fonts on the font files of the
// build. Each gets a Part value, a Start function and a case in StopPart,
// placed after the parts it needs.
//
// Runs on the test's thread, which plays the UI and the game thread at once.
#pragma once

#include <cstdint>
#include <string>

#include "TEV.h"

namespace sys {
class Window;
}
namespace tev {
class DibRenderer;
}

namespace testing_support {

class EngineHarness {
 public:
  // The parts, in the order they come up.
  enum class Part { State, Tasks, FileLayer, LoadBuffer, Window, Renderer, Render, Count };

  EngineHarness() = default;
  ~EngineHarness() { Stop(); }
  EngineHarness(const EngineHarness&) = delete;
  EngineHarness& operator=(const EngineHarness&) = delete;

  // Each Start records a test failure and returns false when its part cannot
  // come up. checkAllFreed: when the state goes, every counted block must
  // have been freed by then.
  bool StartState(bool checkAllFreed = false);
  bool StartTasks();
  // The file layer's search list, with searchFolder in it unless empty.
  bool StartFileLayer(const std::string& searchFolder = "");
  bool StartLoadBuffer();
  // SDL video and a hidden window with a client of that size.
  bool StartWindow(int32_t width, int32_t height);
  // The software renderer at a virtual size equal to its client size, drawing
  // into the window when one is up (without one, presents fail and draws
  // work), installed as the engine's renderer with its image store. The
  // engine's start-up record and clear colour are set as initialisation sets
  // them.
  bool StartSoftwareRenderer(int32_t width, int32_t height, int32_t imageSlots = 64);
  // A render object, made the active one.
  bool StartRender();

  // Takes one part down now (a no-op when it is not up); the parts after it
  // stay up.
  void StopPart(Part part);
  // Takes down every part that is up, the last one first.
  void Stop();
  bool IsUp(Part part) const { return up_[static_cast<int>(part)]; }

  // What the parts made; null while their part is down. Tests may take the
  // render object down themselves and clear render.
  sys::Window* window = nullptr;
  tev::DibRenderer* renderer = nullptr;
  TevRender* render = nullptr;

 private:
  void MarkUp(Part part) { up_[static_cast<int>(part)] = true; }

  bool up_[static_cast<int>(Part::Count)] = {};
  bool checkAllFreed_ = false;
};

}  // namespace testing_support
