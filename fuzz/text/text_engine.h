// What the message-text fuzz targets share: the engine state with a software
// renderer (no window) and a render object, so that text sprites can be made
// and locked; a small font set of 12 and 24 pixels written to a search
// folder; and a start-task block for the script context.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "media/font/font.h"
#include "media/render/dib_renderer.h"
#include "script/script_context.h"
#include "support/fuzz_support.h"
#include "support/park_threads.h"

namespace text_fuzz {

// A font set with solid square glyphs for the kana and symbol rows and ASCII.
inline std::vector<uint8_t> FontSet(int32_t size) {
  std::vector<uint8_t> file;
  auto put = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = uint8_t(value >> (8 * i));
  };
  const size_t entries = 255 * 3 + 256;
  file.assign(entries * 4 + 24, 0);
  for (size_t i = 0; i < entries; ++i) put(i * 4, uint32_t(entries * 4));
  const uint32_t side = uint32_t(size - 2), padded = (side + 3) & ~3u;
  const size_t glyph = file.size();
  file.resize(glyph + 24 + size_t(padded) * side, 64);
  put(glyph, side);
  put(glyph + 4, side);
  put(glyph + 8, 0);
  put(glyph + 12, uint32_t(size));
  put(glyph + 16, uint32_t(size));
  put(glyph + 20, padded * side);
  for (uint32_t high : {0x81u, 0x82u})
    for (uint32_t low = 0x40; low <= 0xFC; ++low) put((255 * (high - 0x80) + low) * 4, uint32_t(glyph));
  for (uint32_t c = 0x21; c < 0x7F; ++c) put(c * 4, uint32_t(glyph));
  tev::TextMetrics metrics{};
  metrics.tmHeight = size;
  metrics.tmAscent = size;
  const size_t tail = file.size();
  file.resize(tail + sizeof(metrics));
  std::memcpy(file.data() + tail, &metrics, sizeof(metrics));
  return file;
}

struct Engine {
  TevRender* render = nullptr;
  std::unique_ptr<adv::StartTaskData> start = std::make_unique<adv::StartTaskData>();
};

inline std::string FontSetName(int32_t size) { return "fuzz" + std::to_string(size) + ".fnt"; }

// Brings the engine up once for the run; null when it cannot.
inline Engine* Up() {
  static Engine* engine = [] () -> Engine* {
    fuzz::QuietLog();
    if (!tev::SystemCreate()) return nullptr;
    tev::FontSettingsSetDefaults();
    const std::filesystem::path folder = fuzz::TargetFolder();
    TevSystemPathInit();
    TevSystemPathSet(folder.string().c_str());
    for (int32_t size : {12, 24}) {
      const std::vector<uint8_t> set = FontSet(size);
      std::ofstream(folder / FontSetName(size), std::ios::binary)
          .write(reinterpret_cast<const char*>(set.data()), set.size());
    }
    fuzz::KeepFolderListings(folder);
    for (int32_t size : {12, 24}) TevFontOrgSetLoad(FontSetName(size).c_str());
    // The font sets are freed before the list that holds them goes at exit.
    std::atexit([] { TevFontUnload(); });
    tev::RendererCreateParams params{};
    params.clientWidth = params.virtualWidth = 512;
    params.clientHeight = params.virtualHeight = 512;
    tev::DibRenderer* renderer = nullptr;
    fuzz::ParkThreadsStartedBy([&] { renderer = tev::DibRenderer::Create(params); });
    if (!renderer || !renderer->ImageStoreCreate(64)) return nullptr;
    tev::g_system->dibRenderer = renderer;
    auto* made = new Engine;
    made->render = TevRenderInit();
    TevRenderSetActive(made->render);
    made->start->context.render = made->render;
    made->start->context.returnList = TevListCreate();
    adv::AdvSetStartTaskData(made->start.get());
    return made;
  }();
  return engine;
}

}  // namespace text_fuzz
