// The message window's pictures: its set-up (the text, name and page
// sprites as system objects 4, 5 and 6, and the reveal mask), the speaker
// name with its colours, the message text, the text appended to it, and the
// visual-novel page that collects the messages of a page.
//
// Game thread (and the work-thread interpreter under RenderLock).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "TEV.h"
#include "presentation/layer_object.h"
#include "script/script_files.h"
#include "script/script_log.h"
#include "script/skip_mask.h"
#include "shell/program_values.h"
#include "text/backlog.h"
#include "text/message_window.h"

namespace adv {
namespace {

// System object numbers handed to AdvLayerObjectCreate for the text, name and page sprites.
enum WindowObject : int32_t { ObjectText = 4, ObjectName = 5, ObjectPage = 6 };
// The name is always laid out in this fixed 1024 x 64 area, whatever the window size.
constexpr int32_t NameSpriteWidth = 1024;
constexpr int32_t NameSpriteHeight = 64;
// Text operands are read with their 4-byte text id in front.
constexpr uint32_t TextIdBytes = 4;
// Sizes a save block or a script may give the text area; far above any screen.
constexpr int32_t LargestTextSide = 8192;

// True when any fast-forward bit of the skip mask is set; painting is skipped then, as AdvTextDraw
// also draws nothing.
bool FastForward() { return (GetSkipMask() & SkipFastForwardBits) != 0; }

// A null object gives a null sprite, so callers may pass window objects that were never made.
SpriteRecord* SpriteOf(const LayerObject* object) { return object ? object->hSprite : nullptr; }

// Without start task data the speed counts as 0.
int32_t TextSpeed() {
  StartTaskData* start = AdvGetStartTaskData();
  return start ? start->settings.textSpeed : 0;
}

// Smallest power of two not below value, capped at 2^30; values of 1 or less give 1. Example: 626
// gives 1024, 200 gives 256.
int32_t RoundUpPowerOfTwo(int64_t value) {
  int64_t result = 1;
  while (result < value && result < (int64_t{1} << 30)) result <<= 1;
  return static_cast<int32_t>(result);
}

// Fills the whole sprite with the layout's paint colour before new text is drawn on it.
void Paint(const LayerObject* object) {
  if (SpriteRecord* sprite = SpriteOf(object); sprite && !FastForward())
    TevSpritePaint(sprite, nullptr, TextLayout.paintColor);
}

// Appends text to a buffer of capacity bytes; the text is cut at its end
// (never inside a two-byte character) and the buffer stays terminated.
void AppendBounded(char* buffer, size_t capacity, const char* text) {
  // Bounded so a buffer with no terminator in its first capacity-1 bytes counts as full; capacity
  // must be at least 1.
  size_t length = strnlen(buffer, capacity - 1);
  for (const char* at = text; *at;) {
    const auto lead = static_cast<uint8_t>(*at);
    // A lead byte followed by the terminator counts as one byte, so the terminator is never copied
    // as half of a pair.
    const size_t n = ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && at[1] ? 2 : 1;
    // Stops at the first unit that does not fit. Example: capacity 8, length 6: a one-byte unit
    // fits (7), a two-byte one does not (8 > 7).
    if (length + n > capacity - 1) break;
    std::memcpy(buffer + length, at, n);
    length += n;
    at += n;
  }
  // Written even when nothing was appended, so the buffer is always terminated.
  buffer[length] = '\0';
}

// Tolerates null because a window object may have failed to be made.
void SetBasePosition(LayerObject* object, int32_t x, int32_t y) {
  if (!object) return;
  object->persistent.basePosition.x = x;
  object->persistent.basePosition.y = y;
}

// A system object with an empty sprite of that size at the window priority;
// null (nothing kept) when it cannot be made.
LayerObject* CreateWindowObject(ScriptContext* ctx, int32_t n, int32_t width, int32_t height) {
  LayerObject* object = AdvLayerObjectCreate(ObjectKindSystem, n);
  if (!object) return nullptr;
  // The sprite is drawn at the message window priority.
  object->hSprite = TevSpriteCreate(ctx->render, width, height, MessageWindowPriority);
  if (!object->hSprite) {
    AdvLog(LogKeyError, "text sprite error : %d x %d", width, height);
    // Released at once so no object without a sprite is left behind.
    AdvLayerObjectReleaseNow(object);
    return nullptr;
  }
  return object;
}

// The current font colours as a pair.
ColourPair FontColours() {
  ColourPair pair{};
  TevFontGetColor(&pair.text, &pair.effect);
  return pair;
}

void SetFontColours(ColourPair pair) { TevFontSetColor(pair.text, pair.effect); }

// The line step of the visual-novel page.
int32_t PageLineStep(const MessageWindow* window) {
  // Unlike AdvTextLinePitch this adds the ruby size as well as its offset. Example: font 24, ruby
  // 10 with rubyFlag set (offset 11), interval 4, effect 3: 24+10+11+4+2 = 51.
  return window->nFontSize + window->nRubySize + AdvRubyOffset(window->nRubySize) + TextLayout.interval +
         (TevFontGetEffect() == 3 ? 2 : 0);
}

}  // namespace

// ---- Set-up ----

int32_t AdvTextWindowInit(ScriptContext* ctx, MessageWindow* window, int32_t fontSize, int32_t x, int32_t y,
                          int32_t width, int32_t height, int32_t nameX, int32_t nameY, int32_t rubySize) {
  // Checked before anything is stored, so a rejected call leaves the window as it was; a width of
  // 0 is allowed, a height of 0 is not.
  if (fontSize <= 0 || fontSize > LargestTextSide || width < 0 || width > LargestTextSide || height <= 0 ||
      height > LargestTextSide || rubySize < 0 || rubySize > LargestTextSide) {
    AdvLog(LogKeyError, "text_init : invalid size %d, %d x %d, ruby %d", fontSize, width, height, rubySize);
    return 0;
  }
  window->nFontSize = fontSize;
  window->nTextX = x;
  window->nTextY = y;
  // Rounds the width up to a multiple of 4: 601 becomes 604.
  window->nTextWidth = (width + 3) & ~3;
  window->nTextHeight = height;
  window->nNameX = nameX;
  window->nNameY = nameY;
  window->nRubySize = rubySize;
  window->nButtonGroup = -1;
  window->nPenX = x;
  window->nPenY = y;
  window->bVisible = 0;
  window->bWindowInit = 1;
  // Sets the font size for the glyph mask set-up below.
  TevFontSetFontSize(fontSize);
  // One font size plus spacing beyond the text width leaves room for a character that the layout
  // lets hang past the edge.
  const int32_t areaWidth = fontSize + TextLayout.charSpacing + window->nTextWidth;
  AdvGlyphMaskInit(areaWidth, height, fontSize, rubySize, &window->mask);
  // A repeated set-up releases the old objects before making new ones.
  if (window->pTextObject) AdvLayerObjectRelease(window->pTextObject);
  // Example: font 24, spacing 2, width 600 give an area of 626 and a 1024-wide sprite.
  window->pTextObject = CreateWindowObject(ctx, ObjectText, RoundUpPowerOfTwo(areaWidth), RoundUpPowerOfTwo(height));
  SetBasePosition(window->pTextObject, x, y);
  if (window->pNameObject) AdvLayerObjectRelease(window->pNameObject);
  window->pNameObject = CreateWindowObject(ctx, ObjectName, NameSpriteWidth, NameSpriteHeight);
  SetBasePosition(window->pNameObject, nameX, nameY);
  // 1 only when both objects exist; on a partial failure the fields stay set and the object that
  // was made is kept.
  return window->pTextObject && window->pNameObject ? 1 : 0;
}

int32_t AdvTextSetMode(ScriptContext* ctx, MessageWindow* window, int32_t mode) {
  window->nTextMode = mode;
  // The page object is dropped on every mode change and made again only for mode 1, the page mode.
  if (window->pPageObject) AdvLayerObjectReleaseNow(window->pPageObject);
  window->pPageObject = nullptr;
  // Leaving page mode clears the page state and puts the name and text objects back at their
  // window positions.
  if (mode != 1) {
    std::memset(window->rcPage, 0, sizeof(window->rcPage));
    window->bPageName = 0;
    window->nPageX = window->nPageY = 0;
    window->nPageIconX = window->nPageIconY = 0;
    SetBasePosition(window->pNameObject, window->nNameX, window->nNameY);
    SetBasePosition(window->pTextObject, window->nTextX, window->nTextY);
    return 1;
  }
  const ProgramValues& values = AdvProgramValues();
  // The page sprite covers the whole game screen and sits at the page rectangle's top-left.
  window->pPageObject = CreateWindowObject(ctx, ObjectPage, values.gameWidth, values.gameHeight);
  if (!window->pPageObject) return 0;
  SetBasePosition(window->pPageObject, window->rcPage[0], window->rcPage[1]);
  return 1;
}

// ---- Names ----

void AdvTextNameColor(MessageWindow* window, const char* name) {
  StartTaskData* start = AdvGetStartTaskData();
  // Without start task data the colours stay as they are.
  if (!start) return;
  const size_t length = std::strlen(name);
  for (const NameColour& entry : start->settings.nameColours) {
    if (!entry.used) continue;
    // Only an exact length and byte match counts; entries with a negative or oversized length are
    // skipped, and the first match wins.
    if (entry.nameLength < 0 || size_t(entry.nameLength) != length || length > sizeof(entry.name)) continue;
    if (std::memcmp(entry.name, name, length) != 0) continue;
    window->dwTextColor = static_cast<uint32_t>(entry.textColour);
    window->dwEffectColor = static_cast<uint32_t>(entry.effectColour);
    // Sets both the window's colours and the current font colours.
    TevFontSetColor(window->dwTextColor, window->dwEffectColor);
    return;
  }
}

int32_t AdvTextReadName(ScriptContext* ctx, MessageWindow* window, uint32_t operand, char* out) {
  // out must hold 256 bytes; it is empty when there is no operand.
  out[0] = '\0';
  if (operand == NoOperand) return 0;
  char buffer[256];
  AdvGetTextOperand(buffer, ctx->tables, operand, sizeof(buffer));
  const char* name = buffer + TextIdBytes;
  // The colour lookup uses the name as written, before any "/n" is replaced.
  AdvTextNameColor(window, name);
  // A name starting with "/n" is replaced whole by the player's name; the rest of it is ignored.
  if (name[0] == '/' && name[1] == 'n') {
    const PlayerNameState& player = ctx->playerNameState;
    // The stored length is clamped to the name storage, then strnlen stops at any earlier
    // terminator.
    const size_t length = std::clamp<int32_t>(player.length, 0, int32_t(sizeof(player.name)));
    const size_t named = strnlen(player.name, length);
    std::memcpy(out, player.name, named);
    out[named] = '\0';
    return 1;
  }
  std::snprintf(out, 256, "%s", name);
  return 1;
}

void AdvTextDrawName(ScriptContext* ctx, MessageWindow* window) {
  // Cleared first, so a message without a name leaves the name sprite empty.
  Paint(window->pNameObject);
  std::memset(window->szName, 0, sizeof(window->szName));
  char name[256];
  if (!AdvTextReadName(ctx, window, window->nName, name)) {
    // The history still gets an entry of kind 1, with a null name.
    AdvHistoryAppend(&ctx->historyLog, nullptr, 1);
    return;
  }
  std::snprintf(window->szName, sizeof(window->szName), "%s", name);
  // The colours before any read-colour switch; AdvTextDraw restores them when it finishes, so the
  // read colours last for this draw only.
  const ColourPair pair = FontColours();
  const bool page = window->nTextMode == 1;
  if (page && ReadColourFlag && AdvReadFlagTest(AdvTextIdOf(ctx, window->nText))) SetFontColours(ReadColourPair);
  // Outside page mode the name is drawn 2 pixels lower.
  int32_t penX = 0, penY = page ? 0 : 2;
  AdvTextDraw(window->szName, SpriteOf(window->pNameObject), &penX, &penY, NameSpriteWidth, NameSpriteHeight,
              window->nFontSize, 0, pair, nullptr);
  // AdvVnLineFeed uses this flag to put the name on the page.
  window->dwState |= MessageHasName;
  AdvHistoryAppend(&ctx->historyLog, window->szName, 1);
}

// ---- Messages ----

namespace {

// Expands the text of operand into out (MessageTextSize bytes) and marks it read.
void ReadMessageText(ScriptContext* ctx, MessageWindow* window, uint32_t operand, char* out) {
  char buffer[MessageTextSize + TextIdBytes];
  AdvGetTextOperand(buffer, ctx->tables, operand, sizeof(buffer));
  uint32_t id;
  // Copied out because the id bytes may not be aligned.
  std::memcpy(&id, buffer, sizeof(id));
  AdvTextMarkRead(ctx, window, id);
  AdvTextExpand(out, buffer + TextIdBytes);
}

// Draws text at the stored pen with the message's colours (or the read
// colours); the reveal length of the draw.
int32_t DrawMessageText(MessageWindow* window, const char* text) {
  // Saved and restored so the message colours do not stay on the font afterwards.
  const ColourPair saved = FontColours();
  ColourPair pair{window->dwTextColor, window->dwEffectColor};
  if (ReadColourFlag && window->bRead) pair = ReadColourPair;
  SetFontColours(pair);
  // The pen advances through the window's fields, so an append continues where the text ended.
  int32_t length = AdvTextDraw(text, SpriteOf(window->pTextObject), &window->nPenX, &window->nPenY,
                               window->nTextWidth, window->nTextHeight, window->nFontSize, window->nRubySize, pair,
                               &window->mask);
  // Space-skip adds a second ramp to the one AdvTextDraw already counts.
  if (TextRevealMode.spaceskip) length += RevealRamp;
  SetFontColours(saved);
  return length;
}

}  // namespace

void AdvTextDrawMessage(ScriptContext* ctx, MessageWindow* window) {
  Paint(window->pTextObject);
  // A new message needs a fresh mask, built again below from the new glyphs.
  window->mask.built = 0;
  window->mask.pitch = window->mask.defaultPitch;
  ReadMessageText(ctx, window, window->nText, window->szText);
  window->nPenX = window->nPenY = 0;
  window->dwRevealOffset = 0;
  window->nRevealLength = DrawMessageText(window, window->szText);
  // With no display time and a text speed of 0 the mask is not built.
  if (window->nDisplayTime != 0 || TextSpeed() != 0) AdvGlyphMaskBuild(SpriteOf(window->pTextObject), &window->mask);
  AdvHistoryAppend(&ctx->historyLog, window->szText, 2);
}

void AdvTextAppend(ScriptContext* ctx, MessageWindow* window, uint32_t operand) {
  char text[MessageTextSize];
  ReadMessageText(ctx, window, operand, text);
  // The new text's reveal starts where the old one's ended in time.
  const int32_t characters = window->nFontSize ? window->nRevealLength / window->nFontSize : 0;
  window->dwRevealOffset = static_cast<uint32_t>(characters) * static_cast<uint32_t>(TextSpeed());
  const int32_t added = DrawMessageText(window, text);
  // The sum is held at INT32_MAX.
  window->nRevealLength = static_cast<int32_t>(std::min<int64_t>(int64_t(window->nRevealLength) + added, INT32_MAX));
  // Always rebuilt here, unlike in AdvTextDrawMessage.
  AdvGlyphMaskBuild(SpriteOf(window->pTextObject), &window->mask);
  AppendBounded(window->szText, sizeof(window->szText), text);
  AdvHistoryAppend(&ctx->historyLog, text, 2);
}

// ---- The visual-novel page ----

void AdvVnLineFeed(MessageWindow* window) {
  // Only page mode (mode 1) collects a page.
  if (window->nTextMode != 1) return;
  const int32_t textHeight = TevSpriteGetHeight(SpriteOf(window->pTextObject));
  // Example: page y 300, font 24, page top 40, interval 4, sprite height 256 give 624; past a page
  // bottom of 600 a new page starts.
  const int64_t bottom = int64_t(window->nPageY) + window->nFontSize + window->rcPage[1] + TextLayout.interval +
                         textHeight;
  if (bottom > window->rcPage[3]) {
    // A new page.
    window->bPageName = 0;
    window->nPageX = window->nPageY = 0;
    window->nPageIconX = window->nPageIconY = 0;
    std::memset(window->szPage, 0, sizeof(window->szPage));
  }
  // The page sprite is cleared and the whole collected page redrawn in the read colours; penY ends
  // at the height of that text.
  Paint(window->pPageObject);
  const ColourPair saved = FontColours();
  if (ReadColourFlag) SetFontColours(ReadColourPair);
  int32_t penX = 0, penY = 0;
  AdvTextDraw(window->szPage, SpriteOf(window->pPageObject), &penX, &penY, window->nTextWidth,
              AdvProgramValues().gameHeight, window->nFontSize, window->nRubySize, saved, nullptr);
  SetFontColours(saved);
  const int32_t pageX = window->rcPage[0];
  // The new message goes below everything already on the page.
  int32_t y = window->rcPage[1] + penY;
  const int32_t step = PageLineStep(window);
  if (window->dwState & MessageHasName) {
    window->bPageName = 1;
    // A "<br>" separates a name from earlier text; the name enters the page text so later redraws
    // keep it in the page sprite.
    if (window->szPage[0]) {
      AppendBounded(window->szPage, sizeof(window->szPage), "<br>");
      y += step;
    }
    // With ruby, the name is lowered by the ruby offset.
    if (window->nRubySize) y += AdvRubyOffset(window->nRubySize);
    SetBasePosition(window->pNameObject, pageX, y);
    AppendBounded(window->szPage, sizeof(window->szPage), window->szName);
    y += step;
  } else if (window->bPageName) {
    window->bPageName = 0;
    AppendBounded(window->szPage, sizeof(window->szPage), "<br>");
    y += step;
  }
  SetBasePosition(window->pTextObject, pageX, y);
  AppendBounded(window->szPage, sizeof(window->szPage), window->szText);
  AppendBounded(window->szPage, sizeof(window->szPage), "<br>");
  // "<reset>" puts the pitch and colours back after each message when the page is redrawn.
  AppendBounded(window->szPage, sizeof(window->szPage), "<reset>");
  // The page icon goes where the text's pen stopped, relative to the text object's new position.
  window->nPageIconX = pageX + window->nPenX;
  window->nPageIconY = y + window->nPenY;
  window->nPageX = pageX;
  // The bottom of the text sprite; the next line feed tests it against the page bottom.
  window->nPageY = y + textHeight;
}

}  // namespace adv
