// The sprite layers' blocks of ScriptContext: the 128 SpriteLayer records
// (index = layer number) with their eight slots, and the window-layer table
// after them. sprite_layer.h holds what works on them.
//
// Game thread, or the work-thread interpreter, under RenderLock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TEV.h"

namespace adv {

struct LayerObject;    // the record between a script image and its sprite (presentation/layer_object.h)
struct LayerTextList;  // the texts drawn into a layer (presentation/sprite_layer.h)

// One of a layer's eight slots: a child link (type bit 28) or a recorded
// pixel operation (type 1-13) that a load replays. Stored in save files byte
// for byte; 0 in the type word marks a free slot.
struct LayerSlot {
  uint32_t type;
  int32_t otherLayer;  // the child layer of a link, the source layer of an operation
  int32_t params[8];
  char fileName[32];
  int32_t unused[2];
};
static_assert(sizeof(LayerSlot) == 80);
static_assert(offsetof(LayerSlot, fileName) == 40);

// One of the 128 script layers. The pointers and handles live only in
// memory; what a save keeps of a layer is written field by field
// (AdvGraphicSave).
struct SpriteLayer {
  LayerObject* object;  // pool record 16 + layer, null while the layer is empty
  uint32_t fxSlot;      // its per-layer raster effect, 0 none
  int32_t freeValue;    // the script's own value (sp_set_value)
  uint32_t flags;       // LayerFlag bits (presentation/sprite_layer.h)
  int32_t transitionState;  // 0 none, 1 cleared by a transition, 2 a show transition queued or running
  int32_t copyFlag;         // 1 while the image has been handed to oldSprite
  TransitionHandle* transitionHandle;  // made on first use
  SpriteRecord* newSprite;  // revealed by the transition
  SpriteRecord* oldSprite;  // covered by it; the engine releases it at the end
  int32_t transitionKind;
  int32_t transitionTime;  // handed to the engine only by a run without waiting
  int32_t shakeMode;       // 0 vertical, 1 horizontal, 2 both
  int32_t shakeAmplitude;  // pixels
  int32_t shakeDuration;   // ms, -1 endless
  uint32_t shakeStart;     // frame clock
  int32_t movieLoop;       // loop flag for a movie image that is restored
  LayerSlot slots[8];
  LayerTextList* textList;  // null while the layer has no texts
};

// One slot of the window-layer table: the speaker-portrait layers shown and
// hidden with the message window.
struct WindowLayerSlot {
  int32_t layer;           // -1 none
  int32_t priorityOffset;  // -134 times the level given to face_init
  int32_t x;
  int32_t y;
};
// Stored in save files byte for byte (128 bytes).
struct WindowLayerTable {
  WindowLayerSlot slots[8];
};
static_assert(sizeof(WindowLayerTable) == 128);

}  // namespace adv
