// TipsTable: the glossary words recorded from message text, a block of
// ScriptContext. (The tips CSV of the system commands is a different record.)
//
// Game thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace adv {

inline constexpr int32_t TipsEntryCount = 32;
inline constexpr size_t TipsStringSize = 2047;

struct TipsEntry {
  int32_t number;                  // the digits after "<d", -1 when none
  int32_t startX, startY;          // pen where the word starts
  int32_t firstEndX, firstBottom;  // end of the first part
  int32_t secondX, secondY;        // start of the second part (a wrapped word)
  int32_t secondEndX, secondBottom;
  int32_t endSize;                 // font size when the word ended
  int32_t endPitch;                // line pitch when the word ended
  uint8_t wrapped;
  int32_t fontType, fontSize, fontEffect;  // the font when the word began
  char word[TipsStringSize];       // the text between the tags, inner tags included
  char firstPart[TipsStringSize];
  char secondPart[TipsStringSize];
};

struct TipsTable {
  int32_t counter;        // the next entry to fill (0-31)
  uint32_t startLabel;    // code offset of the start call, 0 = none
  uint32_t endLabel;      // code offset of the end call, 0 = none
  uint8_t startCallDue;
  uint8_t endCallDue;
  TipsEntry entries[TipsEntryCount];
  uint8_t paused;         // set by the start call, cleared by the end call
  uint8_t colourOn;       // draw words in the glossary colours
  uint32_t colour, effectColour;
};

}  // namespace adv
