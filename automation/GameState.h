#pragma once
// Where a run of the automation stands in the game.

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo {

enum class GameState : std::int32_t {
  Initializing = 0,  // declared, never entered
  MainMenu = 1,      // the state of a new run
  SelectingBuff = 2,
  SelectingCandle = 3,
  SelectingRelic = 4,
  Navigating = 5,
  InBattle = 6,
  Reviving = 7,
  ExploreDetails = 8,
  InteractingFireMechanism = 9,
  ClosingUI = 10,
  ForceExiting = 11,
  Error = 12,  // declared, never entered
};

// The member's name as declared ("InBattle"); log lines show states only this way. A value
// outside the enumeration gives its number.
std::string ToString(GameState state);

}  // namespace zelvo
