// Look-ups in the table of command codes and names.
#include "format/command_table.h"

#include <algorithm>
#include <array>

#include "format/script_format.h"

namespace adv {
namespace {

constexpr CommandName Names[] = {
#define ADV_COMMAND(code, name) {code, #name},
#include "format/command_names.inc"
};

constexpr bool AscendingCodes() {
  for (size_t i = 1; i < std::size(Names); ++i)
    if (Names[i - 1].code >= Names[i].code) return false;
  return true;
}
static_assert(AscendingCodes(), "command_names.inc must list codes in ascending order");
static_assert(std::size(Names) == 710);

constexpr std::array<uint32_t, CommandGroupTableSize> GroupSizes() {
  std::array<uint32_t, CommandGroupTableSize> sizes{};
  for (const CommandName& entry : Names) {
    uint32_t group = CommandGroupOf(entry.code);
    if (group < sizes.size()) sizes[group] = std::max(sizes[group], CommandIndexOf(entry.code) + 1);
  }
  return sizes;
}
constexpr std::array<uint32_t, CommandGroupTableSize> Sizes = GroupSizes();
static_assert(Sizes[CoreGroup] == CoreInstructionCount + 1);

}  // namespace

std::span<const CommandName> AllCommandNames() { return Names; }

uint32_t CommandCodeByName(std::string_view name) {
  for (const CommandName& entry : Names)
    if (name == entry.name) return entry.code;
  return 0;
}

const char* CommandNameByCode(uint32_t code) {
  auto it = std::lower_bound(std::begin(Names), std::end(Names), code,
                             [](const CommandName& entry, uint32_t value) { return entry.code < value; });
  return it != std::end(Names) && it->code == code ? it->name : nullptr;
}

uint32_t CommandGroupSize(uint32_t group) { return group < Sizes.size() ? Sizes[group] : 0; }

}  // namespace adv
