/*
 * Turns a state into the text used in log lines, through a switch over the enumeration with a
 * numeric fallback.
 */
#include "automation/GameState.h"

namespace zelvo {

std::string ToString(GameState state) {
  switch (state) {
    case GameState::Initializing: return "Initializing";
    case GameState::MainMenu: return "MainMenu";
    case GameState::SelectingBuff: return "SelectingBuff";
    case GameState::SelectingCandle: return "SelectingCandle";
    case GameState::SelectingRelic: return "SelectingRelic";
    case GameState::Navigating: return "Navigating";
    case GameState::InBattle: return "InBattle";
    case GameState::Reviving: return "Reviving";
    case GameState::ExploreDetails: return "ExploreDetails";
    case GameState::InteractingFireMechanism: return "InteractingFireMechanism";
    case GameState::ClosingUI: return "ClosingUI";
    case GameState::ForceExiting: return "ForceExiting";
    case GameState::Error: return "Error";
  }
  // Reached only by a value that none of the cases names, such as one cast from a number: 42 comes
  // out as "42".
  return std::to_string(static_cast<std::int32_t>(state));
}

}  // namespace zelvo
