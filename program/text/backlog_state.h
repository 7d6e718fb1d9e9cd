// HistoryLog: the backlog's block of ScriptContext, its words and its 128
// HistoryEntry lines (index 0 the newest). The sprites and buttons of the
// view live in memory only, beside it (backlog_view.cpp).
//
// Game thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace adv {

inline constexpr int32_t HistoryLineCount = 128;
inline constexpr size_t HistoryNameSize = 64;
inline constexpr size_t HistoryTextSize = 384;
inline constexpr size_t HistoryVoiceSize = 32;

// One backlog line, stored byte for byte in the save state.
struct HistoryEntry {
  char name[HistoryNameSize];    // no name: the two bytes 0x00 0x81
  char text[HistoryTextSize];    // message text, tags kept
  char voice[HistoryVoiceSize];  // voice file name
  int32_t position;              // script position of the message (or the snapshot's)
  int32_t jumpFileId;            // SystemMemory[509] when the line was written
  int32_t faceButton;            // the face-line setting when the line was written
};
static_assert(sizeof(HistoryEntry) == 492);
static_assert(offsetof(HistoryEntry, name) == 0 && offsetof(HistoryEntry, text) == 64);
static_assert(offsetof(HistoryEntry, voice) == 448 && offsetof(HistoryEntry, position) == 480);
static_assert(offsetof(HistoryEntry, jumpFileId) == 484 && offsetof(HistoryEntry, faceButton) == 488);

struct HistoryLog {
  uint32_t unused0;
  int32_t noHistory;          // 1: messages are not recorded
  uint32_t buttonSounds[3];   // SoundChannelHandles: the face group's click and hover sounds, the extra (list full) sound
  uint32_t normalColour;      // line colours, alpha 0xFF
  uint32_t highlightColour;
  int32_t nameX, nameY, textX, textY, badgeX, badgeY;
  int32_t faceX, faceY;
  int32_t faceLabel;          // Point.dat label of the face buttons' click jump
  uint32_t faceVoice;         // SoundChannelHandle of history_set_face_sound, 0 = none
  int32_t faceGroup;
  int32_t lineGroup;
  int32_t lineClickLabel, lineOnLabel;
  int32_t lineX, lineY;
  char lineImage[32];
  uint32_t lineJump;          // code offset of the line buttons' jump label, 0 = none
  int32_t decorationX, decorationY;
  char decorationImage[32];
  int32_t lineGap;
  int32_t viewRect[4];        // left, top, right, bottom
  uint32_t unused1;
  int32_t height;             // measured by history_begin
  int32_t scrollLimit;        // largest first line that still fills the view
  int32_t position;           // first line drawn (0 = newest)
  int32_t badgeOn;
  char badgeImage[32];
  int32_t viewCount;          // lines drawn now
  int32_t count;              // entries in use, 0-128
  int32_t viewOpen;
  HistoryEntry entries[HistoryLineCount];
};

// The indexes of ScriptContext::backlogButtonSettings.
enum HistorySwitch : int32_t {
  HistoryFaceButtons = 0,
  HistoryFaceLine = 1,
  HistoryLineButtons = 2,
  HistoryDecoration = 3,
};

}  // namespace adv
