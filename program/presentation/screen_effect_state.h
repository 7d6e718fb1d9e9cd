// EffectState: the screen effects' block of ScriptContext (shake, flash,
// snow, falling petals, raster). A placeholder until screen effects are built.
//
// Game thread.
#pragma once

namespace adv {

struct EffectState {};

}  // namespace adv
