// System buttons (not built yet: no slot reacts).
#include "interface/system_button.h"

#include "sys/not_available.h"

namespace adv {

int32_t AdvSystemButtonUpdate(ButtonSystem*) {
  NOT_AVAILABLE_YET("AdvSystemButtonUpdate");
  return 0;
}

}  // namespace adv
