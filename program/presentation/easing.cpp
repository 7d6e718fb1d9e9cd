// The easing curves and the sine table (see easing.h).
//
// Arithmetic is single precision throughout, as the curves' stored results
// are floats, except the powers of two and the third to fifth powers of the
// out and in-out polynomial halves, which are taken in double precision and
// rounded to float: those are the values the animations were tuned against.
#include "presentation/easing.h"

#include <algorithm>
#include <cmath>

namespace adv {
namespace {

// Single-precision pi, used by the three sine curves and by AdvEaseSine.
constexpr float Pi = 3.1415927f;
// Scale factor of the two log curves: multiplied after 55 or 80, it turns a negative log10 into a
// positive, growing term.
constexpr float MinusHundredth = -0.01f;

// Callers rule out a zero duration before calling. Both values become floats, so 250 of 1000 gives
// 0.25, and an elapsed time beyond the duration gives more than 1.
float Ratio(uint32_t elapsed, uint32_t duration) {
  return static_cast<float>(elapsed) / static_cast<float>(duration);
}

// Caps only from above, so values below 0 pass through. A +inf (the log curves at their ends)
// becomes 1.0, and so does a NaN, because std::min returns its first argument when the comparison
// fails.
float CapAtOne(float value) { return std::min(1.0f, value); }

// 2^exponent and base^power in double precision, rounded to float.
float PowerOfTwo(float exponent) { return static_cast<float>(std::pow(2.0, static_cast<double>(exponent))); }
// Used for the third to fifth powers of the out and in-out halves; the in halves multiply in float
// instead.
float Power(float base, int power) {
  return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(power)));
}

float LinearIn(float x) { return x; }
// Reduces to x, written as the mirror 1 - in(1 - x) like the other out curves.
float LinearOut(float x) { return 1.0f - (1.0f - x); }
// Both halves reduce to x: 2x * 0.5 below the midpoint, and 1 - (2 - 2x) * 0.5 above it.
float LinearInOut(float x) { return x < 0.5f ? 2.0f * x * 0.5f : 1.0f - (2.0f - 2.0f * x) * 0.5f; }

// At x = 0.5: 1 - cos(pi/4) = 0.2929.
float SineIn(float x) { return 1.0f - std::cos(x * Pi / 2.0f); }
float SineOut(float x) { return std::sin(x * Pi / 2.0f); }
// At x = 0.5: (cos(pi/2) - 1) * -0.5 = 0.5; at x = 1: (-1 - 1) * -0.5 = 1.
float SineInOut(float x) { return (std::cos(Pi * x) - 1.0f) * -0.5f; }

float QuadIn(float x) { return x * x; }
float QuadOut(float x) { return 1.0f - (1.0f - x) * (1.0f - x); }
float QuadInOut(float x) {
  if (x < 0.5f) return 2.0f * x * x;
  const float y = 2.0f - 2.0f * x;
  return 1.0f - y * y * 0.5f;
}

float CubicIn(float x) { return x * x * x; }
float CubicOut(float x) { return 1.0f - Power(1.0f - x, 3); }
// Each in-out curve below scales its in half by 2^(n-1) (4, 8, 16) so that it reaches 0.5 at x =
// 0.5, where the out half with y = 1 also gives 0.5.
float CubicInOut(float x) {
  return x < 0.5f ? 4.0f * Power(x, 3) : 1.0f - Power(2.0f - 2.0f * x, 3) * 0.5f;
}

float QuartIn(float x) { return x * x * x * x; }
float QuartOut(float x) { return 1.0f - Power(1.0f - x, 4); }
float QuartInOut(float x) {
  return x < 0.5f ? 8.0f * Power(x, 4) : 1.0f - Power(2.0f - 2.0f * x, 4) * 0.5f;
}

float QuintIn(float x) { return x * x * x * x * x; }
float QuintOut(float x) { return 1.0f - Power(1.0f - x, 5); }
float QuintInOut(float x) {
  return x < 0.5f ? 16.0f * Power(x, 5) : 1.0f - Power(2.0f - 2.0f * x, 5) * 0.5f;
}

