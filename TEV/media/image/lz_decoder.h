// The LZ stream of GE images and delta images.
//
// Limits: the unpacked size is at most MaxUnpackedSize (64 MiB, the size of a
// renderer's scratch block). A stream that ends before the unpacked size is
// reached, or that refers back to a byte before the start of the output (or to
// the position being written), is refused. A last item that would run past the
// unpacked size is cut at it.
#pragma once

#include <cstdint>
#include <span>

namespace tev {

inline constexpr uint32_t MaxUnpackedSize = 64u << 20;

// Unpacks source until exactly destination.size() bytes are produced. True on
// success; false (with a log line) when the stream is refused, in which case
// the destination holds whatever was unpacked before the fault, and up to 31
// bytes after that may have been written over. Nothing outside the
// destination is ever written, nor anything outside the source read.
bool GeLzDecompress(std::span<uint8_t> destination, std::span<const uint8_t> source);

}  // namespace tev
