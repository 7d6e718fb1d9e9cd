// Text drawing against its peer in the same run:
//   draw/effect:0, draw/effect:3   TevFontDrawText of a Japanese line at 24 px
//                                  (system face type 0), glyphs per second
//   freetype/load_render           FreeType loading and rendering the same
//                                  characters from the same face file at 24 px
// The engine keeps the glyphs it rendered, so after the first pass it only
// blends; the peer rasterises every glyph every time, as a draw without a
// cache would.
#include <ft2build.h>

#include <string>
#include <vector>
#include FT_FREETYPE_H

#include "TEV.h"
#include "core/engine_state.h"
#include "media/font/font.h"
#include "media/font/system_face.h"
#include "peer_ratio.h"
#include "sys/text_codec.h"

namespace {

constexpr int32_t Size = 24;
constexpr int32_t Width = 1600, Height = 64;
const char* const Line = "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。";

std::u32string CodePoints(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? c : c & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) value = value << 6 | (utf8[i + k] & 0x3F);
    out.push_back(value);
    i += length;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  tev::SystemCreate();
  tev::FontSettingsSetDefaults();
  TevFontSetType(0);
  TevFontSetFontSize(Size);
  const std::string text = sys::fromUtf8(Line);
  const std::u32string characters = CodePoints(Line);
  const auto glyphs = static_cast<double>(characters.size());
  tev::SystemFace* face = tev::SystemFaceFor(0, Size);
  if (!face) {
    std::fprintf(stderr, "no system face for type 0\n");
    return 1;
  }
  const std::string faceFile = face->face().fileName();

  for (int effect : {0, 3}) {
    benchmark::RegisterBenchmark(("draw/effect:" + std::to_string(effect)).c_str(), [=](benchmark::State& state) {
      std::vector<uint32_t> pixels(size_t(Width) * Height);
      TevFontSetEffect(effect);
      TevFontBegin();
      for (auto _ : state) {
        TevFontDrawText(pixels.data(), text.c_str(), 0, 0, Width, Height);
        benchmark::DoNotOptimize(pixels.data());
      }
      TevFontEnd();
      state.counters["items_per_second"] = benchmark::Counter(glyphs * double(state.iterations()),
                                                               benchmark::Counter::kIsRate);
    });
  }
  benchmark::RegisterBenchmark("freetype/load_render", [=](benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face peer = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, faceFile.c_str(), 0, &peer) != 0) {
      state.SkipWithError("FreeType could not open the face");
      return;
    }
    FT_Set_Pixel_Sizes(peer, 0, Size);
    for (auto _ : state) {
      for (char32_t c : characters) {
        FT_Load_Char(peer, c, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP);
        benchmark::DoNotOptimize(peer->glyph->bitmap.buffer);
      }
    }
    FT_Done_Face(peer);
    FT_Done_FreeType(library);
    state.counters["items_per_second"] = benchmark::Counter(glyphs * double(state.iterations()),
                                                             benchmark::Counter::kIsRate);
  });
  return bench::RunWithPeerRatios(argc, argv,
                                  {{"draw/effect:0", "freetype/load_render"}, {"draw/effect:3", "freetype/load_render"}});
}
