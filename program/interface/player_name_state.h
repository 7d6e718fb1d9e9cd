// PlayerNameState: the player-name entry box's block of ScriptContext. The
// stored name is what message text puts in place of its player-name tag.
//
// Game thread (the box itself is a record of the UI thread).
#pragma once

#include <cstdint>

namespace adv {

struct PlayerNameBox;  // the open entry box (player_name.cpp)

struct PlayerNameState {
  PlayerNameBox* box;  // null while no box is open
  int32_t maxBytes;    // twice the maximum characters of the box
  int32_t length;      // bytes of the stored name
  int32_t changed;     // the last checked name differs from the stored one
  char name[32];       // the stored name (not terminated when 32 bytes long)
};

}  // namespace adv
