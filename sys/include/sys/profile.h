// INI profile files, read and written with the platform's rules: section and
// key names compare without regard to ASCII letter case; writing replaces the
// key's line, or appends the key at the end of its section, or appends the
// section at the end of the file; new lines end in CR LF; every other byte of
// the file is kept as it was. A write replaces the file atomically.
//
// Paths are game paths (sys/file.h); texts are the system's bytes.
//
// Limits: a file larger than ProfileFileLimit is not read (the fallback is
// given) and not written: a write refuses it, and refuses a change that would
// take the file past the limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sys {

// The largest INI file read or written (1 MiB).
inline constexpr size_t ProfileFileLimit = size_t{1} << 20;

// The value of key in section (spaces around it removed, one pair of
// surrounding quotes taken off), or fallback when the file, the section or the
// key is missing.
std::string profileReadString(std::string_view path, std::string_view section, std::string_view key,
                              std::string_view fallback);
// The value as a signed decimal number (leading spaces, one sign, digits up to
// the first non-digit; no digits gives 0), or fallback when the key is missing.
int32_t profileReadInt(std::string_view path, std::string_view section, std::string_view key, int32_t fallback);
// Sets key in section to value (creating the file, section or key as needed);
// false when the file cannot be read or written or the limit refuses it, in
// which case it is left whole.
bool profileWriteString(std::string_view path, std::string_view section, std::string_view key,
                        std::string_view value);

// The same rules over a text in memory, for callers that hold the file's bytes.
std::string profileFindValue(std::string_view text, std::string_view section, std::string_view key, bool* found);
std::string profileSetValue(std::string_view text, std::string_view section, std::string_view key,
                            std::string_view value);

}  // namespace sys
