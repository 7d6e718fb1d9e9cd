// Program-wide values set once during start-up (on the UI thread, before the
// engine threads run) and read afterwards by any part of the program.
#pragma once

#include <cstdint>

namespace adv {

struct ProgramValues {
  // The product name: window title and class, message-box caption.
  char productName[260];
  // 1 when the GPU renderer is in use, read once when the script is loaded.
  int32_t renderer3D;
};

ProgramValues& AdvProgramValues();

}  // namespace adv
