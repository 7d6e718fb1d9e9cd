// What the layer command files of group 0x03 share: the skip state as the
// picture commands read it, the run queue entries they add, and the steps of
// putting a loaded image on a layer (release before load, priority, file,
// name, first values, position, attach).
//
// Interpreter thread under RenderLock.
#pragma once

#include <cstdint>

#include "presentation/layer_object.h"
#include "presentation/sprite_layer.h"
#include "script/command_args.h"
#include "script/script_context.h"

namespace adv {

// True while fast-forwarding (GetSkipMask & 0x30): commands skip their pixel work.
bool LayerFastForward();
// Layer transitions are skipped while anything skips or effects are off.
bool LayerTransitionsSkipped();
// The transition kind of a layer transition type: 1 for type 1, else 0.
int32_t LayerTransitionKind(int32_t type);
// The virtual screen size (the size of a painted "#" image).
void LayerScreenSize(int32_t* width, int32_t* height);

// Queues the run operation {code, layer}.
void LayerOpQueue(uint32_t code, int32_t layer);
// Queues the run operation {code, sprite, visible}.
void SpriteOpQueue(uint32_t code, SpriteRecord* sprite, uint32_t visible);

// Before a layer gets a new image: an object whose image was handed to the
// transition fields goes at once, any other image is released at the run.
void LayerReleaseBeforeLoad(SpriteLayer& layer);
// The priority of layer n: the base priority - n + 4999, plus 134 times the
// graphic record's level.
int32_t LayerPriority(const ScriptContext* ctx, int32_t layer, const GraphicRecord& record);
// The file an image name loads: the graphic record's file when graphic.dat
// has the name; bounded, so every command opens the same file for a record.
GraphicFileName LayerImageFile(const FileNameArg& name, bool found, const GraphicRecord& record);
// The object's name reference, and its name text for a string-register name.
void LayerObjectSetName(LayerObject* object, const FileNameArg& name);
// Rotation, scale and colour of a new image from its sprite, or scale and
// colour from the graphic record when it carries them.
void LayerObjectInitialValues(LayerObject* object, const SpriteInfo& info, const GraphicRecord& record);
// The integer and float base position (float z = z).
void LayerObjectSetBasePosition(LayerObject* object, int32_t x, int32_t y, int32_t z, float fx, float fy);
// Creates the layer's object and loads its image; null (the object released
// again) when no image could be made.
LayerObject* LayerObjectLoad(int32_t layerNumber, const char* file, int32_t width, int32_t height, int32_t priority);
// The end of every image load that shows at the next run: the record
// applied, the object on the layer, its sums on the sprite.
void LayerObjectAttach(SpriteLayer& layer, LayerObject* object, const GraphicRecord& record);

}  // namespace adv
