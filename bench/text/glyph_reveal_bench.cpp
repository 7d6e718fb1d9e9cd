// One frame of the message reveal against its limit in the same run:
//   reveal/fade:1, reveal/fade:0   AdvGlyphRevealPixels over a 1280 x 256
//                                  text sprite with the front halfway
//   memcpy                         copying the same 1280 x 256 pixels
// Goal: the reveal at most 2 times the time of the copy.
#include <cstring>
#include <vector>

#include "TEV.h"
#include "peer_ratio.h"
#include "text/message_layout.h"

namespace {

constexpr int32_t Width = 1280, Height = 256;
constexpr int64_t Bytes = int64_t(Width) * Height * 4;

// A mask as a built scanline reveal leaves it: every third pixel holds text.
adv::GlyphRevealMask MakeMask() {
  adv::GlyphRevealMask mask{};
  adv::AdvGlyphMaskInit(Width - 8, Height, 24, 0, &mask);
  for (int32_t y = 0; y < mask.height; ++y)
    for (int32_t x = 0; x < mask.width; ++x) {
      const size_t i = size_t(y) * mask.width + x;
      mask.alpha[i] = x % 3 == 0 ? 255 : 0;
      mask.order[i] = static_cast<uint16_t>(y / 24 * mask.width + x);
    }
  mask.built = 1;
  return mask;
}

}  // namespace

int main(int argc, char** argv) {
  static adv::GlyphRevealMask mask = MakeMask();
  const int32_t front = (Height / 24) * mask.width / 2;
  for (int fade : {1, 0}) {
    benchmark::RegisterBenchmark(("reveal/fade:" + std::to_string(fade)).c_str(), [=](benchmark::State& state) {
      adv::TextRevealMode.fade = fade;
      std::vector<uint32_t> pixels(size_t(Width) * Height, 0x00FFFFFFu);
      for (auto _ : state) {
        adv::AdvGlyphRevealPixels(pixels.data(), Width, Height, mask, front);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
      }
      state.SetBytesProcessed(state.iterations() * Bytes);
    });
  }
  benchmark::RegisterBenchmark("memcpy", [](benchmark::State& state) {
    std::vector<uint32_t> source(size_t(Width) * Height, 0x00FFFFFFu), target(source.size());
    for (auto _ : state) {
      std::memcpy(target.data(), source.data(), size_t(Bytes));
      benchmark::DoNotOptimize(target.data());
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * Bytes);
  });
  return bench::RunWithPeerRatios(argc, argv, {{"reveal/fade:1", "memcpy"}, {"reveal/fade:0", "memcpy"}});
}
