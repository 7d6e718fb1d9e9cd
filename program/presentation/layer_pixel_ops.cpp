// The layers' recorded pixel operations: each operation is one function that
// both its command (after recording the slot) and the load's replay run.
#include "presentation/layer_pixel_ops.h"

#include <algorithm>
#include <cstring>
#include <numbers>
#include <vector>

#include "TEV.h"
#include "presentation/layer_command_support.h"
#include "presentation/layer_file_commands.h"
#include "presentation/layer_object.h"
#include "presentation/mask_decode.h"
#include "script/command_args.h"
#include "script/script_log.h"
#include "script/skip_mask.h"
#include "sys/file.h"

namespace adv {
namespace {

// Runs one recorded pixel operation on a layer's sprite. AdvLayerOperationRun dispatches by type:
// types 1, 3 and 4 go to FileOperation, which reads an image or TGA mask named by the slot; types
// 2, 5, 6, 10, 12 and 13 go to ImageOperation, which works between two layers' sprites; 7 and 9
// delete by alpha; 8 is a stretch copy. AdvLayerSlotReplay runs the same path with the slot's own
// type word. During fast-forward the file, image and delete operations return 1 without touching
// pixels. A result of 0 means failure.
SpriteRecord* SpriteOf(const SpriteLayer* layers, int32_t n) {
  // An out-of-range number or a layer without an object gives null rather than an index past the
  // array.
  if (n < 0 || n >= LayerCount || !layers[n].object) return nullptr;
  return layers[n].object->hSprite;
}

// The file a file operation reads: the recorded name for a string register,
// else the File.dat name (recorded as accessed).
void OperationFileName(const LayerSlot& slot, char* out) {
  // For file operations otherLayer holds the file operand, not a layer number.
  const auto operand = static_cast<uint32_t>(slot.otherLayer);
  if (IsStringRefOperand(operand)) {
    // fileName may fill its array with no terminator, so the whole array is copied and terminated
    // after it; out needs sizeof(slot.fileName) + 1 bytes.
    std::memcpy(out, slot.fileName, sizeof(slot.fileName));
    out[sizeof(slot.fileName)] = '\0';
    return;
  }
  ScriptContext* ctx = AdvGetScriptContext();
  // With no context, or when the lookup writes nothing, the name stays empty, which the caller
  // treats as nothing to do.
  out[0] = '\0';
  if (ctx) AdvGetFileOperand(out, ctx->tables, operand, 1);
}

// Type 4: the layer's alpha times the TGA mask "<name>.tga".
int32_t ApplyMask(SpriteRecord* sprite, const LayerSlot& slot, const char* name) {
  char path[FileNameSize + 8];
  // A name too long for the buffer is cut short by snprintf.
  std::snprintf(path, sizeof(path), "%s.tga", name);
  TevFileInfo info{};
  const sys::File file(TevFileCreate(path, &info));
  if (!file) return 0;
  int32_t poolSize = 0;
  auto* pool = static_cast<uint8_t*>(GetMemoryPool(&poolSize));
  // The whole file is read into the shared pool, so a file larger than the pool is refused rather
  // than read in part.
  if (!pool || poolSize <= 0 || info.size > static_cast<uint32_t>(poolSize)) {
    AdvLog(LogKeyError, "sp_set_mask : %s (%u bytes) does not fit the load buffer", path, info.size);
    return 0;
  }
  if (!sys::fileReadExact(file.handle(), pool, info.size)) return 0;
  TevPixelBuffer mask{};
  if (!AdvBmpDecode(&mask, std::span<const uint8_t>(pool, info.size))) return 0;
  const int32_t* p = slot.params;
  TevSpriteMaskAlpha(sprite, p[0], p[1], p[4], p[5], &mask, p[2], p[3]);
  AdvBmpRelease(&mask);
  return 1;
}

// Types 1, 3 and 4: an image file onto the layer.
int32_t FileOperation(SpriteLayer* layers, int32_t n, const LayerSlot& slot, uint32_t type) {
  SpriteRecord* sprite = SpriteOf(layers, n);
  if (!sprite) return 1;
  char name[FileNameSize + 1];
  OperationFileName(slot, name);
  if (name[0] == '\0') return 1;
  if (LayerFastForward()) return 1;
  if (type == 4) return ApplyMask(sprite, slot, name);
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  LayerScreenSize(&screenWidth, &screenHeight);
  SpriteRecord* file = AdvSpriteLoadThreadSafe(name, screenWidth, screenHeight, 0);
  // A missing file fails only the mix (type 1); the RGB copy (type 3) still reports success.
  if (!file) return type == 1 ? 0 : 1;
  const int32_t* p = slot.params;
  if (type == 1)
    TevMixSpriteToSprite(sprite, p[0], p[1], p[4], p[5], file, p[2], p[3]);
  else
    TevCopySpriteToSpriteRGB(sprite, p[0], p[1], file, p[2], p[3], p[4], p[5]);
  // The loaded file sprite is needed only for the copy and is released here.
  TevSpriteRelease(nullptr, file);
  return 1;
}

// Types 2, 5, 6, 10, 12, 13: from one layer's image to another.
int32_t ImageOperation(SpriteLayer* layers, int32_t n, const LayerSlot& slot, uint32_t type) {
  const int32_t other = slot.otherLayer;
  // These checks come before the fast-forward test, so an invalid or empty layer fails even while
  // skipping.
  if (!AdvLayerNumberCheck(n) || !AdvLayerNumberCheck(other)) return 0;
  SpriteRecord* sprite = SpriteOf(layers, n);
  SpriteRecord* source = SpriteOf(layers, other);
  if (!sprite || !source) return 0;
  if (LayerFastForward()) return 1;
  const int32_t* p = slot.params;
  switch (type) {
    case 2:
      TevCopySpriteToSpriteRGB(sprite, p[0], p[1], source, p[2], p[3], p[4], p[5]);
      return 1;
    case 5:
      // A filter failure is only logged; the operation still returns 1.
      if (!TevBoxBlurFilter(sprite, source, p[1], p[2], p[3]))
        AdvLog(LogKeyCommand, "sp_boxblur  err %d, %d, %d, %d, %d", n, other, p[1], p[2], p[3]);
      else
        AdvLog(LogKeyCommand, "sp_boxblur  %d, %d, %d, %d, %d", n, other, p[1], p[2], p[3]);
      return 1;
    case 6:
      TevCopySpriteToSpriteChannel(sprite, p[0], p[1], p[6], source, p[2], p[3], p[4], p[5], p[7]);
      return 1;
    case 10:
      if (!TevGaussianBlurFilter(sprite, source, p[1]))
        AdvLog(LogKeyCommand, "sp_boxblur  err %d, %d, %d", n, other, p[1]);
      else
        AdvLog(LogKeyCommand, "sp_boxblur  %d, %d, %d", n, other, p[1]);
      return 1;
    case 12: {
      // The level is clamped to 0-255 (300 becomes 255, -5 becomes 0), while the log shows the raw
      // p[1].
      const int32_t level = std::clamp(p[1], 0, 255);
      if (!TevAlphaCopyFilter(sprite, source, level))
        AdvLog(LogKeyCommand, "sp_alpha_copy  err %d, %d, %d", n, other, p[1]);
      else
        AdvLog(LogKeyCommand, "sp_alpha_copy  %d, %d, %d", n, other, p[1]);
      return 1;
    }
    default: {  // 13
      // The angle counts 4096 units per turn: 1024 gives 1024 x pi / 2048 = pi/2. A negative value
      // keeps its sign through %, so -1024 gives -pi/2.
      const double radians = static_cast<double>(p[2] % 4096) * std::numbers::pi / 2048.0;
      if (!TevMotionBlurFilter(sprite, source, p[1], radians, p[3]))
        AdvLog(LogKeyCommand, "sp_motionblur  err %d, %d, %d, %d, %d", n, other, p[1], p[2], p[3]);
      else
        AdvLog(LogKeyCommand, "sp_motionblur  %d, %d, %d, %d, %d", n, other, p[1], p[2], p[3]);
      return 1;
    }
  }
}

}  // namespace

int32_t AdvLayerOperationRun(SpriteLayer* layers, int32_t layer, const LayerSlot& slot, uint32_t type) {
  switch (type) {
    case 1:
    case 3:
    case 4:
      return FileOperation(layers, layer, slot, type);
    case 2:
    case 5:
    case 6:
    case 10:
    case 12:
    case 13:
      return ImageOperation(layers, layer, slot, type);
    case 7:
    case 9: {
      SpriteRecord* sprite = SpriteOf(layers, layer);
      // An empty layer or a fast-forward counts as done.
      if (!sprite || LayerFastForward()) return 1;
      const int32_t* p = slot.params;
      return type == 7 ? TevSpriteDeleteNoAlpha(sprite, p[0], p[1], p[4], p[5])
                       : TevSpriteDeleteNoAlpha255(sprite, p[0], p[1], p[4], p[5]);
    }
    case 8:
      return AdvLayerStretchCopy(slot);
    default:
      return 1;  // 11 and the combined types have nothing to run
  }
}

int32_t AdvLayerSlotReplay(SpriteLayer* layers, int32_t layer, const LayerSlot& slot) {
  // Masking the child-link bit makes a linked slot dispatch by its operation type alone.
  return AdvLayerOperationRun(layers, layer, slot, slot.type & ~SlotChildLink);
}

}  // namespace adv