// Without the guard, x = 0 would give 2^-10 = 0.000977 instead of 0.
float ExpoIn(float x) { return x == 0.0f ? 0.0f : PowerOfTwo(10.0f * x - 10.0f); }
// Likewise, x = 1 would give 1 - 2^-10 = 0.99902.
float ExpoOut(float x) { return x == 1.0f ? 1.0f : 1.0f - PowerOfTwo(-10.0f * x); }
float ExpoInOut(float x) {
  if (x == 0.0f) return 0.0f;
  if (x == 1.0f) return 1.0f;
  // At x = 0.25: 2^(5 - 10) * 0.5 = 0.015625.
  if (x < 0.5f) return PowerOfTwo(20.0f * x - 10.0f) * 0.5f;
  return (2.0f - PowerOfTwo(10.0f - 20.0f * x)) * 0.5f;
}

float CircIn(float x) { return 1.0f - std::sqrt(1.0f - x * x); }
float CircOut(float x) { return std::sqrt(1.0f - (x - 1.0f) * (x - 1.0f)); }
// Two quarter circles, each over a half of the domain stretched to 0..1 and halved in height.
float CircInOut(float x) {
  if (x < 0.5f) {
    const float y = 2.0f * x;
    return (1.0f - std::sqrt(1.0f - y * y)) * 0.5f;
  }
  const float y = 2.0f - 2.0f * x;
  return (std::sqrt(1.0f - y * y) + 1.0f) * 0.5f;
}

// The back curves overshoot by the classic factor 1.70158 (and 2.5949094,
// that factor times 1.525, for the in-out form).
float BackIn(float x) { return 2.70158f * x * x * x - 1.70158f * x * x; }
// The mirror of BackIn through y = x - 1. At x = 0.5 it gives 1 - 0.3377 + 0.4254 = 1.0877,
// overshooting the end before settling at 1.
float BackOut(float x) {
  const float y = x - 1.0f;
  return 1.0f + 2.70158f * y * y * y + 1.70158f * y * y;
}
// 7.189819 is 2 * 3.5949094 (the factor plus one), doubled so that the in half can use x in place
// of y. At x = 0.5 both halves give 0.5.
float BackInOut(float x) {
  if (x < 0.5f) {
    const float y = 2.0f * x;
    return y * y * (7.189819f * x - 2.5949094f) * 0.5f;
  }
  const float y = 2.0f * x - 2.0f;
  return (y * y * (3.5949094f * y + 2.5949094f) + 2.0f) * 0.5f;
}

// Elastic curves: a sine of period 0.3 (2.0943952 = 2*pi/3 per tenth) under
// an exponential envelope; the in-out form uses period 0.45 (1.3962635).
float ElasticIn(float x) {
  // The ends are returned exactly instead of through the rounded power and sine.
  if (x == 0.0f) return 0.0f;
  if (x == 1.0f) return 1.0f;
  return -PowerOfTwo(10.0f * x - 10.0f) * std::sin((10.0f * x - 10.75f) * 2.0943952f);
}
float ElasticOut(float x) {
  if (x == 0.0f) return 0.0f;
  if (x == 1.0f) return 1.0f;
  // At x = 0.1: 2^-1 * sin(0.25 * 2.0943952) = 0.5 * 0.5 = 0.25, so the result is 1.25, the first
  // overshoot.
  return PowerOfTwo(-10.0f * x) * std::sin((10.0f * x - 0.75f) * 2.0943952f) + 1.0f;
}
float ElasticInOut(float x) {
  if (x == 0.0f) return 0.0f;
  if (x == 1.0f) return 1.0f;
  // One sine serves both halves: the in half negates and halves it under a growing envelope, and
  // the out half halves it under a shrinking one and adds 1.
  const float s = std::sin((20.0f * x - 11.125f) * 1.3962635f);
  if (x < 0.5f) return PowerOfTwo(20.0f * x - 10.0f) * s * -0.5f;
  return PowerOfTwo(10.0f - 20.0f * x) * s * 0.5f + 1.0f;
}

