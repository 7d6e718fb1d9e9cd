// A game host in debug mode, for the debug windows' screenshot test: the
// engine with its debug windows beside a 320 x 240 game window on the
// software renderer, an output window of its own ("output", key 16) that
// gets a line now and then, and an orderly end once a file "end" appears in
// the program folder (or after two minutes at most).
#include <filesystem>
#include <string>

#include "TEV.h"

namespace {

std::filesystem::path g_endFile;
int32_t g_frames = 0;
TevRender* g_render = nullptr;

int32_t Step(void*) {
  ++g_frames;
  if (g_frames % 30 == 1) TevDebugPrintf(16, "", "frame %d", g_frames);
  if (g_frames % 30 == 0 && (std::filesystem::exists(g_endFile) || g_frames > 60 * 120)) TevEnd();
  return 0;
}

int32_t First() {
  g_render = TevRenderInit();
  TevRenderSetActive(g_render);
  void* data = nullptr;
  return TevTaskCreate(Step, nullptr, 4, &data, 1, nullptr, "host") ? 1 : 0;
}

}  // namespace

int main(int, char** argv) {
  g_endFile = std::filesystem::absolute(argv[0]).parent_path() / "end";
  TevSystemParameters params{};
  TevDefaultCreate(&params);
  params.debug = 1;
  params.engineFlags &= ~0x8u;  // the software renderer
  params.windowTitle = "debug host";
  params.windowX = 0;
  params.windowY = 0;
  params.clientWidth = 320;
  params.clientHeight = 240;
  params.firstFunction = First;
  if (TevInit(&params) != 1) return 2;
  // The game's own output window, made before the run as a game's host does.
  TevDebugWindowCreate(16, "output", 1);
  const int32_t code = TevRun();
  // The host's render object is its own to release, as a game's start task
  // releases its one.
  TevRenderSetActive(nullptr);
  TevRenderUninit(g_render);
  TevUninit();
  return code;
}
