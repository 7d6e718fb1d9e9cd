// The Ogg Vorbis writer (see ogg_writer.h).
#include "ogg_writer.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace oggwriter {
namespace {

// Appends the page's header bytes and then its body bytes, which libogg keeps in two separate
// buffers.
void Append(std::string* out, const ogg_page& page) {
  out->append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
  out->append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

}  // namespace

std::string EncodeOggVorbis(const std::vector<int16_t>& samples, int channels, int rate, float quality) {
  // Any channel count other than 1 or 2 gives an empty string, the same result as a failed encoder
  // setup.
  if (channels < 1 || channels > 2) return {};
  vorbis_info info;
  vorbis_info_init(&info);
  // At this point only info has been initialised, so it is the only thing this failure path has to
  // clear.
  if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
    vorbis_info_clear(&info);
    return {};
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  // A fixed serial number: the same input gives the same bytes.
  ogg_stream_init(&stream, 0x7465760a);

  std::string out;
  ogg_packet header, commentHeader, codeHeader;
  // The three Vorbis header packets go in before any audio. The flush below forces them out onto
  // their own pages, ahead of every audio page.
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentHeader);
  ogg_stream_packetin(&stream, &codeHeader);
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) Append(&out, page);

  // Only whole frames are coded, so a trailing sample short of a full frame is dropped; for
  // example, 5 stereo samples give 2 frames.
  const size_t frames = samples.size() / size_t(channels);
  constexpr size_t Chunk = 1024;
  size_t done = 0;
  bool ended = false;
  while (!ended) {
    // Each pass feeds at most 1024 frames. Once done reaches frames, count is 0 and the
    // end-of-input branch runs; with no samples, that happens on the very first pass.
    const size_t count = std::min(Chunk, frames - done);
    if (count > 0) {
      // The encoder's buffer has one array per channel, so the interleaved input is split across
      // them; dividing by 32768 maps -32768..32767 into -1..1.
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
      for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c) buffer[c][i] = samples[(done + i) * size_t(channels) + size_t(c)] / 32768.0f;
      vorbis_analysis_wrote(&dsp, static_cast<int>(count));
      done += count;
    } else {
      // Writing zero frames marks the end of input, so the encoder gives up its last blocks and
      // flags the final packet as end of stream.
      vorbis_analysis_wrote(&dsp, 0);
    }
    // Drains every block the encoder has ready; each block is analysed and then passed through
    // bitrate management before any packets come out.
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        // pageout returns only full pages; seeing the end-of-stream page ends the outer loop after
        // this pass.
        while (ogg_stream_pageout(&stream, &page) != 0) {
          Append(&out, page);
          if (ogg_page_eos(&page)) ended = true;
        }
      }
    }
    // After the end of input, flush forces out the partly filled last page, and the loop stops
    // whether or not an end-of-stream page was seen.
    if (count == 0) {
      while (ogg_stream_flush(&stream, &page) != 0) Append(&out, page);
      ended = true;
    }
  }
  // Teardown runs in the reverse order of setup.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

}  // namespace oggwriter
