#include "automation/StateHandlerTable.h"

namespace zelvo {

StateHandlerFactories DefaultStateHandlerFactories() {
  // The handler classes of automation/States/ register here, one entry per state, e.g.
  //   table[GameState::MainMenu] = [] { return std::make_unique<States::MainMenuState>(); };
  StateHandlerFactories table;
  return table;
}

}  // namespace zelvo
