// The per-thread last error shared by the engine and the game program.
// It lives in the system layer so that one copy of it exists in the process:
// an engine export sets it and the game program reads it on the same thread.
#pragma once
#include <cstdint>

namespace sys {

inline constexpr uint32_t ErrorSuccess = 0;
inline constexpr uint32_t ErrorInvalidFunction = 1;
inline constexpr uint32_t ErrorFileNotFound = 2;
inline constexpr uint32_t ErrorAccessDenied = 5;
inline constexpr uint32_t ErrorInvalidHandle = 6;
inline constexpr uint32_t ErrorNotEnoughMemory = 8;
inline constexpr uint32_t ErrorInvalidParameter = 87;

// The calling thread's last error code (0 until something sets it).
uint32_t lastError();
void setLastError(uint32_t code);

}  // namespace sys
