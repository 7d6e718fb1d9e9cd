// The message window's life cycle and its block of the save state: reset,
// release, and the writer and reader of the block, which re-creates the
// window's pictures and redraws its name and text.
//
// Limits of the block the reader accepts (anything else fails the read, the
// window stays released): text modes 0-2, icon modes 0-1, font sizes 1 to
// 8192, ruby sizes 0 to 8192, text areas up to 8192 x 8192; the saved texts
// are terminated within their fields.
//
// Game thread (and the work-thread interpreter under RenderLock; image loads
// there leave the lock around the load).
#include <cstring>

#include "TEV.h"
#include "interface/button_group.h"
#include "presentation/layer_object.h"
#include "script/script_files.h"
#include "script/script_log.h"
#include "shell/program_values.h"
#include "sys/byte_stream.h"
#include "text/message_window.h"

namespace adv {
namespace {

constexpr int32_t LargestTextSide = 8192;
constexpr int32_t BasePriority = 4871;
constexpr size_t PersistentBytes = sizeof(LayerPersistent);
static_assert(PersistentBytes == 148);
static_assert(sizeof(SpriteInfo) == 368);
// A graphic record's properties that a reloaded window image takes again.
constexpr uint32_t ReloadGraphicMask = 0x6000;

SpriteRecord* SpriteOf(const LayerObject* object) { return object ? object->hSprite : nullptr; }

void WriteU32(SaveState* state, uint32_t value) {
  uint8_t bytes[4];
  sys::ByteWriter(bytes, sizeof(bytes)).putU32(0, value);
  AdvSaveBufferWrite(state, bytes, sizeof(bytes));
}

bool ReadU32(SaveState* state, uint32_t* value) {
  uint8_t bytes[4];
  const bool ok = AdvSaveBufferRead(state, bytes, sizeof(bytes)) != 0;
  *value = sys::ByteReader(bytes, sizeof(bytes)).u32(0);
  return ok;
}

void WritePersistent(SaveState* state, const LayerObject* object) {
  LayerPersistent persistent{};
  if (object) persistent = object->persistent;
  AdvSaveBufferWrite(state, &persistent, PersistentBytes);
}

// A window image: its name operand, and when it has one its sprite state
// and persistent block.
void WriteImage(SaveState* state, const LayerObject* object, TaskRecord* animation, bool withTime) {
  const uint32_t name = object ? object->nameReference : 0;
  WriteU32(state, name);
  if (!name) return;
  SpriteInfo info{};
  TevSpriteGetInfo(SpriteOf(object), &info);
  AdvSaveBufferWrite(state, &info, sizeof(info));
  WritePersistent(state, object);
  if (withTime) WriteU32(state, static_cast<uint32_t>(TevAnimationGetTime(animation)));
}

// A window image as the block holds it.
struct SavedImage {
  uint32_t name = 0;
  SpriteInfo info{};
  LayerPersistent persistent{};
  uint32_t time = 0;
};

bool ReadImage(SaveState* state, SavedImage* image, bool withTime) {
  if (!ReadU32(state, &image->name)) return false;
  if (!image->name) return true;
  bool ok = AdvSaveBufferRead(state, &image->info, sizeof(image->info)) != 0;
  ok = AdvSaveBufferRead(state, &image->persistent, PersistentBytes) != 0 && ok;
  if (withTime) ok = ReadU32(state, &image->time) && ok;
  return ok;
}

// Loads a saved window image again as system object n; null (logged) when
// it cannot be loaded.
LayerObject* ReloadImage(ScriptContext* ctx, int32_t n, uint32_t nameOperand, int32_t width, int32_t height,
                         int32_t priority) {
  char name[32];
  AdvGetFileOperand(name, ctx->tables, nameOperand, 0);
  if (!name[0]) return nullptr;
  GraphicRecord record{};
  const bool found = AdvGraphicFind(name, &record) != 0;
  const GraphicFileName file = AdvGraphicImageFile(name, found ? &record : nullptr);
  SpriteRecord* sprite = AdvSpriteLoadThreadSafe(file.text, width, height, priority);
  if (!sprite) return nullptr;
  LayerObject* object = AdvLayerObjectCreate(ObjectKindSystem, n);
  if (!object) {
    TevSpriteRelease(ctx->render, sprite);
    return nullptr;
  }
  object->hSprite = sprite;
  object->nameReference = nameOperand;
  if (found) AdvGraphicApply(object, &record, ReloadGraphicMask);
  TevSpriteViewCtrl(sprite, 0);
  return object;
}

// Releases an object's sprite at once, or with deferred at the next run.
void ReleaseObject(LayerObject*& object, bool deferred = false) {
  if (object) {
    if (deferred)
      AdvLayerObjectRelease(object);
    else
      AdvLayerObjectReleaseNow(object);
  }
  object = nullptr;
}

void ReleaseTimeCheckTask(MessageWindow* window) {
  if (window->hTimeCheckTask) TevTaskFree(window->hTimeCheckTask);
  window->hTimeCheckTask = nullptr;
}

// Terminates a saved text within its field.
template <size_t N>
void Terminate(char (&text)[N]) {
  text[N - 1] = '\0';
}

// The block's init word; false (logged) when the block ends before it.
bool ReadInitWord(SaveState* state, uint32_t* init) {
  if (ReadU32(state, init)) return true;
  AdvLog(LogKeyError, "text state : block cut short");
  return false;
}

// The window's block after its init word, as the save holds it.
struct SavedWindow {
  uint32_t textMode = 0;
  uint32_t iconMode = 0;
  MessageWindow window{};  // geometry, page and the three texts
  LayerPersistent textPersistent{};
  LayerPersistent namePersistent{};
  LayerPersistent pagePersistent{};
  SavedImage base;
  SavedImage icons[IconCount];
  uint32_t readFlag = 0;
  ColourPair readPair{};
};

// Reads the block after its init word whole and checks its values; false
// (logged) when it is cut short or a value lies outside the limits. The
// texts come back terminated within their fields.
bool ReadSavedWindow(SaveState* state, SavedWindow* block) {
  MessageWindow& saved = block->window;
  bool ok = ReadU32(state, &block->textMode);
  ok = ReadU32(state, &block->iconMode) && ok;
  ok = AdvSaveBufferRead(state, &saved.nFontSize, MessageGeometryBytes) && ok;
  ok = AdvSaveBufferRead(state, saved.rcPage, MessagePageBytes) && ok;
  ok = AdvSaveBufferRead(state, &block->textPersistent, PersistentBytes) && ok;
  ok = AdvSaveBufferRead(state, &block->namePersistent, PersistentBytes) && ok;
  if (block->textMode == 1) ok = AdvSaveBufferRead(state, &block->pagePersistent, PersistentBytes) && ok;
  ok = ReadImage(state, &block->base, false) && ok;
  for (SavedImage& icon : block->icons) ok = ReadImage(state, &icon, true) && ok;
  ok = AdvSaveBufferRead(state, saved.szName, sizeof(saved.szName)) && ok;
  ok = AdvSaveBufferRead(state, saved.szText, sizeof(saved.szText)) && ok;
  ok = AdvSaveBufferRead(state, saved.szVoice, sizeof(saved.szVoice)) && ok;
  ok = ReadU32(state, &block->readFlag) && ok;
  ok = ReadU32(state, &block->readPair.text) && ok;
  ok = ReadU32(state, &block->readPair.effect) && ok;
  if (!ok) {
    AdvLog(LogKeyError, "text state : block cut short");
    return false;
  }
  const uint32_t textMode = block->textMode;
  const uint32_t iconMode = block->iconMode;
  if (textMode > 2 || iconMode > 1 || saved.nFontSize <= 0 || saved.nFontSize > LargestTextSide ||
      saved.nRubySize < 0 || saved.nRubySize > LargestTextSide || saved.nTextWidth < 0 ||
      saved.nTextWidth > LargestTextSide || saved.nTextHeight <= 0 || saved.nTextHeight > LargestTextSide) {
    AdvLog(LogKeyError, "text state : refused (mode %u, icon mode %u, font %d, ruby %d, area %d x %d)", textMode,
           iconMode, saved.nFontSize, saved.nRubySize, saved.nTextWidth, saved.nTextHeight);
    return false;
  }
  Terminate(saved.szPage);
  Terminate(saved.szName);
  Terminate(saved.szText);
  Terminate(saved.szVoice);
  return true;
}

// Releases everything the window holds and zero-fills it; the window then
// owns no button group (0 would be group 0, whose buttons the run would
// never show again). With deferred the base image and the icons leave the
// screen at the next run (their sprite releases go through the layer
// queue); everything else goes at once.
void ReleaseWindow(MessageWindow* window, bool deferred) {
  ReleaseTimeCheckTask(window);
  for (MessageWindowIcon& icon : window->icons) {
    if (icon.animation) TevAnimationRelease(icon.animation);
    ReleaseObject(icon.object, deferred);
  }
  ReleaseObject(window->pBaseObject, deferred);
  ReleaseObject(window->pNameObject);
  ReleaseObject(window->pTextObject);
  ReleaseObject(window->pPageObject);
  AdvGlyphMaskFree(&window->mask);
  std::memset(window, 0, sizeof(*window));
  window->nButtonGroup = -1;
}

}  // namespace

// ---- Life cycle ----

void AdvTextWindowRelease(MessageWindow* window) { ReleaseWindow(window, false); }

void AdvTextWindowUninit(MessageWindow* window) { ReleaseWindow(window, true); }

void AdvTextWindowReset(MessageWindow* window) {
  ReleaseTimeCheckTask(window);
  window->dwFlags = 0;
  AdvTextWindowRelease(window);
  window->nTextMode = 0;
  window->nButtonGroup = -1;
  window->nIconMode = 0;
}

// ---- The save block ----

void AdvTextWindowSave(SaveState* state, const MessageWindow* window) {
  WriteU32(state, static_cast<uint32_t>(window->bWindowInit));
  if (!window->bWindowInit) return;
  WriteU32(state, static_cast<uint32_t>(window->nTextMode));
  WriteU32(state, static_cast<uint32_t>(window->nIconMode));
  AdvSaveBufferWrite(state, &window->nFontSize, MessageGeometryBytes);
  AdvSaveBufferWrite(state, window->rcPage, MessagePageBytes);
  WritePersistent(state, window->pTextObject);
  WritePersistent(state, window->pNameObject);
  if (window->nTextMode == 1) WritePersistent(state, window->pPageObject);
  WriteImage(state, window->pBaseObject, nullptr, false);
  for (const MessageWindowIcon& icon : window->icons) WriteImage(state, icon.object, icon.animation, true);
  AdvSaveBufferWrite(state, window->szName, sizeof(window->szName));
  AdvSaveBufferWrite(state, window->szText, sizeof(window->szText));
  AdvSaveBufferWrite(state, window->szVoice, sizeof(window->szVoice));
  WriteU32(state, static_cast<uint32_t>(ReadColourFlag));
  WriteU32(state, ReadColourPair.text);
  WriteU32(state, ReadColourPair.effect);
}

int32_t AdvTextWindowCheck(SaveState* state) {
  uint32_t init = 0;
  if (!ReadInitWord(state, &init)) return 0;
  if (!init) return 1;
  SavedWindow saved;
  return ReadSavedWindow(state, &saved) ? 1 : 0;
}

int32_t AdvTextWindowLoad(SaveState* state, ScriptContext* ctx, MessageWindow* window) {
  AdvTextWindowRelease(window);
  uint32_t init = 0;
  if (!ReadInitWord(state, &init)) return 0;
  if (!init) return 1;

  // The whole block first, into a record of its own: nothing is made from
  // it before it is known to be whole and in range.
  SavedWindow block;
  if (!ReadSavedWindow(state, &block)) return 0;
  const MessageWindow& saved = block.window;
  const uint32_t textMode = block.textMode;
  const uint32_t iconMode = block.iconMode;
  const SavedImage& base = block.base;
  const SavedImage* icons = block.icons;

  // The window as text_init and set_text_mode make it.
  const int32_t group = saved.nButtonGroup & 0xFFFF;
  if (group < ButtonGroupCount) AdvButtonShow(group, -1, 0);
  if (!AdvTextWindowInit(ctx, window, saved.nFontSize, saved.nTextX, saved.nTextY, saved.nTextWidth,
                         saved.nTextHeight, saved.nNameX, saved.nNameY, saved.nRubySize)) {
    AdvTextWindowRelease(window);
    return 0;
  }
  std::memcpy(&window->nFontSize, &saved.nFontSize, MessageGeometryBytes);
  window->nIconMode = static_cast<int32_t>(iconMode);
  AdvGlyphMaskInit(window->nTextWidth + window->nFontSize, window->nTextHeight, window->nFontSize,
                   window->nRubySize, &window->mask);
  std::memcpy(window->rcPage, saved.rcPage, MessagePageBytes);
  if (!AdvTextSetMode(ctx, window, static_cast<int32_t>(textMode))) {
    AdvTextWindowRelease(window);
    return 0;
  }
  // Text mode 0 and 2 clear the page: it comes back from the block.
  std::memcpy(window->rcPage, saved.rcPage, MessagePageBytes);
  window->pTextObject->persistent = block.textPersistent;
  window->pNameObject->persistent = block.namePersistent;
  if (window->pPageObject) window->pPageObject->persistent = block.pagePersistent;

  // The base image: the one the settings keep replaces the saved one.
  StartTaskData* start = AdvGetStartTaskData();
  uint32_t baseName = base.name;
  if (start && start->settings.messageWindowBase != -1) baseName = static_cast<uint32_t>(start->settings.messageWindowBase);
  if (baseName) {
    const ProgramValues& values = AdvProgramValues();
    window->pBaseObject = ReloadImage(ctx, 0, baseName, values.gameWidth, values.gameHeight, BasePriority);
    if (window->pBaseObject) {
      SpriteInfo info = base.info;
      if (base.name) TevSpriteSetInfo(window->pBaseObject->hSprite, &info);
      window->pBaseObject->persistent = base.persistent;
      if (start && start->settings.messageWindowAlpha != -1) {
        uint32_t& colour = window->pBaseObject->persistent.baseColour;
        colour = (colour & 0x00FFFFFFu) | static_cast<uint32_t>(start->settings.messageWindowAlpha & 0xFF) << 24;
      }
      TevSpriteViewCtrl(window->pBaseObject->hSprite, 0);
    }
  }
  for (int32_t i = 0; i < IconCount; ++i) {
    if (!icons[i].name) continue;
    LayerObject* object = ReloadImage(ctx, i + 1, icons[i].name, 0, 0, BasePriority - (i + 1));
    if (!object) continue;
    TevSpriteSetInfo(object->hSprite, &icons[i].info);
    TevSpriteViewCtrl(object->hSprite, 0);
    object->persistent = icons[i].persistent;
    window->icons[i].object = object;
    window->icons[i].animation = TevAnimation(object->hSprite, 1, 100);
    if (window->icons[i].animation)
      TevAnimationSetTime(window->icons[i].animation, static_cast<int32_t>(icons[i].time));
  }
  window->nIconIndex = 0;

  TevFontGetColor(&window->dwTextColor, &window->dwEffectColor);
  window->dwBaseTextColor = window->dwTextColor;
  window->dwBaseEffectColor = window->dwEffectColor;
  std::memcpy(window->szName, saved.szName, sizeof(window->szName));
  std::memcpy(window->szText, saved.szText, sizeof(window->szText));
  std::memcpy(window->szVoice, saved.szVoice, sizeof(window->szVoice));
  ReadColourFlag = static_cast<int32_t>(block.readFlag);
  ReadColourPair = block.readPair;

  const ColourPair pair{window->dwTextColor, window->dwEffectColor};
  if (window->szName[0]) {
    SpriteRecord* sprite = SpriteOf(window->pNameObject);
    TevSpritePaint(sprite, nullptr, TextLayout.paintColor);
    int32_t penX = 0, penY = window->nTextMode == 1 ? 0 : 2;
    AdvTextDraw(window->szName, sprite, &penX, &penY, 1024, 64, window->nFontSize, 0, pair, nullptr);
    window->dwState |= MessageHasName;
  }
  if (window->szText[0]) {
    SpriteRecord* sprite = SpriteOf(window->pTextObject);
    TevSpritePaint(sprite, nullptr, TextLayout.paintColor);
    const ColourPair textPair = ReadColourFlag && window->bRead ? ReadColourPair : pair;
    TevFontSetColor(textPair.text, textPair.effect);
    window->nPenX = window->nPenY = 0;
    window->nRevealLength = AdvTextDraw(window->szText, sprite, &window->nPenX, &window->nPenY, window->nTextWidth,
                                        window->nTextHeight, window->nFontSize, window->nRubySize, textPair,
                                        &window->mask);
    TevFontSetColor(pair.text, pair.effect);
    AdvTextPlaceIcons(window);
  }
  if (window->szVoice[0]) window->dwState |= MessageHasVoice;
  window->dwFlags = 0;
  return 1;
}

}  // namespace adv
