// TevCopyFileToSpriteRGB's file reading from arbitrary bytes: the file (GE,
// BMP or TGA, told apart by its first bytes) is read through the file layer
// and copied onto a 16 x 12 sprite of the software renderer at the input's
// rectangle. The sprite's pixels and the shared load buffer must be the only
// memory touched; the result is 0 or 1.
// Input: six signed bytes (x, y, source x, source y, width, height; a
// negative width or height takes the file's), then the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TEV.h"
#include "core/engine_state.h"
#include "core/memory.h"
#include "media/render/render_device.h"
#include "support/fuzz_support.h"
#include "support/park_threads.h"

namespace {

constexpr int32_t Width = 16;
constexpr int32_t Height = 12;

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = fuzz::TargetFolder();
  return folder;
}

// The engine state, the file layer on the folder, the load buffer, a
// software renderer with its image store, a render object and one sprite;
// null when any of them cannot be had.
SpriteRecord* SetUp() {
  fuzz::QuietLog();
  if (!tev::SystemCreate() || !tev::LoadBufferCreate()) return nullptr;
  std::ofstream(Folder() / "in.img", std::ios::binary | std::ios::trunc);
  fuzz::KeepFolderListings(Folder());
  TevSystemPathInit();
  TevSystemPathSet(Folder().string().c_str());
  tev::RendererCreateParams params{};
  params.clientWidth = params.virtualWidth = Width;
  params.clientHeight = params.virtualHeight = Height;
  tev::RenderDevice* renderer = nullptr;
  fuzz::ParkThreadsStartedBy([&] { renderer = tev::DibRendererCreate(params); });
  if (!renderer || !renderer->ImageStoreCreate(4)) return nullptr;
  tev::g_system->dibRenderer = renderer;
  TevRender* render = TevRenderInit();
  if (!render) return nullptr;
  TevRenderSetActive(render);
  return TevSpriteCreate(render, Width, Height, 0);
}

SpriteRecord* Sprite() {
  static SpriteRecord* const sprite = SetUp();
  return sprite;
}

}  // namespace

// The engine comes up before the first input, so that what it keeps for the
// whole run is not taken for a leak of that input and its set-up counts for
// none.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Sprite();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SpriteRecord* sprite = Sprite();
  if (!sprite || size < 6 || size - 6 > tev::LoadBufferSize) return 0;
  const auto arg = [&](size_t i) { return static_cast<int32_t>(static_cast<int8_t>(data[i])); };
  std::ofstream(Folder() / "in.img", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 6), static_cast<std::streamsize>(size - 6));
  const int32_t result = TevCopyFileToSpriteRGB(sprite, arg(0), arg(1), "in.img", arg(2), arg(3), arg(4), arg(5));
  if (result != 0 && result != 1) std::abort();
  return 0;
}
