// Per-frame presentation steps (not built yet: each logs once).
#include "presentation/frame_steps.h"

#include "host/script_log.h"

namespace adv {

void AdvActionUpdate(ActionState*) { AdvLogNotBuilt("AdvActionUpdate"); }
void AdvAnimeUpdateAll() { AdvLogNotBuilt("AdvAnimeUpdateAll"); }
void AdvLayerUpdate(SpriteLayer*) { AdvLogNotBuilt("AdvLayerUpdate"); }

}  // namespace adv
