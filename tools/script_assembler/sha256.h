// SHA-256 (FIPS 180-4), for the checksums of script_asm's build record: a
// damaged copy of a file cannot pass for the file the record describes by
// chance. Any thread; no state outside the call.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace scriptasm {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(std::span<const uint8_t> bytes);
// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::span<const uint8_t> bytes);

}  // namespace scriptasm
