// The HTTP text download (not built yet: there is never a pending response).
#include "interface/http_download.h"

#include "sys/not_available.h"

namespace adv {

void AdvHttpResponseFree() { NOT_AVAILABLE_YET("AdvHttpResponseFree"); }

}  // namespace adv
