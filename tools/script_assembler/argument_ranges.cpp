// The argument ranges of the commands (see argument_ranges.h), from the
// game program's own counts of channels, entries, groups and slots.
#include "argument_ranges.h"

#include <cstdio>

#include "interface/button_state.h"
#include "text/sound_state.h"

namespace scriptasm {

namespace {

// The three sound-effect kinds: the effect pools 5, 4 and 6.
constexpr int32_t SeKindCount = 3;

// Turns a count into the highest valid index; for example, the 3 sound-effect kinds give 2.
constexpr int32_t Last(int32_t count) { return count - 1; }

// A table row: command and argument must both match exactly for range to apply.
struct Entry {
  const char* command;
  const char* argument;
  ArgumentRange range;
};

// VoiceChannel and VoiceChannels have the same bounds and the same -1; they differ only in what -1
// means, which appears in messages.
const ArgumentRange VoiceChannel{0, Last(adv::VoiceChannelCount), -1, "voice channels", "the first free of 0 to 7"};
const ArgumentRange VoiceChannels{0, Last(adv::VoiceChannelCount), -1, "voice channels", "channels 0 to 7"};
// The high bound here is two below the count, not one; for example, a count of 10 would give 0 to
// 8.
const ArgumentRange VoiceEntry{0, Last(adv::VoiceInfoCount - 1), -1, "voice entries",
                               "the entry of every voice no other entry covers"};
const ArgumentRange BgvChannel{0, Last(adv::BgvChannelCount), -1, "background-voice channels", "the first free one"};
const ArgumentRange BgvChannels{0, Last(adv::BgvChannelCount), -1, "background-voice channels", "all of them"};
// std::nullopt means no value outside the range is accepted, and Describe then states the bounds
// alone.
const ArgumentRange BgvChannelOnly{0, Last(adv::BgvChannelCount), std::nullopt, "background-voice channels", ""};
const ArgumentRange AutopanIndex{0, Last(adv::AutopanEntryCount), std::nullopt, "auto-pan entries", ""};
const ArgumentRange VoiceCallSlot{0, Last(adv::VoiceCallCount), std::nullopt, "voice-call slots", ""};
const ArgumentRange VoiceCallSlots{0, Last(adv::VoiceCallCount), -1, "voice-call slots", "all of them"};

const ArgumentRange MusicChannel{0, Last(adv::BgmChannelCount), std::nullopt, "music channels", ""};
// The music ranges share their bounds, but each command's -1 carries its own meaning in messages.
const ArgumentRange MusicPlayChannel{0, Last(adv::BgmChannelCount), -1, "music channels",
                                     "channel 0, the music playing moving to channel 1"};
const ArgumentRange MusicChannels{0, Last(adv::BgmChannelCount), -1, "music channels", "both"};
const ArgumentRange MusicPauseChannel{0, Last(adv::BgmChannelCount), -1, "music channels",
                                      "channel 0, releasing channel 1"};
const ArgumentRange MusicNowChannel{0, Last(adv::BgmChannelCount), -1, "music channels", "the one playing"};

const ArgumentRange SeChannel{0, Last(adv::SeChannelCount), std::nullopt, "sound-effect channels", ""};
const ArgumentRange SeFreeChannel{0, Last(adv::SeChannelCount), -1, "sound-effect channels", "a free one"};
const ArgumentRange SeChannels{0, Last(adv::SeChannelCount), -1, "sound-effect channels", "all of them"};
// Built from the local SeKindCount, so the kinds run 0 to 2.
const ArgumentRange SeKind{0, Last(SeKindCount), std::nullopt, "sound-effect kinds", ""};
const ArgumentRange SeIndex{0, Last(adv::SeInfoCount), std::nullopt, "sound-effect entries", ""};

const ArgumentRange ButtonGroup{0, Last(adv::ButtonGroupTotal), std::nullopt, "button groups", ""};
const ArgumentRange AnyButtonGroup{0, Last(adv::ButtonGroupTotal), -1, "button groups", "any group"};
const ArgumentRange Button{0, Last(adv::ButtonEntryTotal), std::nullopt, "buttons", ""};
const ArgumentRange Buttons{0, Last(adv::ButtonEntryTotal), -1, "buttons", "all of them"};
// Same bounds as Buttons, but here -1 means no parent at all.
const ArgumentRange ParentButton{0, Last(adv::ButtonEntryTotal), -1, "buttons", "none"};

const ArgumentRange SystemSlot{0, Last(adv::SystemButtonTotal), std::nullopt, "system-button slots", ""};
// The extra value here is 0xFFFF rather than -1, and Describe prints it in hex.
const ArgumentRange SystemSlots{0, Last(adv::SystemButtonTotal), 0xFFFF, "system-button slots", "all of them"};

// Commands named here take their argument in the range given; every
// button command takes its group and buttons as the last rows say.
const Entry Ranges[] = {
    {"voice_play", "ch", VoiceChannel},
    {"voice_stop", "ch", VoiceChannels},
    {"voice_wait", "ch", VoiceChannels},
    {"set_voice_info", "entry", VoiceEntry},
    {"voice_enable", "entry", VoiceEntry},
    {"is_voice_enable", "entry", VoiceEntry},
    {"get_voice_ex_volume", "entry", VoiceEntry},
    {"set_voice_ex_volume", "entry", VoiceEntry},
    {"bgv_play", "ch", BgvChannel},
    {"bgv_stop", "ch", BgvChannels},
    {"bgv_enable", "ch", BgvChannels},
    {"bgv_pause", "ch", BgvChannels},
    {"set_bgv_auto_volume", "ch", BgvChannelOnly},
    {"set_voice_autopan", "index", AutopanIndex},
    {"voice_call", "slot", VoiceCallSlot},
    {"voice_call_clear", "slot", VoiceCallSlots},

    {"bgm_play", "ch", MusicPlayChannel},
    {"bgm_stop", "ch", MusicChannels},
    {"bgm_set_volume_users", "ch", MusicChannel},
    {"bgm_pause", "ch", MusicPauseChannel},
    {"get_bgm_filename", "ch", MusicChannel},
    {"bgm_load", "ch", MusicChannel},
    {"bgm_play2", "ch", MusicChannel},
    {"get_bgm_status", "ch", MusicNowChannel},
    {"get_bgm_pos", "ch", MusicNowChannel},

    {"se_load", "ch", SeChannel},
    {"se_load", "kind", SeKind},
    {"se_play", "ch", SeChannel},
    {"se_play_ex", "ch", SeFreeChannel},
    {"se_play_ex", "kind", SeKind},
    {"se_play_ch_ex", "ch", SeFreeChannel},
    {"se_play_ch_ex", "kind", SeKind},
    {"se_stop", "ch", SeChannels},
    {"se_unload", "ch", SeChannels},
    {"se_wait", "ch", SeChannel},
    {"se_set_freq", "ch", SeChannel},
    {"se_get_ch_freq", "ch", SeChannel},
    {"se_set_ch_volume", "ch", SeChannel},
    {"se_set_volume", "kind", SeKind},
    {"se_get_volume", "kind", SeKind},
    {"se_mute", "kind", SeKind},
    {"set_se_info", "index", SeIndex},
    {"get_se_ex_volume", "index", SeIndex},
    {"set_se_ex_volume", "index", SeIndex},
    {"se_enable", "index", SeIndex},
    {"is_se_enable", "index", SeIndex},

    {"system_btn_set", "slot", SystemSlot},
    {"system_btn_release", "slot", SystemSlots},
    {"system_btn_enable", "slot", SystemSlots},

    {"btn_is_processing", "g", AnyButtonGroup},
    {"btn_release", "b", Buttons},
    {"btn_enable", "b", Buttons},
    {"btn_set_child", "parent", ParentButton},
};

// The group and button arguments of the button commands (names beginning
// with "btn_") not named above.
const Entry ButtonArguments[] = {
    {"", "g", ButtonGroup}, {"", "b", Button}, {"", "b1", Button}, {"", "b2", Button}, {"", "child", Button},
};

}  // namespace

// Builds text such as "sound-effect kinds are 0 to 2". With an extra value it adds, for example,
// ", or 0xFFFF (all of them)" for SystemSlots.
std::string ArgumentRange::Describe() const {
  std::string text = std::string(what) + " are " + std::to_string(low) + " to " + std::to_string(high);
  if (extra) {
    // 0xFFFF (all slots) reads as the script writes it.
    char value[16];
    // Values above 0xFF print in hex and all others, -1 included, print in decimal.
    if (*extra > 0xFF)
      std::snprintf(value, sizeof(value), "0x%X", static_cast<unsigned>(*extra));
    else
      std::snprintf(value, sizeof(value), "%d", *extra);
    text += std::string(", or ") + value + " (" + extraMeaning + ")";
  }
  return text;
}

// A linear search in which the explicit rows come first, so btn_release's "b" gets Buttons, which
// accepts -1, rather than the plain Button. se_load has two rows, told apart by the argument name.
const ArgumentRange* ArgumentRangeOf(std::string_view command, std::string_view argument) {
  for (const Entry& entry : Ranges)
    if (command == entry.command && argument == entry.argument) return &entry.range;
  // For a command shorter than 4 characters, substr returns the whole command, which cannot equal
  // "btn_", so the call never throws.
  if (command.substr(0, 4) == "btn_")
    for (const Entry& entry : ButtonArguments)
      if (argument == entry.argument) return &entry.range;
  // nullptr means the argument has no range to check.
  return nullptr;
}

}  // namespace scriptasm
