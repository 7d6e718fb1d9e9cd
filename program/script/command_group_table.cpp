// CommandGroupTable (see command_group_table.h): one flat array of handler
// slots, cut into the groups' arrays by offsets computed from the command list.
#include "script/command_group_table.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <vector>

#include "format/command_table.h"
#include "interface/button_commands.h"
#include "interface/data_file.h"
#include "interface/device_commands.h"
#include "interface/dialog_commands.h"
#include "interface/http_download.h"
#include "interface/player_name.h"
#include "interface/tips_table.h"
#include "interface/file_commands.h"
#include "interface/select.h"
#include "interface/string_commands.h"
#include "interface/system_button.h"
#include "interface/debug_commands.h"
#include "interface/system_commands.h"
#include "presentation/action_engine.h"
#include "presentation/layer_commands.h"
#include "presentation/raster_fx.h"
#include "presentation/run_queue.h"
#include "presentation/screen_effect.h"
#include "script/math_commands.h"
#include "script/script_messages.h"
#include "script/script_thread.h"
#include "script/wait_commands.h"
#include "shell/ini_reader.h"
#include "sys/debug_output.h"
#include "sys/not_available.h"
#include "text/backlog.h"
#include "text/bgm.h"
#include "text/favourites.h"
#include "text/glossary.h"
#include "text/message_commands.h"
#include "text/sound_effect.h"
#include "text/voice.h"

namespace adv {
namespace {

struct GroupLayout {
  std::array<uint32_t, CommandGroupTableSize> offset{};
  std::array<uint32_t, CommandGroupTableSize> size{};
  uint32_t total = 0;
};

constexpr uint32_t ListedCodes[] = {
#define ADV_CORE(code, name)
#define ADV_COMMAND(code, name, arguments) code,
#include "format/command_names.inc"
};

constexpr GroupLayout MakeLayout() {
  GroupLayout layout;
  for (uint32_t code : ListedCodes) {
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
// Per slot: the not-available line was written. Set once by whichever thread
// runs the command first; cleared only by AdvCommandGroupTableInit.
std::atomic<bool> g_notAvailableLogged[Layout.total] = {};

// The slot index of a code, or -1 for a code outside every group's array.
int64_t SlotIndex(uint32_t code) {
  uint32_t group = CommandGroupOf(code);
  uint32_t index = CommandIndexOf(code);
  if (group >= CommandGroupTableSize || index >= Layout.size[group]) return -1;
  return Layout.offset[group] + index;
}

// The handler of every listed command that has none of its own: the command
// running now is the one op_call fetched. Logs once per command.
int32_t CommandNotAvailable(ScriptContext* ctx) {
  const uint32_t code = ctx->code.currentCommand;
  const char* name = CommandNameByCode(code);
  const int64_t slot = SlotIndex(code);
  if (!name || slot < 0 || g_notAvailableLogged[slot].load(std::memory_order_relaxed)) return 1;
  if (!g_notAvailableLogged[slot].exchange(true, std::memory_order_relaxed)) sys::logNotAvailable(name);
  return 1;
}

// The binders added with AdvCommandGroupAdd, in the order added. Made on
// first use, so they may be added during static initialisation before or
// after the table is bound.
std::vector<CommandGroupBinder>& AddedBinders() {
  static std::vector<CommandGroupBinder> binders;
  return binders;
}
// Set by the first AdvCommandGroupTableInit (constant-initialised).
bool g_tableInitialised = false;

// The table is complete before any code of the program runs.
[[maybe_unused]] const bool g_tableBound = (AdvCommandGroupTableInit(), true);

}  // namespace

CommandHandler AdvCommandHandlerFind(uint32_t code) {
  const int64_t slot = SlotIndex(code);
  return slot < 0 ? nullptr : g_handlers[slot];
}

bool AdvCommandBind(Command command, CommandHandler handler) {
  const uint32_t code = CommandCodeOf(command);
  const char* name = CommandNameByCode(code);
  const int64_t slot = SlotIndex(code);
  if (CommandGroupOf(code) == CoreGroup || !name || slot < 0) return false;
  if (!handler) {
    g_handlers[slot] = CommandNotAvailable;
    return true;
  }
  if (g_handlers[slot] != CommandNotAvailable) {
    // Straight to the debugger output: the table is bound during static
    // initialisation, before the engine's debug windows can be reached.
    char line[128];
    std::snprintf(line, sizeof(line), "AdvCommandBind : %s (0x%06X) has a handler already; the second is refused\n",
                  name, code);
    sys::debugOutput(line);
    return false;
  }
  g_handlers[slot] = handler;
  return true;
}

void AdvCommandGroupTableInit() {
  for (CommandHandler& handler : g_handlers) handler = nullptr;
  for (std::atomic<bool>& logged : g_notAvailableLogged) logged.store(false, std::memory_order_relaxed);
  for (uint32_t code : ListedCodes) g_handlers[SlotIndex(code)] = CommandNotAvailable;
  AdvMessageCommandsBind();          // 0x02: message display and window settings
  AdvSelectCommandsBind();           // 0x06: choices
  AdvLayerDisplayCommandsBind();     // 0x03, the layer display commands by concern
  AdvLayerLoadCommandsBind();
  AdvLayerQueryCommandsBind();
  AdvLayerTransitionCommandsBind();
  AdvLayerLinkCommandsBind();
  AdvLayerPropertyCommandsBind();
  AdvLayerPixelCommandsBind();
  AdvLayerFileCommandsBind();        // 0x12, the layer image files
  AdvBgmCommandsBind();              // 0x04 (with sound_ch_to_tev_ch)
  AdvSeCommandsBind();               // 0x05
  AdvWaitCommandsBind();             // 0x07
  AdvButtonCommandsBind();           // 0x08
  AdvButtonEntryCommandsBind();
  AdvSystemCommandsBind();           // 0x09
  AdvMovieCommandsBind();            // 0x0b
  AdvSystemButtonCommandsBind();     // 0x0c
  AdvVoiceCommandsBind();            // 0x0d
  AdvDebugCommandsBind();            // 0x0f
  AdvScreenEffectCommandsBind();     // 0x10
  AdvStringCommandsBind();           // 0x12: strings, data files, files
  AdvDataFileCommandsBind();
  AdvFileCommandsBind();
  AdvProfileCommandsBind();          // 0x12 (the INI profile commands)
  AdvTipsCommandsBind();             // 0x12: tips, devices, player name, dialogs, download
  AdvDeviceCommandsBind();
  AdvPlayerNameCommandsBind();
  AdvDialogCommandsBind();
  AdvHttpCommandsBind();
  AdvActionCommandsBind();           // 0x11
  AdvRasterFxCommandsBind();         // 0x13
  AdvMathCommandsBind();             // 0x14
  AdvHistoryCommandsBind();          // 0x0e, set_history and set_history_mark
  AdvGlossaryCommandsBind();         // 0x02, the glossary commands
  AdvFavouriteCommandsBind();        // 0x12, the favourite commands
  AdvScriptThreadCommandsBind();     // 0x15
  AdvRunCommandsBind();              // 0x16
  AdvScriptMessageCommandsBind();    // 0x17
  // The groups added with AdvCommandGroupAdd: 0x0a, the save and load commands.
  for (CommandGroupBinder bind : AddedBinders()) bind();
  g_tableInitialised = true;
}

void AdvCommandGroupAdd(CommandGroupBinder bind) {
  AddedBinders().push_back(bind);
  if (g_tableInitialised) bind();
}

}  // namespace adv
