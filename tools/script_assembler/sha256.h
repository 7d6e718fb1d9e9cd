// SHA-256 (FIPS 180-4), for the checksums of script_asm's build record: a
// damaged copy of a file cannot pass for the file the record describes by
// chance. Any thread; no state outside the call.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace scriptasm {

// The digest of bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::span<const uint8_t> bytes);

}  // namespace scriptasm
