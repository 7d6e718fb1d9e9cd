// System buttons (not built yet: no slot reacts).
#include "interface/system_button.h"

#include "script/script_log.h"

namespace adv {

int32_t AdvSystemButtonUpdate(ButtonSystem*) {
  AdvLogNotBuilt("AdvSystemButtonUpdate");
  return 0;
}

}  // namespace adv
