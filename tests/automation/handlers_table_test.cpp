// The handler table: every state of the run has its handler class; Initializing and Error
// have none.
#include <gtest/gtest.h>

#include <typeinfo>

#include "automation/StateHandlerTable.h"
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

namespace zelvo {
namespace {

TEST(StateHandlerTableTest, OneHandlerClassPerState) {
  using S = GameState;
  // Holds pointers because std::type_info cannot be copied; the objects behind typeid live until
  // the program ends. A new state with a handler needs a row here, or the size check fails.
  const std::pair<GameState, const std::type_info*> expected[] = {
      {S::MainMenu, &typeid(States::MainMenuState)},
      {S::SelectingBuff, &typeid(States::SelectingBuffState)},
      {S::SelectingCandle, &typeid(States::SelectingCandleState)},
      {S::SelectingRelic, &typeid(States::SelectingRelicState)},
      {S::Navigating, &typeid(States::NavigatingState)},
      {S::InBattle, &typeid(States::InBattleState)},
      {S::Reviving, &typeid(States::RevivingState)},
      {S::ExploreDetails, &typeid(States::ExploreDetailsState)},
      {S::InteractingFireMechanism, &typeid(States::InteractingFireMechanismState)},
      {S::ClosingUI, &typeid(States::ClosingUIState)},
      {S::ForceExiting, &typeid(States::ForceExitingState)},
  };
  const StateHandlerFactories table = DefaultStateHandlerFactories();
  // Equal sizes, together with finding each expected state below, mean that the table has no
  // further entries.
  EXPECT_EQ(table.size(), std::size(expected));
  for (const auto& [state, type] : expected) {
    SCOPED_TRACE(ToString(state));
    auto it = table.find(state);
    ASSERT_NE(it, table.end());
    std::unique_ptr<States::IStateHandler> first = it->second();
    // Both handlers are alive at the same time, which makes the address comparison meaningful:
    // memory freed by the first could otherwise be handed out again for the second.
    std::unique_ptr<States::IStateHandler> second = it->second();
    // Must stop the test on null, since typeid on a dereferenced null pointer to a polymorphic
    // type throws. With a real object it yields the class actually created, not the interface.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(typeid(*first), *type);
    EXPECT_NE(first.get(), second.get());  // a new handler per call
  }
  // Repeats for the two states without a handler what the size check implies, so a failure names
  // the culprit.
  EXPECT_EQ(table.count(S::Initializing), 0u);
  EXPECT_EQ(table.count(S::Error), 0u);
}

}  // namespace
}  // namespace zelvo
