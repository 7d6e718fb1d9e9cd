// Button child links: child buttons that follow their parent button's image.
// Game thread.
#pragma once

namespace adv {

// Composes every linked child button with its parent, in slot order (after
// the sprite layers' update, before the layer objects are applied).
void AdvButtonChildCompose();

}  // namespace adv
