// Message text layout helpers shared with other command groups. Game thread.
#pragma once

#include <cstdint>

namespace adv {

// Copies source into out (4096 bytes) with the player name and script
// variables expanded.
void AdvTextExpand(char* out, const char* source);
// A tag-free copy of text into out (4096 bytes), wrapped to width x height at
// the font size; 1.
int32_t AdvTextStripTags(char* out, const char* text, int32_t width, int32_t height, int32_t fontSize);

}  // namespace adv
