// The layer image file commands of group 0x12:
//
//   sp_save_jpeg (file, layer)         the layer's image as a JPEG file
//   sp_save_png (file, layer)          as a 32-bit PNG
//   sp_save_png24 (file, layer)        as a 24-bit PNG premultiplied onto black
//   sp_load_file (file, layer) -> 1/0  a picture file into the layer's image
//   sp_stretch_copy (method, source layer, destination layer)
//                                      a scaled copy, recorded in slot 0
//
// File arguments are paths used as they stand, not searched for: a relative
// name is taken from the program folder (either separator), and a name that
// would lead outside the game's folders (AdvScriptPathAllowed) is refused with
// the command's "Can't" line. A layer without an image logs that line too and
// touches no sprite.
//
// Interpreter thread under RenderLock.
#include "presentation/layer_file_commands.h"

#include <cstring>
#include <string>

#include "TEV.h"
#include "presentation/layer_command_support.h"
#include "presentation/layer_commands.h"
#include "presentation/sprite_layer.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/script_log.h"
#include "shell/script_paths.h"

namespace adv {
namespace {

// The sprite of a layer's image, or null for an empty layer.
SpriteRecord* LayerSprite(const ScriptContext* ctx, int32_t layer) {
  const LayerObject* object = ctx->spriteLayers[layer].object;
  return object ? object->hSprite : nullptr;
}

using SaveExport = int32_t (*)(SpriteRecord*, const char*);

// The three savers: "Save <kind> %d, %s" or, window 0, "Can't Save <kind> %d, %s".
int32_t SaveCommand(ScriptContext* ctx, SaveExport save, const char* kind) {
  const LayerArg layer = PopLayer(ctx);
  const TextArg<264> file = PopText<264>(ctx);
  if (!layer.Check()) return 0;
  SpriteRecord* sprite = LayerSprite(ctx, layer.number);
  std::string path;
  if (sprite && AdvScriptPathAllowed(file.text(), &path) && save(sprite, path.c_str()) == 1)
    AdvLog(LogKeyCommand, "Save %s %d, %s", kind, layer.number, file.text());
  else
    AdvLog(LogKeyError, "Can't Save %s %d, %s", kind, layer.number, file.text());
  return 1;
}

int32_t CmdSpSaveJpeg(ScriptContext* ctx) { return SaveCommand(ctx, TevSpriteSaveTextureToFile, "Jpeg"); }
int32_t CmdSpSavePng(ScriptContext* ctx) { return SaveCommand(ctx, TevSpriteSaveTextureToPngFile, "Png"); }
int32_t CmdSpSavePng24(ScriptContext* ctx) { return SaveCommand(ctx, TevSpriteSaveTextureToPng24File, "Png24"); }

int32_t CmdSpLoadFile(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  const TextArg<4100> file = PopText<4100>(ctx);
  if (!layer.Check()) return 0;
  SpriteRecord* sprite = LayerSprite(ctx, layer.number);
  std::string path;
  const int32_t loaded =
      sprite && AdvScriptPathAllowed(file.text(), &path) && TevSpriteLoadTextureToFile(sprite, path.c_str()) ? 1 : 0;
  AdvSetResult(ctx, loaded);
  if (loaded)
    AdvLog(LogKeyCommand, "Load File %d, %s", layer.number, file.text());
  else
    AdvLog(LogKeyCommand, "Can't Load File %d, %s", layer.number, file.text());
  return 1;
}

int32_t CmdSpStretchCopy(ScriptContext* ctx) {
  const LayerArg destination = PopLayer(ctx);
  const LayerArg source = PopLayer(ctx);
  const int32_t method = PopInt(ctx);
  if (!destination.Check() || !source.Check()) return 0;
  SpriteLayer& layer = ctx->spriteLayers[destination.number];
  if (!layer.object || !ctx->spriteLayers[source.number].object) return 1;
  LayerSlot& slot = layer.slots[0];
  // A child link kept in slot 0 keeps its bit.
  slot.type = (slot.type & SlotChildLink) | 8u;
  slot.otherLayer = source.number;
  slot.params[0] = destination.number;
  slot.params[1] = method;
  for (int32_t i = 2; i < 6; ++i) slot.params[i] = 0;
  std::memset(slot.fileName, 0, sizeof(slot.fileName));
  layer.flags |= LayerFlagSlotsUsed;
  if (!LayerFastForward()) AdvLayerStretchCopy(slot);
  return 1;
}

}  // namespace

int32_t AdvLayerStretchCopy(const LayerSlot& slot) {
  const int32_t destination = slot.params[0];
  const int32_t source = slot.otherLayer;
  if (!AdvLayerNumberCheck(destination) || !AdvLayerNumberCheck(source)) return 0;
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx) return 0;
  SpriteRecord* to = LayerSprite(ctx, destination);
  SpriteRecord* from = LayerSprite(ctx, source);
  if (to && from) StretchImage(to, from, slot.params[1]);
  return 1;
}

void AdvLayerFileCommandsBind() {
  AdvCommandBind(Command::sp_save_jpeg, CmdSpSaveJpeg);
  AdvCommandBind(Command::sp_save_png, CmdSpSavePng);
  AdvCommandBind(Command::sp_save_png24, CmdSpSavePng24);
  AdvCommandBind(Command::sp_load_file, CmdSpLoadFile);
  AdvCommandBind(Command::sp_stretch_copy, CmdSpStretchCopy);
}

}  // namespace adv
