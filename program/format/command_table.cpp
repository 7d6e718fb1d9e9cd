// Look-ups in the table of command codes and names.
#include "format/command_table.h"

#include <algorithm>
#include <array>
#include <utility>

#include "format/script_format.h"

namespace adv {
namespace {

// Builds the command table from command_names.inc at compile time and answers look-ups over it: by
// name with a linear scan, by code with a halving search that relies on the ascending order
// checked below, and by group for the size of a handler array. ParseCommandArguments splits an
// entry's argument text into names and kinds. Everything is constant data, so no call order is
// needed.
constexpr CommandName Names[] = {
#define ADV_COMMAND(code, name, arguments) {code, #name, arguments},
#include "format/command_names.inc"
};

// The order must be strictly ascending, so a repeated code fails the check too;
// CommandNameByCode's lower_bound depends on this order.
constexpr bool AscendingCodes() {
  for (size_t i = 1; i < std::size(Names); ++i)
    if (Names[i - 1].code >= Names[i].code) return false;
  return true;
}
static_assert(AscendingCodes(), "command_names.inc must list codes in ascending order");
static_assert(std::size(Names) == 710);

// Each group's size is its highest index + 1; for example, entries with indices 0 and 5 in one
// group give that group a size of 6. Codes whose group lies beyond the table are skipped.
constexpr std::array<uint32_t, CommandGroupTableSize> GroupSizes() {
  std::array<uint32_t, CommandGroupTableSize> sizes{};
  for (const CommandName& entry : Names) {
    uint32_t group = CommandGroupOf(entry.code);
    if (group < sizes.size()) sizes[group] = std::max(sizes[group], CommandIndexOf(entry.code) + 1);
  }
  return sizes;
}
constexpr std::array<uint32_t, CommandGroupTableSize> Sizes = GroupSizes();
// The core instructions are numbered 1 to 33, so the core group needs 34 slots.
static_assert(Sizes[CoreGroup] == CoreInstructionCount + 1);

}  // namespace

std::span<const CommandName> AllCommandNames() { return Names; }

// Compares against every entry in code order and returns the first match.
uint32_t CommandCodeByName(std::string_view name) {
  for (const CommandName& entry : Names)
    if (name == entry.name) return entry.code;
  return 0;
}

// lower_bound finds the first entry whose code is not below the one asked for; only an exact match
// yields a name.
const char* CommandNameByCode(uint32_t code) {
  auto it = std::lower_bound(std::begin(Names), std::end(Names), code,
                             [](const CommandName& entry, uint32_t value) { return entry.code < value; });
  return it != std::end(Names) && it->code == code ? it->name : nullptr;
}

uint32_t CommandGroupSize(uint32_t group) { return group < Sizes.size() ? Sizes[group] : 0; }

namespace {

// The words of the kinds in an argument list; a number has none.
constexpr std::pair<ArgumentKind, std::string_view> KindNames[] = {
    {ArgumentKind::Text, "text"},           {ArgumentKind::File, "file"},   {ArgumentKind::StringRegister, "str"},
    {ArgumentKind::Label, "label"},         {ArgumentKind::Any, "any"},
};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

// Each comma-separated item is "name" or "name:kind", with spaces trimmed; an item without a colon
// stays Number. For example, "x, y:file" gives {x, Number} and {y, File}, while an empty item as
// in "a,,b" or "a," returns false and keeps the arguments read before it.
bool ParseCommandArguments(std::string_view list, std::vector<CommandArgument>* arguments) {
  arguments->clear();
  // A blank list means no arguments rather than one empty name.
  if (Trim(list).empty()) return true;
  while (true) {
    const size_t comma = list.find(',');
    std::string_view item = Trim(list.substr(0, comma));
    CommandArgument argument;
    const size_t colon = item.find(':');
    argument.name = Trim(item.substr(0, colon));
    if (argument.name.empty()) return false;
    if (colon != std::string_view::npos) {
      const std::string_view kind = Trim(item.substr(colon + 1));
      auto found = std::find_if(std::begin(KindNames), std::end(KindNames),
                                [&](const auto& entry) { return entry.second == kind; });
      if (found == std::end(KindNames)) return false;
      argument.kind = found->first;
    }
    arguments->push_back(argument);
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace adv
