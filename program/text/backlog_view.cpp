// The backlog view: one name and one text sprite per drawn line, the voice
// badge and decoration images, and a cursor bar that follows the mouse over
// lines with a voice. The sprites live in memory only.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "TEV.h"
#include "script/script_log.h"
#include "sys/not_available.h"
#include "text/backlog.h"
#include "text/message_layout.h"
#include "text/message_window.h"
#include "text/voice.h"

namespace adv {
namespace {

constexpr int32_t LinePriority = 4867;
constexpr int32_t ImagePriority = 4871;
constexpr int32_t NameSpriteWidth = 1024;
constexpr int32_t NameSpriteHeight = 64;
constexpr uint32_t CursorColour = 0xFF4E4E4E;
constexpr int32_t VoicePlayFlags = 128;

struct HistoryView {
  HistoryViewLine lines[HistoryLineCount];
  SpriteRecord* cursor;
};
HistoryView view{};

int32_t PowerOfTwo(int32_t n) {
  int32_t p = 1;
  while (p < n && p < (1 << 14)) p <<= 1;
  return p;
}

void Release(ScriptContext* ctx, SpriteRecord*& sprite) {
  if (sprite) TevSpriteRelease(ctx->render, sprite);
  sprite = nullptr;
}

void ReleaseLine(ScriptContext* ctx, HistoryViewLine& line) {
  Release(ctx, line.name);
  Release(ctx, line.text);
  Release(ctx, line.badge);
  Release(ctx, line.decoration);
  line = HistoryViewLine{};
}

void ReleaseLines(ScriptContext* ctx) {
  for (HistoryViewLine& line : view.lines) ReleaseLine(ctx, line);
  ctx->historyLog.viewCount = 0;
}

bool HasName(const HistoryEntry& entry) { return entry.name[0] != '\0'; }

// The height a text takes when drawn at the window's font (its last pen y
// and one line pitch).
int32_t DrawnHeight(const MessageWindow& window, int32_t penY) {
  return penY + AdvTextLinePitch(window.nFontSize, window.nRubySize);
}

// Lays out (sprite null: measures) the text of an entry; its drawn height.
int32_t DrawText(const MessageWindow& window, const char* text, SpriteRecord* sprite, ColourPair pair) {
  int32_t penX = 0, penY = 0;
  AdvTextDraw(text, sprite, &penX, &penY, window.nTextWidth, window.nTextHeight, window.nFontSize,
              window.nRubySize, pair, nullptr);
  return DrawnHeight(window, penY);
}

int32_t DrawName(const MessageWindow& window, const char* name, SpriteRecord* sprite, ColourPair pair) {
  int32_t penX = 0, penY = 0;
  AdvTextDraw(name, sprite, &penX, &penY, NameSpriteWidth, NameSpriteHeight, window.nFontSize, 0, pair, nullptr);
  return DrawnHeight(window, penY);
}

SpriteRecord* NewSprite(ScriptContext* ctx, int32_t width, int32_t height, int32_t priority) {
  SpriteRecord* sprite = TevSpriteCreate(ctx->render, width, height, priority);
  if (sprite) {
    TevSpritePaint(sprite, nullptr, 0);
    TevSpriteViewCtrl(sprite, 0);
  }
  return sprite;
}

SpriteRecord* LoadImage(ScriptContext* ctx, const char* name) {
  if (!name[0]) return nullptr;
  SpriteRecord* sprite = TevSpriteLoad(ctx->render, name, ctx->layerPriorityValue + ImagePriority);
  if (sprite) TevSpriteViewCtrl(sprite, 0);
  return sprite;
}

void Place(SpriteRecord* sprite, int32_t x, int32_t y) {
  if (sprite) TevSpriteSetPos(sprite, float(x), float(y), 0.0f);
}

void Show(SpriteRecord* sprite) {
  if (sprite) TevSpriteViewCtrl(sprite, 1);
}

ColourPair CurrentColours() {
  ColourPair pair{};
  TevFontGetColor(&pair.text, &pair.effect);
  return pair;
}

}  // namespace

// The face image of a voice: "IC" and the two characters after "VO" (any
// case) when the first is a digit, else "IC99"; empty for other voices.
std::string AdvHistoryFaceImage(const char* voice) {
  if (std::toupper(static_cast<uint8_t>(voice[0])) != 'V' || std::toupper(static_cast<uint8_t>(voice[1])) != 'O')
    return {};
  if (std::isdigit(static_cast<uint8_t>(voice[2])) && voice[3]) return std::string("IC") + voice[2] + voice[3];
  return "IC99";
}

void AdvHistoryViewOpen(ScriptContext* ctx) {
  HistoryLog& log = ctx->historyLog;
  MessageWindow& window = ctx->messageWindow;
  log.viewOpen = 1;
  ReleaseLines(ctx);
  Release(ctx, view.cursor);
  view.cursor = NewSprite(ctx, PowerOfTwo(window.nTextWidth + window.nFontSize), PowerOfTwo(window.nTextHeight),
                          ctx->layerPriorityValue + LinePriority);

  // The measure, from the oldest line to the newest.
  const int32_t top = log.viewRect[1];
  const int32_t bottom = log.viewRect[3];
  const ColourPair pair = CurrentColours();
  int64_t sum = top;
  log.scrollLimit = 0;
  for (int32_t n = log.count - 1; n >= 0; --n) {
    const HistoryEntry& entry = log.entries[n];
    sum += DrawText(window, entry.text, nullptr, pair);
    if (HasName(entry)) sum += DrawName(window, entry.name, nullptr, pair);
    sum += log.lineGap;
    if (sum >= bottom) {
      log.scrollLimit = n + 1;
      sum = bottom;
      break;
    }
  }
  if (log.scrollLimit == 0 && log.count > 0) sum -= log.lineGap;
  log.height = static_cast<int32_t>(std::clamp<int64_t>(sum - top, INT32_MIN, INT32_MAX));
  log.position = -1;
  AdvHistoryDraw(ctx, 0);
  if (view.cursor) {
    const TevRect empty{0, 0, 0, 0};
    TevSpriteSetRect(view.cursor, &empty);
    TevSpritePaint(view.cursor, nullptr, CursorColour);
    TevSpriteSetRenderMode(view.cursor, 2);
  }
}

void AdvHistoryDraw(ScriptContext* ctx, int32_t first) {
  HistoryLog& log = ctx->historyLog;
  MessageWindow& window = ctx->messageWindow;
  ReleaseLines(ctx);
  if (first < 0 || first >= log.count) return;
  log.position = first;
  const int32_t x = 0;
  int32_t y = log.viewRect[3];
  const int32_t top = log.viewRect[1];
  const int32_t priority = ctx->layerPriorityValue + LinePriority;
  const ColourPair base = CurrentColours();
  const uint32_t windowText = window.dwTextColor, windowEffect = window.dwEffectColor;
  int32_t drawn = 0;
  for (int32_t n = first; n < log.count; ++n) {
    const HistoryEntry& entry = log.entries[n];
    HistoryViewLine& line = view.lines[drawn];
    // Colours: the engine's, then the speaker's.
    TevFontSetColor(base.text, base.effect);
    if (HasName(entry)) AdvTextNameColor(&window, entry.name);
    const ColourPair pair = CurrentColours();
    line.voice = entry.voice;
    line.text = NewSprite(ctx, PowerOfTwo(window.nTextWidth + window.nFontSize + 8),
                          PowerOfTwo(window.nTextHeight + 4), priority);
    y -= DrawText(window, entry.text, line.text, pair);
    line.name = NewSprite(ctx, NameSpriteWidth, NameSpriteHeight, priority);
    if (!HasName(entry)) {
      line.textX = log.textX + x;
      line.textY = y;
    } else {
      if (entry.voice[0] && log.badgeOn) line.badge = LoadImage(ctx, log.badgeImage);
      if (ctx->backlogButtonSettings[HistoryFaceButtons] && entry.faceButton &&
          !AdvHistoryFaceImage(entry.voice).empty())
        NOT_AVAILABLE_YET("AdvHistoryButtonCreate");
      y -= DrawName(window, entry.name, line.name, pair);
      Place(line.name, log.nameX + x, log.nameY + y);
      line.textX = log.textX + x;
      line.textY = log.textY + y;
      Place(line.badge, log.badgeX + x, log.badgeY + y);
    }
    Place(line.text, line.textX, line.textY);
    TevFontSetColor(base.text, base.effect);
    window.dwTextColor = windowText;
    window.dwEffectColor = windowEffect;
    if (ctx->backlogButtonSettings[HistoryLineButtons] && log.lineImage[0])
      NOT_AVAILABLE_YET("AdvHistoryButtonCreate");
    if (ctx->backlogButtonSettings[HistoryDecoration]) {
      line.decoration = LoadImage(ctx, log.decorationImage);
      if (line.decoration) {
        const int32_t decorationY = log.decorationY + y - (log.lineGap - TevSpriteGetHeight(line.decoration)) / 2;
        if (decorationY < top)
          Release(ctx, line.decoration);
        else
          Place(line.decoration, log.decorationX + x, decorationY);
      }
    }
    if (y < top) {
      ReleaseLine(ctx, line);
      break;
    }
    if (HasName(entry)) Show(line.name);
    Show(line.text);
    Show(line.badge);
    Show(line.decoration);
    y -= log.lineGap;
    ++drawn;
  }
  log.viewCount = drawn;
}

void AdvHistoryViewUpdate(ScriptContext* ctx) {
  HistoryLog& log = ctx->historyLog;
  if (view.cursor) TevSpriteViewCtrl(view.cursor, 0);
  SpriteRecord* under = TevSpriteGetForeground(TevInputGetMouseX(), TevInputGetMouseY(), 0);
  const HistoryViewLine* hit = nullptr;
  for (int32_t n = 0; n < log.viewCount; ++n) {
    const HistoryViewLine& line = view.lines[n];
    if (line.name) TevSpriteSetColor(line.name, log.normalColour);
    if (line.text) TevSpriteSetColor(line.text, log.normalColour);
    if (under && line.text == under && line.voice && line.voice[0]) hit = &line;
  }
  if (!hit) return;
  if (hit->name) TevSpriteSetColor(hit->name, log.highlightColour);
  TevSpriteSetColor(hit->text, log.highlightColour);
  if (view.cursor) {
    TevRect rect{};
    TevSpriteGetRect(hit->text, &rect);
    TevSpriteSetRect(view.cursor, &rect);
    Place(view.cursor, hit->textX, hit->textY);
    TevSpriteViewCtrl(view.cursor, 1);
  }
  const uint32_t keys = ctx->buttonSystem.nMode == 1 ? TevInputGetKeyPull() : TevInputGetKeyPush();
  if (!(keys & TEV_KEY_MOUSE_PRIMARY)) return;
  // Voice channels 0-7 end (with their calls) and the line's voice plays.
  AdvVoiceRelease(&ctx->soundState, -1);
  AdvVoicePlay(&ctx->soundState, 0, hit->voice, VoicePlayFlags, 0, 1);
}

void AdvHistoryViewRelease(ScriptContext* ctx) {
  ReleaseLines(ctx);
  Release(ctx, view.cursor);
}

const HistoryViewLine* AdvHistoryViewLine(int32_t n) {
  return n >= 0 && n < HistoryLineCount ? &view.lines[n] : nullptr;
}

SpriteRecord* AdvHistoryViewCursor() { return view.cursor; }

}  // namespace adv
