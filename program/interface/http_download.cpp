// The HTTP text download (not built yet: there is never a pending response).
#include "interface/http_download.h"

#include "script/script_log.h"

namespace adv {

void AdvHttpResponseFree() { AdvLogNotBuilt("AdvHttpResponseFree"); }

}  // namespace adv
