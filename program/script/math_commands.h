// Random numbers and fixed-point mathematics (command group 0x14). The
// mathematical commands take and give numbers scaled by 10000 (1.5 is 15000);
// angles are in radians. Game thread (or the work-thread interpreter).
#pragma once

#include <cstdint>

namespace adv {

inline constexpr double FixedPointScale = 10000.0;

// A computed value as a 32-bit result: truncated toward zero; a value that is
// not finite or lies outside the 32-bit range gives -2147483648.
int32_t AdvFixedPointResult(double value);
// Binds the handlers of group 0x14 in the CommandGroupTable.
void AdvMathCommandsBind();

}  // namespace adv