// The bounce: four parabolas of 7.5625 (= 2.75^2) meeting the ground at
// 1/2.75, 2/2.75 and 2.5/2.75.
float Bounce(float x) {
  // Below 1/2.75 the first parabola rises from 0 to 1 at the threshold.
  constexpr float K = 7.5625f;
  if (x < 0.36363637f) return K * x * x;
  if (x < 0.72727275f) {
    // At x = 0.5: y = -0.04545456, 7.5625 * y^2 = 0.015625, so the result is 0.765625.
    const float y = x - 0.54545456f;
    return K * y * y + 0.75f;
  }
  // This threshold is compared in double precision, unlike the other two.
  if (static_cast<double>(x) < 0.9090909090909091) {
    const float y = x - 0.8181818f;
    return K * y * y + 0.9375f;
  }
  const float y = x - 0.95454544f;
  return K * y * y + 0.984375f;
}
// Reflects Bounce in both axes, so the bounces come at the start.
float BounceIn(float x) { return 1.0f - Bounce(1.0f - x); }
float BounceOut(float x) { return Bounce(x); }
float BounceInOut(float x) {
  // Each half replays a full bounce over a doubled domain at half height. At x = 0.25 it gives (1
  // - Bounce(0.5)) * 0.5 = (1 - 0.765625) * 0.5 = 0.1171875.
  return x < 0.5f ? (1.0f - Bounce(1.0f - 2.0f * x)) * 0.5f : (Bounce(2.0f * x - 1.0f) + 1.0f) * 0.5f;
}

}  // namespace

// Eleven families in in/out/in-out triples, so EasingType 16 + 3f + k picks form k of family f.
// Type 25 is index 9 (CubicIn), and type 48 is BounceInOut. Reordering the table changes what
// every type number selects.
const EasingFunction EasingTable[EasingTableSize] = {
    LinearIn,  LinearOut,  LinearInOut,  SineIn,    SineOut,    SineInOut,    QuadIn,     QuadOut,     QuadInOut,
    CubicIn,   CubicOut,   CubicInOut,   QuartIn,   QuartOut,   QuartInOut,   QuintIn,    QuintOut,    QuintInOut,
    ExpoIn,    ExpoOut,    ExpoInOut,    CircIn,    CircOut,    CircInOut,    BackIn,     BackOut,     BackInOut,
    ElasticIn, ElasticOut, ElasticInOut, BounceIn,  BounceOut,  BounceInOut,
};

