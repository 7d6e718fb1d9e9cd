// Sprites: the record behind the exported sprite handle and the internals
// other engine subsystems use (the draw callback, the pixel lock, the
// foreground walk's node test, the text option prefix).
//
// A sprite is made and released by the game thread inside RenderLock, or by
// an image load on the work thread outside it; its node is linked and
// unlinked under RenderListLock, and the frame render (game thread) reads the
// record while it walks the list. The record is in memory only: what the game
// stores of a sprite is SpriteInfo (TEV/include/tev/types.h), whose byte
// layout is fixed below.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "TEV.h"
#include "core/render_list.h"
#include "sys/thread.h"

namespace tev {
struct SpriteImage;
struct FxEffectRecord;
struct MovieRecord;
}  // namespace tev

// The record of a sprite handle. Allocated zero-filled with TevMemoryAlloc and
// constructed in place (SpriteRecordNew); freed by TevSpriteRelease, a
// header-only record (no image, no node) by TevMemoryFree as well.
struct SpriteRecord {
  tev::SpriteImage* image = nullptr;  // null in a header-only record
  // The pixels as they were before the first pixel option (owned, or null),
  // their byte size and size in pixels.
  uint32_t* savedPixels = nullptr;
  int32_t savedSize = 0;
  int32_t savedWidth = 0;
  int32_t savedHeight = 0;
  tev::MovieRecord* movie = nullptr;  // a movie sprite's movie, or null
  // Kind of the cross-fade the sprite takes part in (0: none); while it is not
  // 0 the sprite's own node draws nothing. Game thread under RenderLock.
  int32_t transitionKind = 0;
  tev::FxEffectRecord* fx = nullptr;  // the timed fx effect, or null
  TevRenderNode* node = nullptr;      // null in a header-only record
  // 1 while the pixels are being written; the draw callback waits for 0. Set
  // and cleared by the writing thread (game, work or movie thread), read by
  // the frame render.
  std::atomic<int32_t> locked{0};
  // The thread that set locked through the pixel lock (0 when another writer
  // set it). The draw never waits for a lock its own thread holds: nothing
  // could clear it meanwhile.
  std::atomic<sys::ThreadId> lockOwner{0};
  int32_t visible = 0;  // every sprite starts hidden
  TevRect srcRect{};    // the part of the image drawn
  uint32_t color = 0xFFFFFFFFu;
  float x = 0;
  float y = 0;
  float z = 0;
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  // The picture's size as the game sees it. It may differ from the image's
  // real size (TevSpriteSetInfo writes it), so pixels are always reached
  // through the image's own size, never through these.
  int32_t imageWidth = 0;
  int32_t imageHeight = 0;
  int32_t width = 0;  // display size: one cell of the image
  int32_t height = 0;
  int32_t centerX = 0;  // rotation and scaling centre, negated
  int32_t centerY = 0;
  int32_t priority = 0;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  float rotateX = 0;  // 1/512 of a turn
  float rotateY = 0;
  float rotateZ = 0;
  int32_t renderMode = 1;
  int32_t option = 0;  // the last pixel option given
  int32_t addressing = 0;
  float skewX = 0;
  float skewY = 0;
  int32_t perspective = 0;
  int32_t layer = 0;
  char name[260] = {};
};

namespace tev {

// The longest name a sprite keeps (its name field's size less the terminator).
inline constexpr size_t SpriteNameLimit = 259;

// Sets the calling thread's last error to ERROR_INVALID_HANDLE; returns 0.
int32_t SpriteInvalidHandle();
// The same for the exports that give a sprite: null.
inline SpriteRecord* NoSprite() {
  SpriteInvalidHandle();
  return nullptr;
}

// The RenderCallback of every sprite node: draws a shown sprite with the
// active renderer. 1 keeps the node; a null sprite gives 0 (and the last
// error 6), which removes it.
int32_t SpriteDraw(void* renderer, void* object);
// The ordinary draw of a sprite's image (a movie sprite's step ends in it).
int32_t SpriteDrawImage(void* renderer, SpriteRecord* sprite);

// True for a node that draws a sprite (its callback is SpriteDraw).
inline bool IsSpriteNode(const TevRenderNode* node) { return node->callback == SpriteDraw; }

// A new record with the defaults of every sprite (hidden, colour 0xFFFFFFFF,
// scale 1, rotation 0, render mode 1) and the base priority; null when out of
// memory.
SpriteRecord* SpriteRecordNew(int32_t priority);
// Destroys and frees a record (its image, node and blocks are the caller's).
void SpriteRecordFree(SpriteRecord* sprite);
// Inserts the sprite's node into the render list with the base priority as
// value; false when out of memory.
bool SpriteInsertNode(TevRender* renderList, SpriteRecord* sprite);
// Copies at most SpriteNameLimit bytes of name (null: none) and terminates.
void SpriteSetName(SpriteRecord* sprite, const char* name);

// Sets locked (owned by the calling thread) and returns the image's pixels,
// the row width (pitch) and the height through the outs (either may be
// null); null, with locked left alone, when the sprite has no pixels.
uint32_t* SpriteLockPixels(SpriteRecord* sprite, int32_t* width, int32_t* height);
// Ends SpriteLockPixels: unlocks the texture (GPU) and clears locked.
void SpriteUnlockPixels(SpriteRecord* sprite);

// The option prefix of a text: "<" options up to the next ">" (or up to the
// end of the text when there is no ">"): "bkcolor=" and a hexadecimal
// background colour, "size=" and a decimal font size; other bytes are
// skipped. text points at what follows the prefix (the whole text when it has
// none).
struct TextOptions {
  bool hasBackground = false;
  uint32_t background = 0;
  bool hasSize = false;
  int32_t size = 0;
  const char* text = nullptr;
};
TextOptions ParseTextOptions(const char* text);

}  // namespace tev
