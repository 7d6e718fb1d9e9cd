// Program-wide values (see program_values.h).
#include "shell/program_values.h"

namespace adv {

ProgramValues& AdvProgramValues() {
  static ProgramValues values{};
  return values;
}

}  // namespace adv
