// Message text layout helpers (not built yet: each logs once and copies the
// text as it stands, so callers still get a terminated text).
#include "text/message_layout.h"

#include <cstdio>

#include "sys/not_available.h"

namespace adv {

void AdvTextExpand(char* out, const char* source) {
  NOT_AVAILABLE_YET("AdvTextExpand");
  std::snprintf(out, 4096, "%s", source ? source : "");
}

int32_t AdvTextStripTags(char* out, const char* text, int32_t, int32_t, int32_t) {
  NOT_AVAILABLE_YET("AdvTextStripTags");
  std::snprintf(out, 4096, "%s", text ? text : "");
  return 1;
}

}  // namespace adv
