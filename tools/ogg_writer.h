// The Ogg Vorbis writer: encodes 16-bit PCM with libvorbisenc into an Ogg
// file image. Used by the sound tests, the benchmarks and the fuzz seeds to
// make their Ogg files; nothing is downloaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oggwriter {

// Encodes interleaved 16-bit samples (channels 1 or 2) at rate into an Ogg
// Vorbis file image; empty on failure.
std::string EncodeOggVorbis(const std::vector<int16_t>& samples, int channels, int rate, float quality = 0.4f);

}  // namespace oggwriter
