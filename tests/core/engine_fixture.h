// A fixture that brings the engine state up for a test and tears it down.
#pragma once

#include <gtest/gtest.h>

#include "core/engine_state.h"

class EngineStateTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(tev::SystemCreate(), nullptr); }
  void TearDown() override { tev::SystemDestroy(); }
};
