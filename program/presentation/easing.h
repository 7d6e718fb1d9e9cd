// Easing curves: the progress (0.0 at the start, 1.0 at the end) of a timed
// change of a layer object, from the time that has passed and the change's
// duration. Action lines and .ani steps pick a curve by its EasingType:
//   0 linear, 1 logarithmic accelerating, 2 logarithmic decelerating,
//   3 sine decelerating, 16 to 48 the entries of EasingTable;
//   every other number means the change is already at its end (1.0).
// Also the 512-step SineTable of the circle motions.
//
// Pure functions and constant tables; any thread.
#pragma once

#include <cstdint>

namespace adv {

using EasingType = uint32_t;

// Curves 0 to 3 (also called directly by action types and the .ani runner)
// and the fixed quadratic out curve of the bounce-in action. Elapsed time and
// duration are unsigned milliseconds; each caps its result at 1.0.
float AdvEaseLinear(uint32_t elapsed, uint32_t duration);
float AdvEaseLogIn(uint32_t elapsed, uint32_t duration);
float AdvEaseLogOut(uint32_t elapsed, uint32_t duration);
float AdvEaseSine(uint32_t elapsed, uint32_t duration);
float AdvEaseQuadOut(uint32_t elapsed, uint32_t duration);

// The progress of curve `type` after `elapsed` of `duration` ms. Types 16 to
// 48 take the unclamped ratio elapsed / duration and may leave 0..1 (back and
// elastic overshoot); a duration of 0 and an unknown type give 1.0.
float AdvEase(EasingType type, uint32_t elapsed, uint32_t duration);

// Entry k serves EasingType 16 + k; the argument is the ratio elapsed/duration.
using EasingFunction = float (*)(float x);
inline constexpr int EasingTableSize = 33;
extern const EasingFunction EasingTable[EasingTableSize];

// sin(2*pi*i/512) rounded to six decimals. Angles are in 1/512 of a turn:
// the sine of angle a is SineTable[a & 511], its cosine SineTable[(a + 128) & 511].
inline constexpr int SineTableSize = 512;
extern const float SineTable[SineTableSize];

}  // namespace adv
