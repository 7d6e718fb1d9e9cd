// Layer objects: every image the script shows (the 128 sprite layers, the
// message window's pictures, every button image) tied to its engine sprite.
//
// A layer object keeps the image's position, rotation, scale, colour and
// source rectangle as independent contributions: a persistent base and
// persistent offsets (the block stored in save files), the per-frame sets of
// running actions and animations and the shake offset (zeroed every frame),
// the deltas left by finished actions and the totals of finished animation
// steps. Commands, actions and animations each write only their own set;
// AdvLayerObjectApplyAll writes the sums to the sprites once a frame, last in
// the frame step, and is the only place where they reach the engine.
//
// The pool of 2192 records lives for the whole process: index 0-15 system
// objects, 16-143 sprite layers 0-127, 144 + 128 g + k button k of group g.
// Records in use are chained on a live list, newest first.
//
// Threads: the game thread, or the work-thread interpreter, under RenderLock.
// An asynchronous layer load (sp_load) stores its result from the work thread
// under RenderLock, after checking the record's load ticket.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TEV.h"

namespace adv {

// ---- ImageNumber ----

// The 32-bit number that names a layer object: kind in bits 24-27 (0 sprite
// layer, 1 system object, 2 button), the button group in bits 20-23, the
// number in bits 0-15; bits 16-19 and 28-31 are ignored.
inline constexpr uint32_t ImageKindLayer = 0;
inline constexpr uint32_t ImageKindSystem = 1;
inline constexpr uint32_t ImageKindButton = 2;
inline constexpr int32_t LayerCount = 128;
inline constexpr int32_t SystemObjectCount = 16;
inline constexpr int32_t ButtonGroupCount = 16;
inline constexpr int32_t ButtonsPerGroup = 128;

// The image number of button k in group g, or -1 outside groups 0-15 and
// buttons 0-127.
int32_t AdvButtonImageNo(int32_t group, int32_t button);
// The pool index of an image number; -1 with "fail original image no : 0x%08X"
// (window 0) for an unknown kind or a number beyond its kind's range.
int32_t AdvImageNoToIndex(uint32_t imageNo);

// ---- Records ----

struct Vec3i {
  int32_t x, y, z;
};
struct Vec3f {
  float x, y, z;
};
struct Scale2 {
  float x, y;
};
// A colour contribution per channel, in the order alpha, red, green, blue.
struct Colour16 {
  int16_t alpha, red, green, blue;
};
struct Rect4 {
  int32_t left, top, right, bottom;
};

// The persistent block: base and offset values, stored in save files byte
// for byte (148 bytes, little-endian).
struct LayerPersistent {
  Vec3i basePosition;
  Vec3i offsetPosition;
  Vec3i baseRotation;
  Vec3i offsetRotation;
  int32_t rectEnabled;  // 0 or 1
  Rect4 baseRect;
  Scale2 baseScale;
  Scale2 offsetScale;
  uint32_t baseColour;  // ARGB (byte 84 blue ... byte 87 alpha)
  Colour16 offsetColour;
  int32_t aspectType;  // 0 none, 1-4 the engine's aspect conversion types
  Vec3f baseFloatPosition;
  Vec3f offsetFloatPosition;
  Vec3f baseFloatRotation;
  Vec3f offsetFloatRotation;
};
static_assert(sizeof(LayerPersistent) == 148);
static_assert(offsetof(LayerPersistent, offsetPosition) == 12);
static_assert(offsetof(LayerPersistent, baseRotation) == 24);
static_assert(offsetof(LayerPersistent, rectEnabled) == 48);
static_assert(offsetof(LayerPersistent, baseRect) == 52);
static_assert(offsetof(LayerPersistent, baseScale) == 68);
static_assert(offsetof(LayerPersistent, offsetScale) == 76);
static_assert(offsetof(LayerPersistent, baseColour) == 84);
static_assert(offsetof(LayerPersistent, offsetColour) == 88);
static_assert(offsetof(LayerPersistent, aspectType) == 96);
static_assert(offsetof(LayerPersistent, baseFloatPosition) == 100);
static_assert(offsetof(LayerPersistent, offsetFloatPosition) == 112);
static_assert(offsetof(LayerPersistent, baseFloatRotation) == 124);
static_assert(offsetof(LayerPersistent, offsetFloatRotation) == 136);

// The per-frame contributions of actions and animations and the shake offset,
// zeroed at the start of every frame (152 bytes).
struct LayerFrameArea {
  Vec3i actionPosition;
  Vec3i animePosition;
  int32_t shakeX;
  int32_t shakeY;
  Vec3i actionRotation;
  Vec3i animeRotation;
  Rect4 actionRect;
  Scale2 actionScale;
  Scale2 animeScale;
  Colour16 actionColour;
  Colour16 animeColour;
  Vec3f actionFloatPosition;
  Vec3f animeFloatPosition;
  Vec3f actionFloatRotation;
  Vec3f animeFloatRotation;
};
static_assert(sizeof(LayerFrameArea) == 152);

// What finished actions leave behind (the action delta set) or finished
// animation steps add up to (the animation total set), 76 bytes each.
struct LayerDeltaSet {
  Vec3i position;
  Vec3i rotation;
  Rect4 rect;
  float scale;  // one value for both axes
  Colour16 colour;
  Vec3f floatPosition;
  Vec3f floatRotation;
};
static_assert(sizeof(LayerDeltaSet) == 76);

// An entry of "graphic.dat" (132 bytes, little-endian), stored in save files
// byte for byte as well.
struct GraphicRecord {
  char name[32];          // zero-padded, the look-up key
  uint32_t flags;         // GraphicFlag bits; 0 = the record carries nothing
  char fileName[32];      // the image file to load instead of the name
  char animeName[32];     // the .ani animation
  int32_t priorityLevel;  // layer images get 134 times this added to their priority
  int32_t renderMode;     // the sprite gets this + 1
  int32_t x;
  int32_t y;
  int32_t scalePercent;
  uint32_t colour;  // ARGB
  int32_t centerX;
  int32_t centerY;
};
static_assert(sizeof(GraphicRecord) == 132);
static_assert(offsetof(GraphicRecord, flags) == 32);
static_assert(offsetof(GraphicRecord, fileName) == 36);
static_assert(offsetof(GraphicRecord, animeName) == 68);
static_assert(offsetof(GraphicRecord, priorityLevel) == 100);
static_assert(offsetof(GraphicRecord, x) == 108);
static_assert(offsetof(GraphicRecord, colour) == 120);
static_assert(offsetof(GraphicRecord, centerX) == 124);

enum GraphicFlag : uint32_t {
  GraphicRenderMode = 0x2000,
  GraphicAnime = 0x4000,
  GraphicCenter = 0x8000 | 0x10000,
  GraphicPosition = 0x20000 | 0x40000,
  GraphicColour = 0x80000,
  GraphicScale = 0x100000,
};

// The priority step of one graphic-record level.
inline constexpr int32_t PriorityLevelStep = 134;

// Positions and priorities add up values from "graphic.dat", save files and
// scripts, which may be anything: they wrap around in 32 bits, as the
// script's own arithmetic does, instead of overflowing.
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// The priority a graphic record's level adds: 134 per level.
inline int32_t PriorityOfLevel(int32_t level) { return WrapMul(PriorityLevelStep, level); }

struct LayerObject {
  SpriteRecord* hSprite;   // null while none
  uint32_t nameReference;  // the name operand (StringRef or File.dat record), 0 none
  int32_t animeIndex;      // 1-128: its .ani animation, 0 none
  int32_t poolIndex;       // own index in the pool
  LayerPersistent persistent;
  LayerFrameArea frame;
  LayerDeltaSet actionDelta;
  LayerDeltaSet animeTotal;
  GraphicRecord graphic;  // the record last applied
  LayerObject* previous;  // live-list links
  LayerObject* next;
  char nameText[32];  // the name, when the reference is a string register
  // Set from a process-wide counter whenever the record is created: an
  // asynchronous load stores its sprite only into the record it was started
  // for, never into one made again in the same slot meanwhile.
  uint32_t loadTicket;
  // The ticket of the asynchronous load started for this record while its
  // image has not been stored yet, 0 when none is in flight. Written by
  // sp_load and by the load's end, both under RenderLock.
  uint32_t loadInFlight;
};

// ---- The pool ----

inline constexpr int32_t LayerObjectPoolSize = 2192;
inline constexpr int32_t SystemObjectBase = 0;
inline constexpr int32_t LayerObjectBase = 16;
inline constexpr int32_t ButtonObjectBase = 144;

// Kinds of AdvLayerObjectCreate (not the ImageNumber kinds).
enum LayerObjectKind : int32_t {
  ObjectKindSystem = 0,
  ObjectKindLayer = 1,
  ObjectKindButton = 2,  // n = 128 group + button
};

// The pool record of an index, null outside the pool (index -1 is none).
LayerObject* AdvLayerObjectAt(int32_t index);
// 1 while the record is on the live list.
bool AdvLayerObjectIsLive(const LayerObject* object);
// True while an asynchronous load started for this very record (its ticket)
// has not stored its image yet.
bool AdvLayerObjectLoadInFlight(const LayerObject* object);
// The newest live record (its next link leads to the older ones), or null.
LayerObject* AdvLayerObjectFirst();
// The record of kind at n, zero-filled, initialised (scale 1.0, colour
// 0xFFFFFFFF) and linked at the head of the live list; a live record is
// unlinked first. Null for n beyond the kind's range.
LayerObject* AdvLayerObjectCreate(int32_t kind, int32_t n);
// Releases a live object: its animation, then its sprite at the next run
// (a queued 0x030005), then unlinks and zero-fills it. 0 for null.
int32_t AdvLayerObjectRelease(LayerObject* object);
// The same, but the sprite is released at once.
int32_t AdvLayerObjectReleaseNow(LayerObject* object);

// ---- Sums and their application ----

// The summed values of an object (what reaches its sprite).
struct LayerSums {
  Vec3i position;  // with the shake offset
  Vec3i rotation;
  Vec3f floatRotation;
  Vec3f floatPosition;
  Scale2 scale;
  uint32_t colour;  // clamped ARGB
  Rect4 rect;       // meaningful while the rectangle is enabled
};
LayerSums AdvLayerObjectSums(const LayerObject& object);
// The integer position sum without the shake offset (what sp_get_pos reads).
Vec3i AdvLayerObjectPosition(const LayerObject& object);
// The position a button reads back: base, offset, action frame and action
// delta, x and y.
void AdvLayerObjectButtonPosition(const LayerObject& object, int32_t* x, int32_t* y);

// Writes the sums of one object to its sprite.
void AdvLayerObjectApply(LayerObject* object);
// AdvLayerObjectApply for every live object, in live-list order.
void AdvLayerObjectApplyAll();
// Zero-fills the frame area of every live object (before the script step of
// each frame).
void AdvLayerObjectClearFrameSets();
// Folds every live object's action delta set into its base values and zeroes
// the set (the action engine, when its actions end).
void AdvLayerObjectFoldDeltas();
// Makes child follow parent: the child's base values become the parent's
// sums, its position corrected so that scaling centres on the parent.
void AdvLayerChildCompose(LayerObject* child, const LayerObject* parent);

// ---- Graphic records ----

// Copies the record whose 32-byte name equals the caller's zero-padded name
// into record and returns 1; else 0 with record zero-filled (also when the
// table is not loaded). A bucket whose records would reach outside the file,
// and a name whose first byte has no bucket, find nothing.
int32_t AdvGraphicFind(const char* name, GraphicRecord* record);
// A name of at most 32 bytes with its terminator.
struct GraphicFileName {
  char text[sizeof(GraphicRecord::fileName) + 1];
};
// The image file a graphic name loads: the file name of the record found for
// it (found null when the look-up found none) when the record names one, else
// the name itself. Either is cut to 32 bytes: a name that fills its 32-byte
// field has no terminator, and the next field must not become part of it.
GraphicFileName AdvGraphicImageFile(const char* name, const GraphicRecord* found);
// Applies the properties of a record with flags to the object's sprite, for
// the bits of mask that the record carries, and keeps a copy of the record in
// the object. A record with flags 0 is neither copied nor applied.
void AdvGraphicApply(LayerObject* object, const GraphicRecord* record, uint32_t mask);

// ---- Image loading ----

// A sprite of the image called name (a painted sprite of width x height for
// "#AARRGGBB"; other names tried with each image extension), inserted at
// priority; null after logging the failure.
SpriteRecord* AdvSpriteLoad(const char* name, int32_t width, int32_t height, int32_t priority);
// AdvSpriteLoad for a caller outside RenderLock: fastForward is the state
// (GetSkipMask & 0x30) the caller took while it held the lock; nothing of the
// interpreter is read.
SpriteRecord* AdvSpriteLoadOutsideLock(const char* name, int32_t width, int32_t height, int32_t priority,
                                       bool fastForward);
// AdvSpriteLoad that, in the work-thread interpreter, leaves RenderLock for
// the load so the game thread goes on drawing.
SpriteRecord* AdvSpriteLoadThreadSafe(const char* name, int32_t width, int32_t height, int32_t priority);

}  // namespace adv
