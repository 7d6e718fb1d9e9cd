// The fake input back end for a test: while alive, readers of the input
// source see the fake table (empty at the start), which the test fills
// through sys::inputFake*; afterwards the table is emptied again and the
// back end chosen before is back.
#pragma once

#include <string>

#include "sys/input_source.h"

namespace testing_support {

class FakeInput {
 public:
  FakeInput() : previous_(sys::inputSourceName()) {
    sys::inputFakeReset();
    sys::inputSourceSelect("fake");
  }
  ~FakeInput() {
    sys::inputFakeReset();
    sys::inputSourceSelect(previous_);
  }
  FakeInput(const FakeInput&) = delete;
  FakeInput& operator=(const FakeInput&) = delete;

 private:
  std::string previous_;
};

}  // namespace testing_support
