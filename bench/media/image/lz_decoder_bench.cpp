// LZ decoding of a GE image's planes against memcpy of the same output
// (bytes of output per second), on two pictures of 1024 x 768:
//   lz/decode        the benchmark picture: gradients, flat shapes and mild
//                    noise, which packs into long back references
//   lz/decode-noisy  the same picture with grain of up to 31 on every colour
//                    channel, which packs into literal runs and short
//                    references
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "media/image/image_fixtures.h"
#include "media/image/lz_decoder.h"
#include "peer_ratio.h"

namespace {

constexpr int32_t Width = 1024, Height = 768;

// The planes of a GE method-1 image of the picture, as the LZ stream holds them.
fixtures::Bytes Planes(const std::vector<uint32_t>& picture) {
  fixtures::Bytes planes(picture.size() * 4);
  for (size_t i = 0; i < picture.size(); ++i)
    for (int c = 0; c < 4; ++c) planes[size_t(c) * picture.size() + i] = uint8_t(picture[i] >> (24 - 8 * c));
  return planes;
}

void RegisterDecode(const std::string& name, uint32_t noise) {
  const fixtures::Bytes planes = Planes(bench::MakePicture(Width, Height, noise));
  auto stream = std::make_shared<const fixtures::Bytes>(fixtures::LzPack(planes));
  const size_t size = planes.size();
  benchmark::RegisterBenchmark(name.c_str(), [stream, size](benchmark::State& state) {
    fixtures::Bytes unpacked(size);
    for (auto _ : state) {
      if (!tev::GeLzDecompress(unpacked, *stream)) state.SkipWithError("decode failed");
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    state.counters["packed"] = double(stream->size()) / double(size);
  });
}

}  // namespace

int main(int argc, char** argv) {
  RegisterDecode("lz/decode", 0);
  RegisterDecode("lz/decode-noisy", 31);
  benchmark::RegisterBenchmark("lz/memcpy", [](benchmark::State& state) {
    const fixtures::Bytes from(size_t(Width) * Height * 4, 0x5A);
    fixtures::Bytes to(from.size());
    for (auto _ : state) {
      std::memcpy(to.data(), from.data(), from.size());
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
  });
  return bench::RunWithPeerRatios(argc, argv, {{"lz/decode", "lz/memcpy"}, {"lz/decode-noisy", "lz/memcpy"}});
}
