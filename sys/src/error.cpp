// Per-thread last error. Lives in the shared system library so that the engine
// and the game program see one value per thread.
#include "sys/error.h"

namespace sys {
namespace {
thread_local uint32_t t_lastError = ErrorSuccess;
}

uint32_t lastError() { return t_lastError; }
void setLastError(uint32_t code) { t_lastError = code; }

}  // namespace sys
