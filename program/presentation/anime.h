// The .ani frame-script animations: the 128 loaded AnimeRecords. Game thread.
#pragma once

namespace adv {

// Releases every loaded animation (script reset and release).
void AdvAnimeReleaseAll();

}  // namespace adv
