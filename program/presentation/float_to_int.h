// Float-to-integer truncation for values that come from script arguments and
// animation files: toward zero like a cast, but a value beyond the 32-bit
// range saturates and NaN gives 0, instead of being undefined.
#pragma once

#include <cmath>
#include <cstdint>

namespace adv {

inline int32_t TruncToInt32(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace adv
