// CommandGroupTable (see command_group_table.h): one flat array of handler
// slots, cut into the groups' arrays by offsets computed from the command list.
#include "script/command_group_table.h"

#include <array>

#include "format/command_table.h"
#include "shell/ini_reader.h"
#include "script/math_commands.h"
#include "script/script_messages.h"
#include "script/script_thread.h"
#include "presentation/layer_commands.h"
#include "presentation/run_queue.h"

namespace adv {
namespace {

struct GroupLayout {
  std::array<uint32_t, CommandGroupTableSize> offset{};
  std::array<uint32_t, CommandGroupTableSize> size{};
  uint32_t total = 0;
};

constexpr GroupLayout MakeLayout() {
  constexpr uint32_t codes[] = {
#define ADV_CORE(code, name)
#define ADV_COMMAND(code, name) code,
#include "format/command_names.inc"
  };
  GroupLayout layout;
  for (uint32_t code : codes) {
    uint32_t group = CommandGroupOf(code);
    uint32_t needed = CommandIndexOf(code) + 1;
    if (needed > layout.size[group]) layout.size[group] = needed;
  }
  for (uint32_t group = 0; group < CommandGroupTableSize; ++group) {
    layout.offset[group] = layout.total;
    layout.total += layout.size[group];
  }
  return layout;
}

constexpr GroupLayout Layout = MakeLayout();
static_assert(Layout.size[0] == 0 && Layout.size[CoreGroup] == 0);
static_assert(Layout.size[LastCommandGroup] != 0);

CommandHandler g_handlers[Layout.total] = {};

CommandHandler* Slot(uint32_t code) {
  uint32_t group = CommandGroupOf(code);
  uint32_t index = CommandIndexOf(code);
  if (group >= CommandGroupTableSize || index >= Layout.size[group]) return nullptr;
  return &g_handlers[Layout.offset[group] + index];
}

// The table is complete before any code of the program runs.
[[maybe_unused]] const bool g_tableBound = (AdvCommandGroupTableInit(), true);

}  // namespace

CommandHandler AdvCommandHandlerFind(uint32_t code) {
  CommandHandler* slot = Slot(code);
  return slot ? *slot : nullptr;
}

bool AdvCommandBind(uint32_t code, CommandHandler handler) {
  if (CommandGroupOf(code) == CoreGroup || !CommandNameByCode(code)) return false;
  CommandHandler* slot = Slot(code);
  if (!slot) return false;
  *slot = handler;
  return true;
}

void AdvCommandGroupTableInit() {
  for (CommandHandler& handler : g_handlers) handler = nullptr;
  AdvLayerCommandsBind();          // 0x03 (the layer display commands)
  AdvProfileCommandsBind();        // 0x12 (the INI profile commands)
  AdvMathCommandsBind();           // 0x14
  AdvScriptThreadCommandsBind();   // 0x15
  AdvRunCommandsBind();            // 0x16
  AdvScriptMessageCommandsBind();  // 0x17
}

}  // namespace adv
