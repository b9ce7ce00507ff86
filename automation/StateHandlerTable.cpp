/*
 * Binds eleven game states to the classes that handle them, as factories rather than finished
 * objects, so a handler is built only when its factory is called. The concrete handler headers are
 * needed here because make_unique must see the complete classes; users of the table work through
 * IStateHandler alone.
 */
#include "automation/StateHandlerTable.h"

// ---- the state handlers of automation/States/ ----
#include "automation/States/ClosingUIState.h"
#include "automation/States/ExploreDetailsState.h"
#include "automation/States/ForceExitingState.h"
#include "automation/States/InBattleState.h"
#include "automation/States/InteractingFireMechanismState.h"
#include "automation/States/MainMenuState.h"
#include "automation/States/NavigatingState.h"
#include "automation/States/RevivingState.h"
#include "automation/States/SelectingBuffState.h"
#include "automation/States/SelectingCandleState.h"
#include "automation/States/SelectingRelicState.h"
// ---- end of the state handlers ----

namespace zelvo {

// Each call builds a new table, and each factory call a new handler, so counters kept as members
// start fresh while values at file scope carry over.
StateHandlerFactories DefaultStateHandlerFactories() {
  // The handler classes of automation/States/ register here, one entry per state, e.g.
  //   table[GameState::MainMenu] = [] { return std::make_unique<States::MainMenuState>(); };
  StateHandlerFactories table;
  // ---- the state handlers of automation/States/ ----
  table[GameState::MainMenu] = [] { return std::make_unique<States::MainMenuState>(); };
  // Assigning through operator[] replaces an existing entry, so registering a state twice silently
  // keeps the later factory.
  table[GameState::SelectingBuff] = [] { return std::make_unique<States::SelectingBuffState>(); };
  table[GameState::SelectingCandle] = [] { return std::make_unique<States::SelectingCandleState>(); };
  table[GameState::SelectingRelic] = [] { return std::make_unique<States::SelectingRelicState>(); };
  table[GameState::Navigating] = [] { return std::make_unique<States::NavigatingState>(); };
  // This handler counts stuck passes and skill uses in its members, so it works only if one
  // instance serves successive passes.
  table[GameState::InBattle] = [] { return std::make_unique<States::InBattleState>(); };
  table[GameState::Reviving] = [] { return std::make_unique<States::RevivingState>(); };
  // Its attempt counter likewise has to survive from pass to pass.
  table[GameState::ExploreDetails] = [] { return std::make_unique<States::ExploreDetailsState>(); };
  table[GameState::InteractingFireMechanism] = [] { return std::make_unique<States::InteractingFireMechanismState>(); };
  table[GameState::ClosingUI] = [] { return std::make_unique<States::ClosingUIState>(); };
  table[GameState::ForceExiting] = [] { return std::make_unique<States::ForceExitingState>(); };
  // ---- end of the state handlers ----
  return table;
}

}  // namespace zelvo
