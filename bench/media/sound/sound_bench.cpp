// Sound benchmarks, each against its limit or peer in the same run:
//   mix/124_channels    one second of output with 124 whole-sound buffers
//                       playing (volumes, pans, some resampled), against real
//                       time: printed as the share of one core it takes
//   ogg/engine_load     a whole Ogg sound loaded into a channel through
//                       TevSoundLoad, against ogg/ov_read, libvorbisfile
//                       decoding the same file into memory
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "media/sound/sound.h"
#include "ogg_writer.h"
#include "peer_ratio.h"
#include "sys/audio_device.h"

namespace {

constexpr int Channels = 124;

std::vector<int16_t> Tone(size_t frames, double hz) {
  std::vector<int16_t> samples;
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / 44100.0;
    samples.push_back(int16_t(6000 * std::sin(2 * 3.14159265 * hz * t)));
    samples.push_back(int16_t(5000 * std::sin(2 * 3.14159265 * hz * 1.5 * t)));
  }
  return samples;
}

void MixChannels(benchmark::State& state) {
  sys::audioDeviceOpen("virtual");
  const std::vector<int16_t> pcm = Tone(44100 * 2, 330);
  for (int i = 0; i < Channels; ++i) {
    // Most at the device rate, every fourth at 22050 Hz (resampled).
    const int32_t rate = i % 4 == 3 ? 22050 : 44100;
    sys::AudioBuffer* buffer = sys::audioBufferCreate({rate, 2, 16}, uint32_t(pcm.size() * 2));
    sys::audioBufferWrite(buffer, 0, pcm.data(), uint32_t(pcm.size() * 2));
    sys::audioBufferSetVolume(buffer, -(i * 37 % 3000));
    sys::audioBufferSetPan(buffer, (i * 113 % 4000) - 2000);
    sys::audioBufferPlay(buffer, true);
  }
  for (auto _ : state) {
    sys::audioVirtualStep(44100);
    benchmark::DoNotOptimize(sys::audioVirtualTakeMixed());
  }
  state.SetItemsProcessed(state.iterations());  // seconds of output
  sys::audioDeviceClose();
}
BENCHMARK(MixChannels)->Name("mix/124_channels")->Unit(benchmark::kMillisecond);

struct OggFile {
  std::filesystem::path folder;
  std::string name = "bench.ogg";
  std::filesystem::path path() const { return folder / name; }
};

const OggFile& File() {
  static const OggFile file = [] {
    OggFile made;
    made.folder = std::filesystem::temp_directory_path() / ("tev_sound_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(made.folder);
    const std::string ogg = oggwriter::EncodeOggVorbis(Tone(44100 * 10, 440), 2, 44100);
    std::ofstream(made.path(), std::ios::binary).write(ogg.data(), std::streamsize(ogg.size()));
    return made;
  }();
  return file;
}

void EngineLoad(benchmark::State& state) {
  setenv("TEV_AUDIO_BACKEND", "virtual", 1);
  tev::SystemCreate();
  TevSystemPathInit();
  TevSystemPathSet(File().folder.string().c_str());
  if (!tev::SoundInit()) {
    state.SkipWithError("no sound");
    return;
  }
  const std::string name = File().name;
  int64_t bytes = 0;
  for (auto _ : state) {
    const SoundChannelHandle handle = TevSoundLoad(name.c_str(), 5, nullptr);
    if (!handle) {
      state.SkipWithError("load failed");
      break;
    }
    bytes += TevSoundGetParamByType(5, 0, 4);
    state.PauseTiming();
    TevSoundRelease(handle);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes);
  tev::SoundRelease();
  TevSystemPathUninit();
  tev::SystemDestroy();
}
BENCHMARK(EngineLoad)->Name("ogg/engine_load")->Unit(benchmark::kMillisecond);

void OvRead(benchmark::State& state) {
  const std::string path = File().path().string();
  int64_t bytes = 0;
  for (auto _ : state) {
    // The file decoded whole into memory.
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) {
      state.SkipWithError("ov_fopen failed");
      break;
    }
    std::vector<char> pcm(size_t(ov_pcm_total(&file, -1)) * 4);
    size_t done = 0;
    int section = 0;
    long got = 0;
    while (done < pcm.size() && (got = ov_read(&file, pcm.data() + done, int(pcm.size() - done), 0, 2, 1, &section)) > 0)
      done += size_t(got);
    ov_clear(&file);
    bytes += int64_t(done);
    benchmark::DoNotOptimize(pcm.data());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(OvRead)->Name("ogg/ov_read")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The Ogg file is encoded and written here, before any benchmark runs: made
  // on first use, it would be made inside whichever load ran first.
  File();
  const int result = bench::RunWithPeerRatios(
      argc, argv, {{"ogg/engine_load", "ogg/ov_read"}}, [](const bench::PeerRatioReporter& reporter) {
        const double rate = reporter.MedianRate("mix/124_channels");
        if (rate > 0)
          std::printf("  %-44s %5.2f%% of one core (goal at most 5%%)\n", "mix/124_channels", 100.0 / rate);
      });
  std::filesystem::remove_all(File().folder);
  return result;
}
