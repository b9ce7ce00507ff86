#pragma once
// The handler of each state comes from a table of factories, one per state. The machine
// calls a state's factory on the first pass of that state and keeps the handler for the
// rest of the run; a state without a factory (or whose factory gives null) runs no passes.

#include <functional>
#include <map>
#include <memory>

#include "automation/GameState.h"
#include "automation/IStateHandler.h"

namespace zelvo {

using StateHandlerFactory = std::function<std::unique_ptr<States::IStateHandler>()>;
using StateHandlerFactories = std::map<GameState, StateHandlerFactory>;

// The system's own handlers, by state. Initializing and Error have none.
StateHandlerFactories DefaultStateHandlerFactories();

}  // namespace zelvo