// Quarter turns fall on indices 128 (1.0), 256 (0.0) and 384 (-1.0); the second half repeats the
// first with the sign flipped.
const float SineTable[SineTableSize] = {
    0.0f, 0.012272f, 0.024541f, 0.036807f, 0.049068f, 0.061321f, 0.073565f, 0.085797f,
    0.098017f, 0.110222f, 0.122411f, 0.134581f, 0.14673f, 0.158858f, 0.170962f, 0.18304f,
    0.19509f, 0.207111f, 0.219101f, 0.231058f, 0.24298f, 0.254866f, 0.266713f, 0.27852f,
    0.290285f, 0.302006f, 0.313682f, 0.32531f, 0.33689f, 0.348419f, 0.359895f, 0.371317f,
    0.382683f, 0.393992f, 0.405241f, 0.41643f, 0.427555f, 0.438616f, 0.449611f, 0.460539f,
    0.471397f, 0.482184f, 0.492898f, 0.503538f, 0.514103f, 0.52459f, 0.534998f, 0.545325f,
    0.55557f, 0.565732f, 0.575808f, 0.585798f, 0.595699f, 0.605511f, 0.615232f, 0.624859f,
    0.634393f, 0.643832f, 0.653173f, 0.662416f, 0.671559f, 0.680601f, 0.689541f, 0.698376f,
    0.707107f, 0.715731f, 0.724247f, 0.732654f, 0.740951f, 0.749136f, 0.757209f, 0.765167f,
    0.77301f, 0.780737f, 0.788346f, 0.795837f, 0.803208f, 0.810457f, 0.817585f, 0.824589f,
    0.83147f, 0.838225f, 0.844854f, 0.851355f, 0.857729f, 0.863973f, 0.870087f, 0.87607f,
    0.881921f, 0.88764f, 0.893224f, 0.898674f, 0.903989f, 0.909168f, 0.91421f, 0.919114f,
    0.92388f, 0.928506f, 0.932993f, 0.937339f, 0.941544f, 0.945607f, 0.949528f, 0.953306f,
    0.95694f, 0.960431f, 0.963776f, 0.966976f, 0.970031f, 0.97294f, 0.975702f, 0.978317f,
    0.980785f, 0.983105f, 0.985278f, 0.987301f, 0.989177f, 0.990903f, 0.99248f, 0.993907f,
    0.995185f, 0.996313f, 0.99729f, 0.998118f, 0.998795f, 0.999322f, 0.999699f, 0.999925f,
    1.0f, 0.999925f, 0.999699f, 0.999322f, 0.998795f, 0.998118f, 0.99729f, 0.996313f,
    0.995185f, 0.993907f, 0.99248f, 0.990903f, 0.989177f, 0.987301f, 0.985278f, 0.983105f,
    0.980785f, 0.978317f, 0.975702f, 0.97294f, 0.970031f, 0.966976f, 0.963776f, 0.960431f,
    0.95694f, 0.953306f, 0.949528f, 0.945607f, 0.941544f, 0.937339f, 0.932993f, 0.928506f,
    0.92388f, 0.919114f, 0.91421f, 0.909168f, 0.903989f, 0.898674f, 0.893224f, 0.88764f,
    0.881921f, 0.87607f, 0.870087f, 0.863973f, 0.857729f, 0.851355f, 0.844854f, 0.838225f,
    0.83147f, 0.824589f, 0.817585f, 0.810457f, 0.803208f, 0.795837f, 0.788346f, 0.780737f,
    0.77301f, 0.765167f, 0.757209f, 0.749136f, 0.740951f, 0.732654f, 0.724247f, 0.715731f,
    0.707107f, 0.698376f, 0.689541f, 0.680601f, 0.671559f, 0.662416f, 0.653173f, 0.643832f,
    0.634393f, 0.624859f, 0.615232f, 0.605511f, 0.595699f, 0.585798f, 0.575808f, 0.565732f,
    0.55557f, 0.545325f, 0.534998f, 0.52459f, 0.514103f, 0.503538f, 0.492898f, 0.482184f,
    0.471397f, 0.460539f, 0.449611f, 0.438616f, 0.427555f, 0.41643f, 0.405241f, 0.393992f,
    0.382683f, 0.371317f, 0.359895f, 0.348419f, 0.33689f, 0.32531f, 0.313682f, 0.302006f,
    0.290285f, 0.27852f, 0.266713f, 0.254866f, 0.24298f, 0.231058f, 0.219101f, 0.207111f,
    0.19509f, 0.18304f, 0.170962f, 0.158858f, 0.14673f, 0.134581f, 0.122411f, 0.110222f,
    0.098017f, 0.085797f, 0.073565f, 0.061321f, 0.049068f, 0.036807f, 0.024541f, 0.012272f,
    0.0f, -0.012272f, -0.024541f, -0.036807f, -0.049068f, -0.061321f, -0.073565f, -0.085797f,
    -0.098017f, -0.110222f, -0.122411f, -0.134581f, -0.14673f, -0.158858f, -0.170962f, -0.18304f,
    -0.19509f, -0.207111f, -0.219101f, -0.231058f, -0.24298f, -0.254866f, -0.266713f, -0.27852f,
    -0.290285f, -0.302006f, -0.313682f, -0.32531f, -0.33689f, -0.348419f, -0.359895f, -0.371317f,
    -0.382683f, -0.393992f, -0.405241f, -0.41643f, -0.427555f, -0.438616f, -0.449611f, -0.460539f,
    -0.471397f, -0.482184f, -0.492898f, -0.503538f, -0.514103f, -0.52459f, -0.534998f, -0.545325f,
    -0.55557f, -0.565732f, -0.575808f, -0.585798f, -0.595699f, -0.605511f, -0.615232f, -0.624859f,
    -0.634393f, -0.643832f, -0.653173f, -0.662416f, -0.671559f, -0.680601f, -0.689541f, -0.698376f,
    -0.707107f, -0.715731f, -0.724247f, -0.732654f, -0.740951f, -0.749136f, -0.757209f, -0.765167f,
    -0.77301f, -0.780737f, -0.788346f, -0.795837f, -0.803208f, -0.810457f, -0.817585f, -0.824589f,
    -0.83147f, -0.838225f, -0.844854f, -0.851355f, -0.857729f, -0.863973f, -0.870087f, -0.87607f,
    -0.881921f, -0.88764f, -0.893224f, -0.898674f, -0.903989f, -0.909168f, -0.91421f, -0.919114f,
    -0.92388f, -0.928506f, -0.932993f, -0.937339f, -0.941544f, -0.945607f, -0.949528f, -0.953306f,
    -0.95694f, -0.960431f, -0.963776f, -0.966976f, -0.970031f, -0.97294f, -0.975702f, -0.978317f,
    -0.980785f, -0.983105f, -0.985278f, -0.987301f, -0.989177f, -0.990903f, -0.99248f, -0.993907f,
    -0.995185f, -0.996313f, -0.99729f, -0.998118f, -0.998795f, -0.999322f, -0.999699f, -0.999925f,
    -1.0f, -0.999925f, -0.999699f, -0.999322f, -0.998795f, -0.998118f, -0.99729f, -0.996313f,
    -0.995185f, -0.993907f, -0.99248f, -0.990903f, -0.989177f, -0.987301f, -0.985278f, -0.983105f,
    -0.980785f, -0.978317f, -0.975702f, -0.97294f, -0.970031f, -0.966976f, -0.963776f, -0.960431f,
    -0.95694f, -0.953306f, -0.949528f, -0.945607f, -0.941544f, -0.937339f, -0.932993f, -0.928506f,
    -0.92388f, -0.919114f, -0.91421f, -0.909168f, -0.903989f, -0.898674f, -0.893224f, -0.88764f,
    -0.881921f, -0.87607f, -0.870087f, -0.863973f, -0.857729f, -0.851355f, -0.844854f, -0.838225f,
    -0.83147f, -0.824589f, -0.817585f, -0.810457f, -0.803208f, -0.795837f, -0.788346f, -0.780737f,
    -0.77301f, -0.765167f, -0.757209f, -0.749136f, -0.740951f, -0.732654f, -0.724247f, -0.715731f,
    -0.707107f, -0.698376f, -0.689541f, -0.680601f, -0.671559f, -0.662416f, -0.653173f, -0.643832f,
    -0.634393f, -0.624859f, -0.615232f, -0.605511f, -0.595699f, -0.585798f, -0.575808f, -0.565732f,
    -0.55557f, -0.545325f, -0.534998f, -0.52459f, -0.514103f, -0.503538f, -0.492898f, -0.482184f,
    -0.471397f, -0.460539f, -0.449611f, -0.438616f, -0.427555f, -0.41643f, -0.405241f, -0.393992f,
    -0.382683f, -0.371317f, -0.359895f, -0.348419f, -0.33689f, -0.32531f, -0.313682f, -0.302006f,
    -0.290285f, -0.27852f, -0.266713f, -0.254866f, -0.24298f, -0.231058f, -0.219101f, -0.207111f,
    -0.19509f, -0.18304f, -0.170962f, -0.158858f, -0.14673f, -0.134581f, -0.122411f, -0.110222f,
    -0.098017f, -0.085797f, -0.073565f, -0.061321f, -0.049068f, -0.036807f, -0.024541f, -0.012272f,
};

