// Loading "Script.src" and its table files at the start of the game, and the
// checks that every loaded byte passes (see script_image.h for the limits).
// Game thread, once, in the start task's first frame.
#include <cstring>

#include "TEV.h"
#include "script/decoded_script.h"
#include "shell/program_values.h"
#include "script/save_buffer.h"
#include "script/script_files.h"
#include "format/script_image.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "presentation/graphic_table.h"
#include "sys/file.h"
#include "text/sound_state.h"

namespace adv {
namespace {

// The failure text of each table file, in TableFile order.
constexpr const char* TableLoadErrors[TableFileCount] = {"filelist load error", "textlist load error",
                                                         "tablelist load error", "pointlist load error"};

int32_t LoadFailed(const char* text) {
  AdvLog(LogKeyError, "%s", text);
  TevEnd();
  return ScriptLoadFailed;
}

// Hands the debug windows the interpreter's arrays (shown in debug mode only).
void DebugWindowsAttach(ScriptContext* ctx) {
  ctx->debugCells[0] = ctx->userMemory;
  ctx->debugCells[1] = ctx->tempMemory;
  ctx->debugCells[2] = ctx->systemMemory;
  ctx->debugCells[3] = &ctx->frameBase;
  ctx->debugCells[4] = &ctx->localsTop;
  TevDebugSetData(11, &ctx->debugCells[0], UserMemorySize);
  TevDebugSetData(13, &ctx->debugCells[1], MemoryStackLevelWords);
  TevDebugSetData(12, &ctx->debugCells[2], SystemMemorySize);
  TevDebugSetEBP(ctx->debugCells[3]);
  TevDebugSetESP(ctx->debugCells[4]);
  // Windows 14 and 15 show the sound-effect and music channel records, one
  // row per channel.
  SoundState& sound = ctx->soundState;
  sound.debugSeChannels = sound.se;
  sound.debugBgmChannels = sound.bgm;
  TevDebugSetData(14, reinterpret_cast<int32_t**>(&sound.debugSeChannels), SeChannelCount);
  TevDebugSetData(15, reinterpret_cast<int32_t**>(&sound.debugBgmChannels), BgmChannelCount);
}

}  // namespace

uint8_t* AdvFileReadWhole(const char* name, uint32_t extra, uint32_t* size) {
  *size = 0;
  TevFileInfo info{};
  const sys::File file(TevFileCreate(name, &info));
  if (!file) return nullptr;
  if (info.size > MaxScriptFileSize) {
    AdvLog(LogKeyError, "%s: %u bytes is larger than %u", name, info.size, MaxScriptFileSize);
    return nullptr;
  }
  auto* block = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(info.size + extra), 1));
  if (!block) return nullptr;
  if (!sys::fileReadExact(file.handle(), block, info.size)) {
    AdvLog(LogKeyError, "%s: short read (%u bytes expected)", name, info.size);
    TevMemoryFree(block);
    return nullptr;
  }
  *size = info.size;
  return block;
}

bool AdvScriptCodeInstall(ScriptCode& code, uint8_t* image, uint32_t size) {
  ScriptImageInfo info;
  if (!ScriptImageCheck(image, size, &info)) {
    TevMemoryFree(image);
    return false;
  }
  AdvDecodedScriptRelease();
  if (code.code) TevMemoryFree(code.code);
  code.code = image;
  code.codeSize = size;
  code.labelBase = LabelBase;
  code.startOffset = info.startOffset;
  code.pc = info.startOffset;
  return true;
}

bool AdvScriptTableInstall(ScriptTables& tables, TableFile which, uint8_t* buffer, uint32_t size) {
  if (!buffer || !TableImageSizeOk(size)) {
    TevMemoryFree(buffer);
    return false;
  }
  TableImageDescramble(buffer, size);
  AdvDecodedScriptRelease();
  if (tables.buffer[which]) TevMemoryFree(tables.buffer[which]);
  tables.buffer[which] = buffer;
  tables.size[which] = size;
  return true;
}

void AdvScriptFilesFree(ScriptContext* ctx) {
  AdvDecodedScriptRelease();
  TevMemoryFree(ctx->code.code);
  ctx->code.code = nullptr;
  ctx->code.codeSize = 0;
  for (int table = 0; table < TableFileCount; ++table) {
    TevMemoryFree(ctx->tables.buffer[table]);
    ctx->tables.buffer[table] = nullptr;
    ctx->tables.size[table] = 0;
  }
}

int32_t AdvScriptLoad(ScriptContext* ctx) {
  // The script, whole.
  ctx->code.pc = 0;
  ctx->code.startOffset = 0;
  uint32_t size = 0;
  uint8_t* image = AdvFileReadWhole(ScriptFileName, 0, &size);
  if (!image || !AdvScriptCodeInstall(ctx->code, image, size)) return LoadFailed("script load error");

  // The four tables, in order.
  for (int table = 0; table < TableFileCount; ++table) {
    uint8_t* buffer = AdvFileReadWhole(TableFileNames[table], 0, &size);
    if (!buffer || !AdvScriptTableInstall(ctx->tables, static_cast<TableFile>(table), buffer, size))
      return LoadFailed(TableLoadErrors[table]);
  }

  // Save state, a clean script state, the named graphics.
  if (!AdvSaveStateInit(ctx)) return LoadFailed("saveload initialize error");
  AdvScriptReset(ctx);
  AdvGraphicTableLoad();

  // The render object; until it exists the engine draws nothing.
  ctx->render = TevRenderInit();
  if (!ctx->render) return LoadFailed("render init error");
  TevRenderSetActive(ctx->render);

  // The return list and the open-data-file list.
  ctx->returnList = TevListCreate();
  if (!ctx->returnList) return LoadFailed("list create error");
  ctx->openDataFiles = TevListCreate();
  if (!ctx->openDataFiles) return LoadFailed("saveload initialize error");

  // Voices, debug windows, the renderer kind for the layer code.
  AdvCharacterVoiceProbe(ctx);
  DebugWindowsAttach(ctx);
  AdvProgramValues().renderer3D = Tev3DIs();
  return 0;
}

}  // namespace adv
