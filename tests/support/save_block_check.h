// The checks a load runs over the blocks of a save file before it resets the
// game, held against what the blocks' writers wrote: one after the other the
// checks pass over exactly the bytes written, and they refuse the same bytes
// cut by one. Game-program tests only (header only).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "script/save_buffer.h"

namespace testing_support {

using SaveBlockCheck = int32_t (*)(adv::SaveState* save);

inline void ExpectBlockChecksPassExactly(std::vector<uint8_t> bytes, std::initializer_list<SaveBlockCheck> checks) {
  const auto size = static_cast<int32_t>(bytes.size());
  adv::SaveState whole = adv::AdvSaveStateOver(bytes.data(), size);
  for (SaveBlockCheck check : checks) EXPECT_EQ(check(&whole), 1);
  EXPECT_EQ(whole.position, size);
  adv::SaveState cut = adv::AdvSaveStateOver(bytes.data(), size - 1);
  bool passed = true;
  for (SaveBlockCheck check : checks) passed = passed && check(&cut) != 0;
  EXPECT_FALSE(passed) << "the block cut by one byte passes";
}

}  // namespace testing_support