// A zero duration counts as finished. Otherwise 250 of 1000 gives 0.25, and an elapsed time past
// the duration is capped at 1.0.
float AdvEaseLinear(uint32_t elapsed, uint32_t duration) {
  if (duration == 0) return 1.0f;
  return CapAtOne(Ratio(elapsed, duration));
}

// Accelerating: the remaining share r of the duration falls on a log scale,
// so the change starts slowly and is complete at about 98.5 % of the time.
// The remainder is an unsigned difference, as the callers give t <= d.
float AdvEaseLogIn(uint32_t elapsed, uint32_t duration) {
  // A zero duration takes r = 0, the finished end. At the midpoint, r = 0.5 gives -0.30103 * -0.55
  // = 0.1656. At the end, r = 0 makes log10 -inf, and the product +inf is capped to 1.0.
  const float r = duration == 0 ? 0.0f : Ratio(duration - elapsed, duration);
  return CapAtOne(std::log10(r) * 55.0f * MinusHundredth);
}

// Decelerating: log10 of the ratio, where a ratio of 0 (log10 = -inf) caps
// the subtracted term at 1 and so gives 0.
float AdvEaseLogOut(uint32_t elapsed, uint32_t duration) {
  // A zero duration takes r = 1, so log10 is 0 and the result is 1.0. The term reaches 1 once
  // log10(r) <= -1.25, so the result stays 0 until about 5.6 % of the duration. At the midpoint it
  // is 1 - 0.2408 = 0.7592.
  const float r = duration == 0 ? 1.0f : Ratio(elapsed, duration);
  return 1.0f - CapAtOne(std::log10(r) * 80.0f * MinusHundredth);
}

