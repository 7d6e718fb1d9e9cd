// The 128 sprite layers of the script (SpriteLayer, in ScriptContext) and the
// window-layer table after them: clearing and releasing layers, their
// transitions, the stand-position grid, the per-frame layer step and the
// layer block of the save state.
//
// Game thread, or the work-thread interpreter, under RenderLock. The waits
// for an asynchronous load (AdvLayerRelease) leave RenderLock around each
// 1 ms sleep, so that the load can store its result.
#pragma once

#include <cstdint>
#include <vector>

#include "script/script_context.h"
#include "presentation/layer_object.h"

namespace adv {

// SpriteLayer flag bits. Bits 1-13 each stand for one sprite option of
// LayerFilterTable (set_filter).
enum LayerFlag : uint32_t {
  LayerFlagOptionBits = 0x3FFE,
  LayerFlagSlotsUsed = 0x40000,
  LayerFlagShaking = 0x200000,
  LayerFlagMovie = 0x400000,
  LayerFlagAsyncLoad = 0x800000,  // from sp_load until its image is stored
  LayerFlagLocked = 0x1000000,  // screen shakes leave the layer alone
};

// The sprite options of the option bits: bit k gives entry k.
inline constexpr int32_t LayerFilterTable[14] = {0,     1,     2,     3,     4,     0x105, 0x205,
                                                 0x305, 0x405, 0x505, 0x605, 0x705, 0x805, -1};

// A slot's type word: bit 28 marks a child link; the low bits a recorded
// pixel operation (1-13).
inline constexpr uint32_t SlotChildLink = 0x10000000u;
inline constexpr int32_t LayerSlotCount = 8;
// Layers 0-63 are saved and can be parents of child links.
inline constexpr int32_t SavedLayerCount = 64;
inline constexpr int32_t WindowLayerSlotCount = 8;

// A text drawn into a layer's image ("layerEx" text), re-drawn after a load.
struct LayerTextEntry {
  int32_t kind;  // always 1
  int32_t fontType;
  int32_t fontEffect;
  int32_t fontSize;
  uint32_t textColour;
  uint32_t effectColour;
  int32_t x;
  int32_t y;
  char text[261];  // up to 260 bytes and the terminator
};
inline constexpr size_t LayerTextLimit = 260;

struct LayerTextList {
  std::vector<LayerTextEntry> entries;
};

// Appends a text entry to the layer's list (made on first use).
void AdvLayerTextAdd(SpriteLayer* layer, const LayerTextEntry& entry);
// The number of text entries of a layer.
size_t AdvLayerTextCount(const SpriteLayer* layer);

// The layer number of a layer record of ctx (0-127), or -1.
int32_t AdvLayerNumber(const ScriptContext* ctx, const SpriteLayer* layer);

// Clears all 128 layers at once and sets every word of the window-layer table
// to -1 (script load, reset and release).
void AdvLayerInitAll(SpriteLayer* layers);
// Immediate clear: the fx slot, the object and its sprite, the transition
// handle and the texts; the record becomes all zero.
void AdvLayerClear(SpriteLayer* layer);
// Deferred clear before a layer gets a new image: the sprite on screen is
// released by the next run. Waits (at most 3000 ms) while an asynchronous load
// started for the layer's object is still in flight. 1.
int32_t AdvLayerRelease(SpriteLayer* layer);
// Cancels a transition the layer has set; a layer being cleared by one is
// cleared at once. 1, or 0 when the engine refuses the cancel.
int32_t AdvLayerTransitionCancel(SpriteLayer* layer);
// The layer's transition handle, made when it has none; null when it cannot be made.
TransitionHandle* AdvLayerTransitionHandle(SpriteLayer* layer);
// Shows or hides the speaker-portrait layers of the window-layer table (and
// the old image of a layer in transition).
void AdvWindowLayersShow(SpriteLayer* layers, const WindowLayerTable& table, int32_t show);

// The stand position of a sprite on the horizontal grid slot and vertical
// type: an integer form and a float form; either output may be null.
void AdvStandPosition(SpriteRecord* sprite, int32_t slot, int32_t verticalType, int32_t* x, int32_t* y, float* floatX,
                      float* floatY);

// The per-frame step of the 128 layers: shakes, finished transitions, and the
// composition of child layers (the start task, after the animations).
void AdvLayerUpdate(SpriteLayer* layers);

// Gives layer number `layer` the image called name, as sp_set does at slot 0
// (hidden until the next run; a "#AARRGGBB" name paints width x height
// pixels); 1, or 0 when no image could be made.
int32_t AdvLayerLoad(ScriptContext* ctx, int32_t layer, const char* name, int32_t width, int32_t height);

// The layer block of the save state: the window-layer table, then layers
// 0-63 (layers 64-127 are not saved). Every write goes through the state
// buffer.
void AdvGraphicSave(SaveState* state, const SpriteLayer* layers, const WindowLayerTable& table);
// Reads the block back after the script reset has emptied all layers: the
// objects and their sprites are made again from their names.
void AdvGraphicLoad(SaveState* state, const ScriptTables& tables, SpriteLayer* layers, WindowLayerTable* table);
// Passes over the layer block as AdvGraphicLoad takes it, restoring nothing;
// 0 when a layer or a text count or length runs past the block.
int32_t AdvGraphicCheck(SaveState* state);

}  // namespace adv
