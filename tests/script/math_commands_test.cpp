// The random and fixed-point commands (group 0x14), called from assembled
// scripts. Arguments are written in push order: div(divisor, dividend),
// mul(b, a), pow(exponent, base), random(high, low).
#include "script/math_commands.h"

#include <climits>
#include <cmath>
#include <limits>

#include "script/script_loop_fixture.h"

namespace {

// One parameterised case: name becomes the test's name and what PrintTo shows, call is the command
// expression to assemble, and result is what register 1 must hold afterwards.
struct MathCase {
  const char* name;
  const char* call;
  int32_t result;
};

// Makes googletest print a failing case by its name rather than as the struct's raw bytes.
void PrintTo(const MathCase& c, std::ostream* os) { *os << c.name; }

class MathCommandTest : public ScriptLoopTest, public ::testing::WithParamInterface<MathCase> {
 protected:
  void SetUp() override {
    ScriptLoopTest::SetUp();
    // Every random call draws 23 from the engine's table.
    ASSERT_TRUE(tev::RandomTableCreate(4));
    // Four seed values to match the four-entry table created just above.
    const int32_t seed[4] = {23, 23, 23, 23};
    TevRandomSetSeed(seed, 4);
  }
};

// Appending " -> r1" stores the command's value in register 1, and one Frame runs the assembled
// script before the register is read.
TEST_P(MathCommandTest, GivesItsResult) {
  Load(std::string(GetParam().call) + " -> r1");
  Frame();
  EXPECT_EQ(Reg(1), GetParam().result);
}

// Values use a scale of 10000, and INT32_MIN marks every refused result. Because arguments are in
// push order, div(30000, 10000) is 1.0 / 3.0, which gives 3333 after truncation. sin(15708) is
// sin(1.5708) = 0.99999999…, which truncates to 9999. tan(15708) is about -272242, and scaled by
// 10000 that does not fit in 32 bits.
const MathCase MathCases[] = {
    {"div_third", "div(30000, 10000)", 3333},
    {"div_by_zero", "div(0, 1)", INT32_MIN},
    {"div_zero_by_zero", "div(0, 0)", INT32_MIN},
    {"div_negative_truncates_toward_zero", "div(30000, -10000)", -3333},
    {"mul_negative", "mul(20000, -15000)", -30000},
    {"mul_beyond_32_bits", "mul(10000000, 10000000)", INT32_MIN},
    {"sin_half_pi", "sin(15708)", 9999},
    {"cos_zero", "cos(0)", 10000},
    {"tan_near_pole", "tan(15708)", INT32_MIN},
    {"tan_quarter", "tan(7854)", 10000},
    {"atan_one", "atan(10000)", 7853},
    {"log_e", "log(27183)", 10000},
    {"log_zero", "log(0)", INT32_MIN},
    {"log_negative", "log(-10000)", INT32_MIN},
    {"log10_hundred", "log10(1000000)", 20000},
    {"log10_zero", "log10(0)", INT32_MIN},
    {"pow_square", "pow(20000, 30000)", 90000},
    {"pow_root", "pow(5000, 40000)", 20000},
    {"sqrt_four", "sqrt(40000)", 20000},
    {"sqrt_negative", "sqrt(-1)", INT32_MIN},
    {"abs_negative", "abs(-5)", 5},
    {"abs_most_negative", "abs(-2147483648)", INT32_MIN},
    {"random_single_value", "random(5, 5)", 5},
    {"random_range", "random(9, 0)", 3},                                          // 23 mod 10
    {"random_empty_range", "random(4, 5)", 5},                                    // high = low - 1: the low bound
    {"random_negative_range", "random(-3, 0)", 1},                                // 23 mod -2 is not negative
    {"random_whole_32_bits", "random(0x7FFFFFFF, -2147483648)", INT32_MIN + 23},  // range 2^32
};

// The generator uses each case's name as its test name, so names must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Commands, MathCommandTest, ::testing::ValuesIn(MathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Truncates toward zero, so -2147483648.9 still fits as INT32_MIN. 2147483648.0, infinity and NaN
// do not fit and give the same INT32_MIN marker.
TEST(FixedPointResult, TruncatesAndRefusesWhatDoesNotFit) {
  EXPECT_EQ(adv::AdvFixedPointResult(2.9), 2);
  EXPECT_EQ(adv::AdvFixedPointResult(-2.9), -2);
  EXPECT_EQ(adv::AdvFixedPointResult(2147483647.9), INT32_MAX);
  EXPECT_EQ(adv::AdvFixedPointResult(-2147483648.9), INT32_MIN);
  EXPECT_EQ(adv::AdvFixedPointResult(2147483648.0), INT32_MIN);
  EXPECT_EQ(adv::AdvFixedPointResult(std::numeric_limits<double>::infinity()), INT32_MIN);
  EXPECT_EQ(adv::AdvFixedPointResult(std::nan("")), INT32_MIN);
}

}  // namespace