// A quarter sine wave: a quarter turn is 128 of 512 steps.
float AdvEaseSine(uint32_t elapsed, uint32_t duration) {
  const float r = duration == 0 ? 1.0f : Ratio(elapsed, duration);
  // 128 * 0.00390625 is 0.5, so the argument is r * pi / 2: r = 0.5 gives sin(pi/4) = 0.7071, and
  // r = 1 gives 1.
  return CapAtOne(std::sin(r * 128.0f * 0.00390625f * Pi));
}

float AdvEaseQuadOut(uint32_t elapsed, uint32_t duration) {
  if (duration == 0) return 1.0f;
  const float r = Ratio(elapsed, duration);
  // (2 - r) * r peaks at 1 when r = 1; r = 0.5 gives 0.75.
  return CapAtOne((2.0f - r) * r);
}

float AdvEase(EasingType type, uint32_t elapsed, uint32_t duration) {
  switch (type) {
    // Types 0 to 3 use the capped curves above; all other numbers fall through to the range test.
    case 0: return AdvEaseLinear(elapsed, duration);
    case 1: return AdvEaseLogIn(elapsed, duration);
    case 2: return AdvEaseLogOut(elapsed, duration);
    case 3: return AdvEaseSine(elapsed, duration);
    default: break;
  }
  // Types 4 to 15 and anything past 48 are treated as already finished.
  if (type < 16 || type > 48) return 1.0f;
  // The same test as duration == 0, done on the float conversion; it keeps the ratio below from
  // dividing by zero.
  if (static_cast<float>(duration) == 0.0f) return 1.0f;
  const EasingFunction curve = EasingTable[type - 16];
  if (curve == nullptr) return 1.0f;
  // The ratio is not capped here: type 22 (QuadIn) at 1500 of 1000 ms gives 2.25.
  return curve(Ratio(elapsed, duration));
}

}  // namespace adv
