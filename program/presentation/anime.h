// The .ani frame-script animations: the 128 AnimeRecords (numbered 1 to 128;
// 0 in a LayerObject means none), each a small byte-code program bound to one
// layer object, its owner. An animation writes only two of the owner's sets:
// the animation frame set (rebuilt every frame) and the animation total set
// (what its finished steps leave behind).
//
// .ani files: byte code from byte 0; the u32 start offset at size - 4; label
// n's u32 offset at size - 12 - 4n (the table grows backwards). Every read of
// an opcode, operand or label is checked against the file's size: one outside
// it ends the animation. A run executes at most AnimeOpcodeLimit opcodes, so a
// loop without a waiting opcode goes on next frame instead of hanging.
//
// The records hold pointers and are never stored. Game thread, or the
// work-thread interpreter under RenderLock; no lock of their own.
#pragma once

#include <cstdint>

namespace adv {

struct LayerObject;
struct AnimeTimedOp;

inline constexpr int32_t AnimeRecordCount = 128;
inline constexpr int32_t AnimeSubSlotCount = 8;
inline constexpr int32_t AnimeOpcodeLimit = 4096;

enum AnimeState : uint32_t {
  AnimeStateFresh = 0,    // a sub-animation just made
  AnimeStatePrologue = 1,
  AnimeStateRunning = 2,
  AnimeStateWaiting = 3,  // the byte code pauses; timed steps go on
};
// The state of an animation that waits for its start (the next run or its
// caller starts it).
inline constexpr int32_t AnimeStateWaitingForStart = 4;

struct AnimeRecord {
  uint32_t inUse;
  uint32_t running;  // 1: the results are dropped at release; 0 (opcode 19): folded into the owner
  uint32_t state;    // AnimeState, or AnimeStateWaitingForStart
  LayerObject* owner;
  uint8_t* data;  // the file (TevMemoryAlloc), owned by the record
  uint32_t size;
  uint32_t pc;
  AnimeTimedOp* timed;  // the running timed steps, newest first
  AnimeRecord* sub[AnimeSubSlotCount];  // sub-animations of opcode 11 (heap records)
  AnimeRecord* previous;  // the list of loaded top-level animations
  AnimeRecord* next;
};

// Loads "<name>.ani" for the object into a free record and stores the record
// number in the object's animation index; 1, or 0 (index 0) when it cannot.
// A short read gives 1 without animation, as does a prologue that ends it.
int32_t AdvAnimeLoad(const char* name, LayerObject* object);
// The loader's steps after the read: record (a free one of the table) takes
// data (a TevMemoryAlloc block of size bytes, now the record's), runs a
// prologue, and waits for its start (or, during a fast-forward, runs at once).
// Returns 1. The fuzz target enters here too.
int32_t AdvAnimeLoadData(AnimeRecord* record, uint8_t* data, uint32_t size, LayerObject* object);
// Starts the animation of that record number when it waits for its start; 1.
int32_t AdvAnimeStart(int32_t record);
// Runs the byte code until it waits (1) or ends (0).
int32_t AdvAnimeRun(AnimeRecord* record);
// One frame of an animation: the byte code, then its timed steps; 0 when it
// ended (the caller releases it).
int32_t AdvAnimeUpdate(AnimeRecord* record);
// Every timed step of the record jumps to its end, newest first, and is freed.
void AdvAnimeFlush(AnimeRecord* record);
// Ends the animation of that record number and cleans its owner; 0 when the
// record is not in use.
int32_t AdvAnimeRelease(int32_t record);
// 1 while the record of that number is loaded; 0 for 0 and unknown numbers.
int32_t AdvAnimeInUse(int32_t record);
// The state of the record of that number; 0 for 0 and unknown numbers.
int32_t AdvAnimeState(int32_t record);
// The record of that number (1-128), null for others.
AnimeRecord* AdvAnimeRecordAt(int32_t record);

// Releases every loaded animation (script reset and release).
void AdvAnimeReleaseAll();
// Advances every running animation by one frame (the start task, after the
// action sets).
void AdvAnimeUpdateAll();

}  // namespace adv
