// Engine exports the program calls whose engine side is not built yet. Each
// has the name and signature it will have in TEV.h; its body here logs once
// that it is not available and does the least that keeps the caller going.
// When an export lands in TEV.h, delete its declaration and body here: the
// program's calls (all inside namespace adv) then bind to the engine's.
#pragma once

#include <cstdint>

#include "TEV.h"

namespace adv {

// Appends a formatted line to the debug output window with that key.
int32_t TevDebugPrintf(int32_t key, const char* label, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Writes a formatted line to the error log "log.txt".
int32_t TevErrorLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Hands a watch window the array it shows (a pointer to the array pointer).
int32_t TevDebugSetData(int32_t key, int32_t** data, int32_t rows);
// The status window's stack base and top cells.
int32_t TevDebugSetEBP(int32_t* cell);
int32_t TevDebugSetESP(int32_t* cell);
// Creates the debug output window with that key, name and mode; 1, or 0.
int32_t TevDebugWindowCreate(int32_t key, const char* name, int32_t mode);
// Hides the cursor after that many milliseconds without movement (0: never).
void TevCursorSetAutoHideTime(int32_t milliseconds);
// With a nonzero flag the window-mode toggle does nothing and closing the
// window asks no question; returns the flag.
int32_t TevDisableChangeWindowMode(int32_t flag);
// The master volume, and the volume (0 to 10000) of a sound type 0 to 6.
int32_t TevSoundSetPrimaryVolume(int32_t volume);
int32_t TevSoundSetVolume(int32_t volume, int32_t type);
// Ends the redraw lock of the debug output windows (TevBeginUpdate); 1.
int32_t TevEndUpdate();

// Movie sprites: a hidden movie sprite of the file, a header-only record with
// the movie's size (or width x height for a null name), and the start of
// playing (1 when it plays). Null, null and 0 until movies exist.
SpriteRecord* TevMSpriteLoad(TevRender* renderList, const char* fileName, int32_t priority);
SpriteRecord* TevMSpriteInfoCreate(const char* fileName, int32_t width, int32_t height, int32_t priority);
int32_t TevMSpritePlay(SpriteRecord* sprite, int32_t loop);
// Applies a pixel option (0 restores the first pixels, 1-4 colour effects,
// 5 + 256 k blur level k) to the sprite's image; 1.
int32_t TevSpriteSetOption(SpriteRecord* sprite, int32_t option);
// Copies the current back buffer into the sprite's image; 1.
int32_t TevSpriteBackBafferCopy(SpriteRecord* sprite);
// The engine-wide font settings used by text drawing: colours, effect, size
// and type (16 bits each but the colours). The setters return 1.
int32_t TevFontGetColor(uint32_t* colour, uint32_t* effectColour);
int32_t TevFontSetColor(uint32_t colour, uint32_t effectColour);
int32_t TevFontGetEffect();
int32_t TevFontSetEffect(int32_t effect);
int32_t TevFontGetFontSize();
int32_t TevFontSetFontSize(int32_t size);
int32_t TevFontGetType();
int32_t TevFontSetType(int32_t type);

}  // namespace adv
