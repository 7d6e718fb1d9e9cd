// The HTTP text download (download_text) and its pending response.
#pragma once

namespace adv {

// Destroys the pending response, if any (script release).
void AdvHttpResponseFree();

}  // namespace adv
