// The decider and the handlers agree: over one world of game-shaped objects, the state the
// decider leads to has a handler that finds the object that led there, and where a handler
// would find nothing the decider does not lead to its state.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "automation/StateDecider.h"
#include "automation/StateHandlerTable.h"
#include "tests/automation/game_shapes.h"
#include "tests/automation/handlers_fixture.h"

namespace zelvo {
namespace {

using handlers_test::CancelAtPause;
using handlers_test::GameFixture;
using test::MakeResult;
using test::TextAt;
namespace shapes = game_shapes;

// World lays out the objects and may also edit the battle settings. An empty Decided means the
// decider leads to no state. Handler is still run in that case, so the row can show that its
// handler finds nothing in the same world.
struct Case {
  const char* Name;
  std::function<void(memsim::GameMemoryBuilder&, BattleConfig&)> World;
  std::vector<const char*> Texts;
  std::optional<GameState> Decided;
  GameState Handler;        // the handler run on the same world
  const char* HandlerLine;  // a line of its pass
};

// The world step stays off here, so the camera and the player stand still however long a handler
// holds its keys.
class AgreementTest : public GameFixture {};

TEST_F(AgreementTest, TheDecidersStateHasAHandlerThatFindsItsObject) {
  using S = GameState;
  const Case cases[] = {
      {"mechanism named apart from its class",
       [](memsim::GameMemoryBuilder& m, BattleConfig&) { shapes::AddMechanism(m, 1, FVector{3000, 0, 0}); },
       {}, S::InteractingFireMechanism, S::InteractingFireMechanism, "  → 簧火机关距离: 30.0米"},
      {"mechanism beyond 10000 under a long approach distance",
       [](memsim::GameMemoryBuilder& m, BattleConfig& b) {
         b.ApproachDistance = 4000;  // 3 x 4000 passes the handler's 10000
         shapes::AddMechanism(m, 1, FVector{11000, 0, 0}, true, false, shapes::kMechanismClass);
       },
       {}, std::nullopt, S::InteractingFireMechanism, "  ✗ 未找到簧火机关"},
      {"mechanism within a short approach distance's reach only",
       [](memsim::GameMemoryBuilder& m, BattleConfig& b) {
         // The reach is three times the approach distance, here 3 x 2000 = 6000, so 6001 lies one
         // unit outside. The row above has 3 x 4000 = 12000, where the 10000 limit cuts in first.
         b.ApproachDistance = 2000;
         shapes::AddMechanism(m, 1, FVector{6001, 0, 0});
       },
       {}, std::nullopt, S::InteractingFireMechanism, "  ✗ 未找到簧火机关"},
      {"turret and a teleport point",
       [](memsim::GameMemoryBuilder& m, BattleConfig&) {
         // The teleport point at 2000 is nearer than the turret at 5000. The decider still names
         // the mechanism state, and that state's handler is the one that goes to the teleport
         // point first.
         shapes::AddTurret(m, 1, FVector{5000, 0, 0});
         shapes::AddDelivery(m, 2, shapes::kEvent, FVector{0, 2000, 0});
       },
       {}, S::InteractingFireMechanism, S::InteractingFireMechanism,
       "  → 优先导航到传送点: BP_RougeLikeDelivery_Event_C"},
      {"teleport point of a navigable kind",
       [](memsim::GameMemoryBuilder& m, BattleConfig&) {
         shapes::AddDelivery(m, 1, shapes::kBattle, FVector{2000, 0, 0});
       },
       {}, S::Navigating, S::Navigating, "  → 找到目标: 战斗"},
      {"teleport point of a seventh kind",
       [](memsim::GameMemoryBuilder& m, BattleConfig&) {
         shapes::AddDelivery(m, 1, shapes::kStartDelivery, FVector{2000, 0, 0});
       },
       {}, std::nullopt, S::Navigating, "  ⚠ 未找到可导航的传送点"},
      {"navigation text and a seventh kind",
       [](memsim::GameMemoryBuilder& m, BattleConfig&) {
         shapes::AddDelivery(m, 1, shapes::kStartDelivery, FVector{2000, 0, 0});
       },
       {"前往下一层"}, std::nullopt, S::Navigating, "  ⚠ 未找到可导航的传送点"},
      {"teleport point beyond 30000 under a wide detection range",
       [](memsim::GameMemoryBuilder& m, BattleConfig& b) {
         // 35000 lies inside the widened range of 50000, so what rules the point out is the 30000
         // limit, in the decider and the handler alike.
         b.MonsterDetectionRange = 50000;
         shapes::AddDelivery(m, 1, shapes::kShop, FVector{35000, 0, 0});
       },
       {"前往"}, std::nullopt, S::Navigating, "  ⚠ 未找到可导航的传送点"},
      {"teleport point within a narrow detection range",
       [](memsim::GameMemoryBuilder& m, BattleConfig& b) {
         b.MonsterDetectionRange = 20000;
         shapes::AddDelivery(m, 1, shapes::kShop, FVector{19000, 0, 0});
       },
       {"前往"}, S::Navigating, S::Navigating, "  → 找到目标: 商店"},
      {"a live monster",
       [](memsim::GameMemoryBuilder& m, BattleConfig&) { shapes::AddMonster(m, 1, FVector{5000, 0, 0}); },
       {}, S::InBattle, S::InBattle, "  → 目标: Wolf_Spawn03 (怪物) 距离: 50.0米 [靠近距离: 30米]"},
      {"a monster named None",
       [](memsim::GameMemoryBuilder& m, BattleConfig&) { shapes::AddMonster(m, 1, FVector{5000, 0, 0}, "None"); },
       {}, std::nullopt, S::InBattle, "检测到战斗文字但无怪物，向前移动触发"},
  };

  const StateHandlerFactories handlers = DefaultStateHandlerFactories();
  BattleApiView view(*api_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Assigned in place because context_.Config points at this object. It must come before World,
    // which edits it for the case.
    config_ = AppConfig{};
    // Drops the previous case's objects, since the cases reuse the same entity keys.
    Memory().SetEntities({});
    Memory().SetBattlePoints({});
    c.World(Memory(), config_.Battle);
    clock_.Advance(std::chrono::seconds(1));  // past the reader's entity cache

    GameStateDecider decider(config_.Battle, &view, [] { return WindowSize{kWidth, kHeight}; });
    std::vector<TextAt> texts;
    for (const char* t : c.Texts) texts.push_back(TextAt{t});
    const OcrResultPtr ocr = MakeResult(texts);
    const std::optional<GameState> decided = decider.Decide(ocr.get(), GameState::MainMenu);
    EXPECT_EQ(decided, c.Decided) << (decided ? ToString(*decided) : "none");

    // Cleared after the decision, so a matching line below can come from the handler alone.
    log_->Clear();
    const std::unique_ptr<States::IStateHandler> handler = handlers.at(c.Handler)();
    CancellationTokenSource pass;
    const auto firstNavigationPause = CancelAtPause(1000);
    // The hook holds references to this iteration's locals, so it is taken off again before they
    // go out of scope.
    onPause_ = [&](std::int64_t ms, bool cancellable) {
      if (firstNavigationPause(ms, cancellable)) pass.Cancel();  // ends the pass there
    };
    try {
      // A cancelled pass may return or throw, and both are accepted. The log decides the case.
      handler->ExecuteAsync(context_, ocr, pass.Token());
    } catch (const OperationCanceledException&) {
    }
    onPause_ = nullptr;
    bool found = false;
    for (const std::string& line : Lines()) {
      // Searched as a part of the line because some lines carry a time prefix, such as the one for
      // battle without monsters.
      if (line.find(c.HandlerLine) != std::string::npos) found = true;
    }
    EXPECT_TRUE(found) << c.HandlerLine;
    // Held keys are checked after Cleanup, so this covers the pass and its cleanup together.
    handler->Cleanup(context_);
    EXPECT_TRUE(NothingHeld());
  }
}

}  // namespace
}  // namespace zelvo
