// wsprint's formatter on arbitrary formats and values: eight values (four
// bytes each, a value naming a string register reads the register), then the
// format. The result never passes the output buffer, and no format reaches a
// printf function.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "interface/string_commands.h"
#include "script/script_context.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  static adv::StartTaskData* const block = [] {
    auto* made = new adv::StartTaskData();
    adv::AdvSetStartTaskData(made);
    return made;
  }();
  fuzz::Input input(data, size);
  int32_t values[adv::WsprintValueCount] = {};
  for (int32_t& value : values) {
    const std::span<const uint8_t> part = input.Take(4);
    std::memcpy(&value, part.data(), part.size());
  }
  const std::span<const uint8_t> rest = input.Rest();
  const std::string format(reinterpret_cast<const char*>(rest.data()), rest.size());
  // Register 1 holds the format too, so "%s" of a register reads fuzz bytes.
  adv::ScriptContext& ctx = block->context;
  const size_t n = std::min(format.size(), adv::StringRegisterTextMax);
  std::memcpy(ctx.strings.registers[1], format.data(), n);
  ctx.strings.registers[1][n] = '\0';
  const std::string out = adv::AdvWsprintFormat(&ctx, format.c_str(), values);
  if (out.size() > adv::StringWorkSize - 1) std::abort();
  std::string spec;
  adv::AdvFormatInteger(format, values[0], &spec);
  if (spec.size() > 2 * adv::StringWorkSize) std::abort();
  return 0;
}
