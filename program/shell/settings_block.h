// The persistent settings block: the first 816 bytes of the start task's data
// and of "system.dat" after its version word, stored byte for byte
// (little-endian, no padding). system_files.cpp reads, writes and defaults it;
// the commands of other groups keep their settings in it (the name colours of
// text_set_color, the message window's base and alpha).
//
// Threads: the game thread while the game runs; the UI thread before the
// engine threads start and after they end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace adv {

// One name colour of the message window (text_set_color), 48 bytes.
struct NameColour {
  int32_t used;
  int32_t textColour;
  int32_t effectColour;
  int32_t nameLength;
  char name[32];
};
static_assert(sizeof(NameColour) == 48);

struct SettingsBlock {
  uint32_t buildStamp;          // stamp of the "Script.src" the data belongs to
  int32_t allMosaicThumbnails;  // every thumbnail as a mosaic
  int32_t windowMode;           // 1 full screen, 0 window; refreshed before every write
  int32_t unreadSkip;           // skipping of unread text allowed
  int32_t effectsOn;            // screen effects switched on
  int32_t aspectPositioning;    // aspect positioning of layer objects on
  int32_t newestSaveSlot;       // -1 none
  int32_t autoModeWait;         // 0 to 100
  int32_t textSpeed;            // 0 to 100
  int32_t cursorAutoHideTime;   // milliseconds, 0 = off
  int32_t messageWindowBase;    // kept by text_set_base, -1 none
  int32_t messageWindowAlpha;   // kept by text_window_set_alpha, -1 none
  NameColour nameColours[16];
};
static_assert(sizeof(SettingsBlock) == 816);
static_assert(offsetof(SettingsBlock, windowMode) == 8);
static_assert(offsetof(SettingsBlock, effectsOn) == 16);
static_assert(offsetof(SettingsBlock, cursorAutoHideTime) == 36);
static_assert(offsetof(SettingsBlock, nameColours) == 48);

}  // namespace adv
