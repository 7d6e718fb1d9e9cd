// The .ani frame-script animations: the 128 loaded AnimeRecords. Game thread.
#pragma once

namespace adv {

// Releases every loaded animation (script reset and release).
void AdvAnimeReleaseAll();
// Advances every running animation by one frame (the start task, after the
// action sets).
void AdvAnimeUpdateAll();

}  // namespace adv
