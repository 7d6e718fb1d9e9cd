// Sprite layers (not built yet: each operation logs once and changes nothing).
#include "presentation/sprite_layer.h"

#include "host/script_log.h"

namespace adv {

void AdvLayerInitAll(SpriteLayer*) { AdvLogNotBuilt("AdvLayerInitAll"); }
void AdvLayerRelease(SpriteLayer*) { AdvLogNotBuilt("AdvLayerRelease"); }
void AdvLayerUpdate(SpriteLayer*) { AdvLogNotBuilt("AdvLayerUpdate"); }

int32_t AdvLayerLoad(ScriptContext*, int32_t, const char*, int32_t, int32_t) {
  AdvLogNotBuilt("AdvLayerLoad");
  return 0;
}

}  // namespace adv
