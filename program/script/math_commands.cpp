// Random numbers and fixed-point mathematics (see math_commands.h).
//
//   0x140000 random (high, low)   low + r mod (high - low + 1), r from the
//                                 engine's random table
//   0x140001 abs (value)
//   0x140002-0x140009 sin, cos, tan, atan, log, log10, pow (exponent, base), sqrt
//   0x14000a mul (b, a)           (a / 10000) x (b / 10000) x 10000
//   0x14000b div (divisor, dividend)
//
// Arguments are listed in push order, so each handler pops them in reverse.
// Every function is computed in double precision on the arguments divided by
// 10000; the result is multiplied by 10000 and truncated.
#include "script/math_commands.h"

#include <climits>
#include <cmath>

#include "TEV.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_log.h"

namespace adv {
namespace {

double FromFixed(int32_t value) { return value / FixedPointScale; }

// One-argument function: pops x, sets f(x) and logs "[result] name x".
template <typename Function>
int32_t Unary(ScriptContext* ctx, const char* name, Function function) {
  int32_t x = PopInt(ctx);
  int32_t result = AdvFixedPointResult(function(FromFixed(x)) * FixedPointScale);
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] %s %d", result, name, x);
  return 1;
}

int32_t CmdRandom(ScriptContext* ctx) {
  int32_t low = PopInt(ctx);
  int32_t high = PopInt(ctx);
  int32_t r = TevRandomEx();
  // In 64 bits: high - low + 1 overflows 32 bits for wide ranges. An empty
  // range (high = low - 1) has no values: it gives the low bound.
  int64_t range = static_cast<int64_t>(high) - low + 1;
  int64_t value = range == 0 ? low : low + r % range;
  auto result = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] random %d, %d", result, low, high);
  return 1;
}

int32_t CmdAbs(ScriptContext* ctx) {
  int32_t value = PopInt(ctx);
  // The most negative value has no positive counterpart and stays as it is.
  int32_t result = value < 0 && value != INT32_MIN ? -value : value;
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] abs %d", result, value);
  return 1;
}

int32_t CmdSin(ScriptContext* ctx) {
  return Unary(ctx, "sin", [](double x) { return std::sin(x); });
}
int32_t CmdCos(ScriptContext* ctx) {
  return Unary(ctx, "cos", [](double x) { return std::cos(x); });
}
int32_t CmdTan(ScriptContext* ctx) {
  return Unary(ctx, "tan", [](double x) { return std::tan(x); });
}
int32_t CmdAtan(ScriptContext* ctx) {
  return Unary(ctx, "atan", [](double x) { return std::atan(x); });
}
int32_t CmdLog(ScriptContext* ctx) {
  return Unary(ctx, "log", [](double x) { return std::log(x); });
}
int32_t CmdLog10(ScriptContext* ctx) {
  return Unary(ctx, "log10", [](double x) { return std::log10(x); });
}
int32_t CmdSqrt(ScriptContext* ctx) {
  return Unary(ctx, "sqrt", [](double x) { return std::sqrt(x); });
}

int32_t CmdPow(ScriptContext* ctx) {
  int32_t base = PopInt(ctx);
  int32_t exponent = PopInt(ctx);
  int32_t result = AdvFixedPointResult(std::pow(FromFixed(base), FromFixed(exponent)) * FixedPointScale);
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] pow %d ^ %d", result, base, exponent);
  return 1;
}

int32_t CmdMul(ScriptContext* ctx) {
  int32_t a = PopInt(ctx);
  int32_t b = PopInt(ctx);
  int32_t result = AdvFixedPointResult(FromFixed(a) * FromFixed(b) * FixedPointScale);
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] mul %d * %d", result, a, b);
  return 1;
}

int32_t CmdDiv(ScriptContext* ctx) {
  int32_t dividend = PopInt(ctx);
  int32_t divisor = PopInt(ctx);
  // A zero divisor gives an infinity or NaN, which becomes -2147483648.
  int32_t result = AdvFixedPointResult(FromFixed(dividend) / FromFixed(divisor) * FixedPointScale);
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] div %d / %d", result, dividend, divisor);
  return 1;
}

}  // namespace

int32_t AdvFixedPointResult(double value) {
  if (!std::isfinite(value)) return INT32_MIN;
  double truncated = std::trunc(value);
  if (truncated < static_cast<double>(INT32_MIN) || truncated > static_cast<double>(INT32_MAX)) return INT32_MIN;
  return static_cast<int32_t>(truncated);
}

void AdvMathCommandsBind() {
  AdvCommandBind(Command::random, CmdRandom);
  AdvCommandBind(Command::abs, CmdAbs);
  AdvCommandBind(Command::sin, CmdSin);
  AdvCommandBind(Command::cos, CmdCos);
  AdvCommandBind(Command::tan, CmdTan);
  AdvCommandBind(Command::atan, CmdAtan);
  AdvCommandBind(Command::log, CmdLog);
  AdvCommandBind(Command::log10, CmdLog10);
  AdvCommandBind(Command::pow, CmdPow);
  AdvCommandBind(Command::sqrt, CmdSqrt);
  AdvCommandBind(Command::mul, CmdMul);
  AdvCommandBind(Command::div, CmdDiv);
}

}  // namespace adv
