// The .ani frame-script animations: the 128 loaded AnimeRecords. Game thread.
#pragma once

#include <cstdint>

namespace adv {

struct LayerObject;

// The state of an animation that waits for its start (the next run or its
// caller starts it).
inline constexpr int32_t AnimeStateWaitingForStart = 4;

// Loads "<name>.ani" for the object into a free record and stores the record
// number in the object's animation index; 1, or 0 (index 0) when it cannot.
int32_t AdvAnimeLoad(const char* name, LayerObject* object);
// Starts the animation of that record number when it waits for its start; 1.
int32_t AdvAnimeStart(int32_t record);
// Ends the animation of that record number and cleans its owner; 0 when the
// record is not in use.
int32_t AdvAnimeRelease(int32_t record);
// 1 while the record of that number is loaded; 0 for 0 and unknown numbers.
int32_t AdvAnimeInUse(int32_t record);
// The state of the record of that number; 0 for 0 and unknown numbers.
int32_t AdvAnimeState(int32_t record);

// Releases every loaded animation (script reset and release).
void AdvAnimeReleaseAll();
// Advances every running animation by one frame (the start task, after the
// action sets).
void AdvAnimeUpdateAll();

}  // namespace adv
