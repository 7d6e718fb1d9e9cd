// A fixture with the engine state up for a test (through the shared
// harness); derived fixtures start more parts of it in their SetUp, and
// everything goes down in TearDown.
#pragma once

#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "support/engine_harness.h"

class EngineStateTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine_.StartState(checkAllFreed_)); }
  void TearDown() override { engine_.Stop(); }

  testing_support::EngineHarness engine_;
  bool checkAllFreed_ = false;  // set before SetUp: every counted block must be freed at the end
};
