// File access through search folders and pack archives: internals shared
// with other engine subsystems.
#pragma once

#include "TEV.h"

namespace tev {

// The program folder (game path form, no trailing separator); empty before
// TevSystemPathInit.
const char* ProgramFolder();

}  // namespace tev
