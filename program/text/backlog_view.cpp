// The backlog view: one name and one text sprite per drawn line, the voice
// badge and decoration images, the face and line buttons (entries of script
// button groups, so the groups' engine sets give them their hover and click
// looks and sounds and their labels), and a cursor bar that follows the mouse
// over lines with a voice. The sprites live in memory only.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "TEV.h"
#include "interface/button_group.h"
#include "presentation/anime.h"
#include "presentation/layer_command_support.h"
#include "presentation/layer_object.h"
#include "script/instruction_set.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "shell/program_values.h"
#include "text/backlog.h"
#include "text/message_layout.h"
#include "text/message_window.h"
#include "text/voice.h"

namespace adv {
namespace {

constexpr int32_t LinePriority = 4867;
constexpr int32_t ImagePriority = 4871;
constexpr int32_t ButtonPriority = 4866;
// A view button reacts to a new push of the primary button.
constexpr uint32_t ButtonFlags = 1;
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

bool ValidButton(int32_t group, int32_t button) {
  return group >= 0 && group < ButtonGroupTotal && button >= 0 && button < ButtonEntryTotal;
}

// Takes entry b of group g out of its engine set and releases its layer
// object with its sprite at once; the entry becomes free.
void RemoveEntry(ScriptContext* ctx, int32_t g, int32_t b) {
  ButtonGroup& group = ctx->buttonSystem.groups[g];
  ButtonEntry& entry = group.entries[b];
  if (LayerObject* object = AdvButtonEntryObject(entry)) {
    if (group.hButtonSet && object->hSprite) TevButtonDelete(group.hButtonSet, object->hSprite);
    AdvLayerObjectReleaseNow(object);
  }
  if (group.pHover == &entry) {
    group.pHover = nullptr;
    group.pHoverObject = nullptr;
  }
  entry = ButtonEntry{};
}

// Removes a button the view placed, unless its entry has been given to
// another button since (a script's, or one a load restored: those name an
// image operand, the view's never do).
void RemoveViewButton(ScriptContext* ctx, int32_t g, int32_t b, SpriteRecord*& sprite) {
  if (sprite && ValidButton(g, b)) {
    const LayerObject* object = AdvButtonEntryObject(ctx->buttonSystem.groups[g].entries[b]);
    if (object && object->hSprite == sprite && object->nameReference == 0) RemoveEntry(ctx, g, b);
  }
  sprite = nullptr;
}

void ReleaseLine(ScriptContext* ctx, HistoryViewLine& line) {
  const int32_t number = static_cast<int32_t>(&line - view.lines);
  RemoveViewButton(ctx, line.faceGroup, number, line.face);
  RemoveViewButton(ctx, line.lineGroup, number, line.lineButton);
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

// A badge or decoration image by its script name (its graphic.dat file when
// it has a record; each image extension tried), hidden.
SpriteRecord* LoadImage(ScriptContext* ctx, const char* name) {
  if (!name[0]) return nullptr;
  char bounded[sizeof(HistoryLog::badgeImage) + 1] = {};
  std::memcpy(bounded, name, strnlen(name, sizeof(HistoryLog::badgeImage)));
  GraphicRecord record{};
  const bool found = AdvGraphicFind(bounded, &record) != 0;
  const GraphicFileName file = AdvGraphicImageFile(bounded, found ? &record : nullptr);
  int32_t width = 0;
  int32_t height = 0;
  LayerScreenSize(&width, &height);
  SpriteRecord* sprite =
      AdvSpriteLoadThreadSafe(file.text, width, height, WrapAdd(ctx->layerPriorityValue, ImagePriority));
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
  // An empty backlog draws nothing and leaves the position as it was.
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
  // Lines start at the view's left only in the wide-ruby edition.
  const int32_t x = AdvProgramValues().rubyFlag ? log.viewRect[0] : 0;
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
      if (ctx->backlogButtonSettings[HistoryFaceButtons] && entry.faceButton) {
        const std::string face = AdvHistoryFaceImage(entry.voice);
        if (!face.empty())
          AdvHistoryButtonCreate(ctx, log.faceGroup, drawn, face.c_str(), log.faceX + x, log.faceY + y,
                                 log.faceLabel, 0, HistoryFaceButton);
      }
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
    if (ctx->backlogButtonSettings[HistoryLineButtons] && log.lineImage[0]) {
      char image[sizeof(log.lineImage) + 1] = {};
      std::memcpy(image, log.lineImage, sizeof(log.lineImage));
      AdvHistoryButtonCreate(ctx, log.lineGroup, drawn, image, log.lineX + x, log.lineY + y, log.lineClickLabel,
                             log.lineOnLabel, HistoryLineButton);
    }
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

SpriteRecord* AdvHistoryButtonCreate(ScriptContext* ctx, int32_t group, int32_t line, const char* image, int32_t x,
                                     int32_t y, int32_t clickLabel, int32_t onLabel, int32_t kind) {
  if (!ValidButton(group, line)) {
    AdvLog(LogKeyError, "history button : group %d, line %d out of range", group, line);
    return nullptr;
  }
  RemoveEntry(ctx, group, line);
  HistoryViewLine& viewLine = view.lines[line];
  // What the view kept at that place has just gone; a button of the same kind
  // in another group goes too.
  if (viewLine.faceGroup == group) viewLine.face = nullptr;
  if (viewLine.lineGroup == group) viewLine.lineButton = nullptr;
  if (kind == HistoryFaceButton)
    RemoveViewButton(ctx, viewLine.faceGroup, line, viewLine.face);
  else
    RemoveViewButton(ctx, viewLine.lineGroup, line, viewLine.lineButton);

  GraphicRecord record{};
  const bool found = AdvGraphicFind(image, &record) != 0;
  const int32_t priority = WrapAdd(WrapAdd(ctx->layerPriorityValue, ButtonPriority - line),
                                   found ? PriorityOfLevel(record.priorityLevel) : 0);
  const GraphicFileName file = AdvGraphicImageFile(image, found ? &record : nullptr);
  LayerObject* object = AdvButtonObjectLoad(group, line, file.text, priority);
  if (!object) return nullptr;
  ButtonGroup& buttons = ctx->buttonSystem.groups[group];
  if (buttons.hButtonSet) TevButtonEntryEx(buttons.hButtonSet, object->hSprite, ButtonFlags);
  SpriteInfo info{};
  TevSpriteGetInfo(object->hSprite, &info);
  LayerObjectSetBasePosition(object, x, y, 0, static_cast<float>(x), static_cast<float>(y));
  LayerObjectInitialValues(object, info, record);
  AdvGraphicApply(object, &record, 0xFFFFFFFFu);
  ButtonEntry& entry = buttons.entries[line];
  entry = ButtonEntry{};
  entry.pObject = object->poolIndex;
  entry.nClick = AdvLabelOffset(ctx->tables, static_cast<uint32_t>(clickLabel));
  entry.nOn = AdvLabelOffset(ctx->tables, static_cast<uint32_t>(onLabel));
  AdvButtonObjectShowNow(object);
  if (kind == HistoryFaceButton) {
    viewLine.face = object->hSprite;
    viewLine.faceGroup = group;
  } else {
    viewLine.lineButton = object->hSprite;
    viewLine.lineGroup = group;
  }
  return object->hSprite;
}

void AdvHistoryButtonRemove(int32_t group, int32_t button) {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx || group < 0 || group >= ButtonGroupTotal) return;
  if (button != -1) {
    if (!ValidButton(group, button)) return;
    RemoveEntry(ctx, group, button);
    HistoryViewLine& line = view.lines[button];
    if (line.faceGroup == group) line.face = nullptr;
    if (line.lineGroup == group) line.lineButton = nullptr;
    return;
  }
  for (int32_t n = 0; n < HistoryLineCount; ++n) {
    HistoryViewLine& line = view.lines[n];
    if (line.faceGroup == group) RemoveViewButton(ctx, group, n, line.face);
    if (line.lineGroup == group) RemoveViewButton(ctx, group, n, line.lineButton);
  }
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
