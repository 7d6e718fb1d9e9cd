// Program-wide values (see program_values.h).
#include "host/program_values.h"

namespace adv {

ProgramValues& AdvProgramValues() {
  static ProgramValues values{};
  return values;
}

}  // namespace adv
