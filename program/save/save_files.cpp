// Save and history files read back, the parts of a slot shown without a
// load, and the save-text font (see save_files.h). The snapshot's blocks are
// in snapshot.cpp.
#include "save/save_files.h"

#include <cstring>

#include "TEV.h"
#include "save/snapshot.h"
#include "script/save_buffer.h"
#include "script/script_context.h"
#include "script/script_log.h"
#include "shell/slot_move.h"
#include "shell/system_files.h"
#include "sys/file.h"

namespace adv {
namespace {

// The engine's font settings kept by AdvSaveFontApply.
struct KeptFont {
  uint32_t colour = 0;
  uint32_t effectColour = 0;
  int32_t size = 0;
  int32_t type = 0;
  int32_t effect = 0;
};
KeptFont g_keptFont;

int32_t Le32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof(value));
  return static_cast<int32_t>(value);
}

}  // namespace

// ---- Files ----

std::string AdvSaveSlotPath(int32_t slot) {
  return slot == -1 ? AdvSaveFilePath("continue.dat") : AdvSaveNumberedPath(slot);
}

bool AdvSaveImageCheck(const uint8_t* bytes, size_t size) {
  if (size < sizeof(SaveFileHeader) || size > static_cast<size_t>(SaveBufferSize)) return false;
  const int64_t width = Le32(bytes + offsetof(SaveFileHeader, thumbnailWidth));
  const int64_t height = Le32(bytes + offsetof(SaveFileHeader, thumbnailHeight));
  const int64_t thumbnail = Le32(bytes + offsetof(SaveFileHeader, thumbnailBytes));
  // The thumbnail lies inside the file and can be taken as the thumbnail of
  // the moment: larger sides are refused before their product is formed.
  const int64_t limit = static_cast<int64_t>(size);
  if (width <= 0 || height <= 0 || width > limit || height > limit || thumbnail != width * height * 4 ||
      SaveThumbnailOffset + thumbnail > limit)
    return false;
  // The view only reads: the checks pass over the image and copy nothing
  // into it.
  SaveState view = AdvSaveStateOver(const_cast<uint8_t*>(bytes), static_cast<int32_t>(size));
  view.position = static_cast<int32_t>(SaveThumbnailOffset + thumbnail);
  return AdvSnapshotCheck(&view) != 0;
}

bool AdvSaveImageParts(const uint8_t* bytes, size_t size, SaveImageParts* parts) {
  if (!AdvSaveImageCheck(bytes, size)) return false;
  parts->title = static_cast<uint32_t>(Le32(bytes + offsetof(SaveFileHeader, title)));
  parts->saveText = reinterpret_cast<const char*>(bytes + offsetof(SaveFileHeader, saveText));
  parts->thumbnailWidth = Le32(bytes + offsetof(SaveFileHeader, thumbnailWidth));
  parts->thumbnailHeight = Le32(bytes + offsetof(SaveFileHeader, thumbnailHeight));
  parts->thumbnail = bytes + SaveThumbnailOffset;
  // The check has placed UserMemory, the first block, inside the image.
  parts->userMemory = parts->thumbnail + Le32(bytes + offsetof(SaveFileHeader, thumbnailBytes));
  return true;
}

int32_t AdvSaveImageLoad(ScriptContext* ctx, const uint8_t* bytes, size_t size) {
  SaveState& state = ctx->saveState;
  if (!state.stateBuffer || !AdvSaveImageCheck(bytes, size)) return 0;
  std::memcpy(state.stateBuffer, bytes, size);
  state.loadedLength = static_cast<int32_t>(size);
  state.position = 0;
  return 1;
}

int32_t AdvSaveFileRead(const char* path) {
  ScriptContext* ctx = AdvGetScriptContext();
  sys::WholeFile file = sys::readWholeFile(path, SaveBufferSize);
  if (!ctx || !file.ok() || !AdvSaveImageLoad(ctx, file.bytes.data(), file.bytes.size())) {
    AdvLog(LogKeyError, "load error [%s]", path);
    return 0;
  }
  return 1;
}

uint32_t AdvSaveLockRead(int32_t slot) {
  sys::File file(AdvSaveSlotPath(slot), sys::GenericRead, sys::FileShareRead, sys::OpenExisting, 0);
  uint32_t word = 0;
  if (!file || !sys::fileReadExact(file.handle(), &word, sizeof(word))) return 0;
  return word;
}

bool AdvFileExists(const char* path) {
  TevFileInfo info{};
  TevFileHandle handle = TevFileCreate(path, &info);
  if (handle == static_cast<TevFileHandle>(-1)) return false;
  sys::fileClose(handle);
  return true;
}

// ---- The save-text font ----

void AdvSaveFontApply() {
  ScriptContext* ctx = AdvGetScriptContext();
  TevFontGetColor(&g_keptFont.colour, &g_keptFont.effectColour);
  g_keptFont.size = TevFontGetFontSize();
  g_keptFont.type = TevFontGetType();
  g_keptFont.effect = TevFontGetEffect();
  if (!ctx) return;
  const SaveTextFont& font = ctx->saveState.font;
  TevFontSetColor(font.colour, font.effectColour);
  TevFontSetFontSize(font.size);
  TevFontSetType(font.type);
  TevFontSetEffect(font.effect);
}

void AdvSaveFontRestore() {
  TevFontSetColor(g_keptFont.colour, g_keptFont.effectColour);
  TevFontSetFontSize(g_keptFont.size);
  TevFontSetType(g_keptFont.type);
  TevFontSetEffect(g_keptFont.effect);
}

}  // namespace adv
