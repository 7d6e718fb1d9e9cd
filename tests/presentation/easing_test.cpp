// The easing curves and the sine table against values worked out by hand
// from each curve's formula.
#include "presentation/easing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using adv::AdvEase;

// Expected values are written to six decimals, so the tolerance covers that rounding plus float
// error.
constexpr float Tolerance = 2e-6f;

TEST(EasingTest, BasicCurvesAtKnownPoints) {
  struct Case {
    const char* name;
    float (*curve)(uint32_t, uint32_t);
    uint32_t elapsed, duration;
    float expected;
  };
  // Worked from the formulas: quad out at 0.5 is 1 - 0.5^2 = 0.75, sine at half is sin 45 degrees
  // = 0.707107, and log in already reaches 1 at 990 of 1000 ms.
  const Case cases[] = {
      {"log in half", adv::AdvEaseLogIn, 500, 1000, 0.165567f},
      {"log in start", adv::AdvEaseLogIn, 0, 1000, 0.0f},
      {"log in end", adv::AdvEaseLogIn, 1000, 1000, 1.0f},
      {"log in done before the end", adv::AdvEaseLogIn, 990, 1000, 1.0f},
      {"log out tenth", adv::AdvEaseLogOut, 100, 1000, 0.2f},
      {"log out start", adv::AdvEaseLogOut, 0, 1000, 0.0f},
      {"log out end", adv::AdvEaseLogOut, 1000, 1000, 1.0f},
      {"sine half", adv::AdvEaseSine, 500, 1000, 0.707107f},
      {"sine end", adv::AdvEaseSine, 1000, 1000, 1.0f},
      {"quad out half", adv::AdvEaseQuadOut, 500, 1000, 0.75f},
      {"quad out past the end caps", adv::AdvEaseQuadOut, 1000, 1000, 1.0f},
      {"linear past the end caps", adv::AdvEaseLinear, 1500, 1000, 1.0f},
      {"linear quarter", adv::AdvEaseLinear, 250, 1000, 0.25f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.curve(c.elapsed, c.duration), c.expected, Tolerance) << c.name;
  }
}

TEST(EasingTest, ElapsedTimeIsUnsigned) {
  // A time with the top bit set is a huge positive number, never a negative
  // one: the linear curve caps it at its end.
  EXPECT_EQ(adv::AdvEaseLinear(0x80000000u, 1000), 1.0f);
  // Both times at 0x80000000 make a ratio of exactly 1, so curve 16 ends at 1.
  EXPECT_EQ(AdvEase(16, 0x80000000u, 0x80000000u), 1.0f);
}

TEST(EasingTest, TableCurvesAtQuarterPoints) {
  struct Case {
    adv::EasingType type;
    float at[3];  // x = 0.25, 0.5, 0.75
  };
  // Expo in at 0.5 is 2^(10 * (0.5 - 1)) = 2^-5 = 0.03125; back in-out is symmetric, 0.5 in the
  // middle with -0.0997 and 1.0997 mirrored around it.
  const Case cases[] = {
      {19, {0.076120f, 0.292893f, 0.617317f}},     // sine in
      {34, {0.005524f, 0.031250f, 0.176777f}},     // expo in
      {40, {-0.064137f, -0.087698f, 0.182590f}},   // back in dips below 0
      {41, {0.817410f, 1.087697f, 1.064137f}},     // back out rises above 1
      {42, {-0.099682f, 0.500000f, 1.099682f}},    // back in-out
      {43, {-0.005524f, -0.015625f, 0.088388f}},   // elastic in
      {47, {0.472656f, 0.765625f, 0.972656f}},     // bounce out, three arcs
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(AdvEase(c.type, 250, 1000), c.at[0], Tolerance) << "type " << c.type;
    EXPECT_NEAR(AdvEase(c.type, 500, 1000), c.at[1], Tolerance) << "type " << c.type;
    EXPECT_NEAR(AdvEase(c.type, 750, 1000), c.at[2], Tolerance) << "type " << c.type;
  }
}

TEST(EasingTest, EveryTableCurveRunsFromZeroToOne) {
  // Types 16 to 48 are the table curves; each, whatever its overshoot, starts at 0 and ends at 1.
  for (adv::EasingType type = 16; type <= 48; ++type) {
    EXPECT_NEAR(AdvEase(type, 0, 1000), 0.0f, Tolerance) << "type " << type;
    EXPECT_NEAR(AdvEase(type, 1000, 1000), 1.0f, Tolerance) << "type " << type;
  }
}

TEST(EasingTest, DispatcherSendsEachTypeToItsCurve) {
  EXPECT_EQ(AdvEase(0, 300, 1000), adv::AdvEaseLinear(300, 1000));
  EXPECT_EQ(AdvEase(1, 300, 1000), adv::AdvEaseLogIn(300, 1000));
  EXPECT_EQ(AdvEase(2, 300, 1000), adv::AdvEaseLogOut(300, 1000));
  EXPECT_EQ(AdvEase(3, 300, 1000), adv::AdvEaseSine(300, 1000));
  // Type 22 maps to table entry 6, so the table starts at type 16.
  EXPECT_EQ(AdvEase(22, 300, 1000), adv::EasingTable[6](0.3f));
}

TEST(EasingTest, ZeroDurationAndUnknownTypesGiveTheEnd) {
  // A zero duration gives the end value for every type from 0 to 60, and unknown types such as 4,
  // 5, 15 and 49 give it for any elapsed time.
  for (adv::EasingType type = 0; type <= 60; ++type) {
    EXPECT_EQ(AdvEase(type, 0, 0), 1.0f) << "type " << type;
    EXPECT_EQ(AdvEase(type, 77, 0), 1.0f) << "type " << type;
  }
  for (adv::EasingType type : {4u, 5u, 15u, 49u, 1000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(AdvEase(type, 0, 1000), 1.0f) << "type " << type;
    EXPECT_EQ(AdvEase(type, 500, 1000), 1.0f) << "type " << type;
  }
}

TEST(EasingTest, SineTableHoldsSixDecimalSines) {
  EXPECT_EQ(adv::SineTable[0], 0.0f);
  EXPECT_EQ(adv::SineTable[128], 1.0f);
  EXPECT_EQ(adv::SineTable[256], 0.0f);
  EXPECT_EQ(adv::SineTable[384], -1.0f);
  EXPECT_EQ(adv::SineTable[512 & 511], 0.0f);
  for (int i = 0; i < adv::SineTableSize; ++i) {
    // Entry i is sin(2 pi i / 512) rounded to six decimals, so 128 is a quarter turn at exactly 1
    // and 512 & 511 wraps to entry 0.
    const double exact = std::round(std::sin(2.0 * M_PI * i / 512.0) * 1e6) / 1e6;
    EXPECT_EQ(adv::SineTable[i], static_cast<float>(exact)) << "entry " << i;
  }
}

}  // namespace
