// The teleport and fire-mechanism handlers: the priority search over teleport points, the
// choice of mechanism, turret or teleport point, and the navigation to it.
#include <gtest/gtest.h>

#include "automation/BattleObjects.h"
#include "automation/States/InteractingFireMechanismState.h"
#include "automation/States/NavigatingState.h"
#include "tests/automation/game_shapes.h"
#include "tests/automation/handlers_fixture.h"

namespace zelvo {
namespace {

using handlers_test::CancelAtPause;
using handlers_test::GameFixture;
using States::InteractingFireMechanismState;
using States::NavigatingState;
using test::MakeResult;
using test::TextAt;

// Places mechanisms, turrets and teleport points in the simulated memory, runs a pass and reads
// the log and the input back. NavigatingState goes to the best teleport point by class rank.
// InteractingFireMechanismState answers a confirm dialog first, then takes the nearest ready
// mechanism, and with none in range looks for a turret, preferring a ranked teleport point to the
// turret itself. A cancellation leaves NavigatingState as an exception, but the fire handler turns
// one during its navigation into a failure line. Positions are in units of which 100 make one
// logged metre.
const char* const kShop = "BP_RougeLikeDelivery_Shop_C";
const char* const kEvent = "BP_RougeLikeDelivery_Event_C";
const char* const kBoss = "BP_RougeLikeDelivery_Boss_C";
const std::string kFireCancelled = std::string("  ✗ 簧火机关检测失败: ") + OperationCanceledException().what();

TEST(DeliveryTypeNameTest, Labels) {
  // The lookup needs the whole class name: the one ending in Shop_C_2 comes back unchanged, as
  // does the empty string, and Battle_2 has a label apart from Battle.
  const std::pair<const char*, const char*> cases[] = {
      {kShop, "商店"},
      {kEvent, "事件"},
      {"BP_RougeLikeDelivery_Battle_2_C", "战斗2"},
      {"BP_RougeLikeDelivery_Battle_C", "战斗"},
      {"BP_RougeLikeDelivery_EliteBattle_C", "精英战斗"},
      {kBoss, "Boss"},
      {"BP_RougeLikeDelivery_Shop_C_2", "BP_RougeLikeDelivery_Shop_C_2"},
      {"", ""},
  };
  for (const auto& [className, label] : cases) EXPECT_EQ(NavigatingState::GetDeliveryTypeName(className), label);
  EXPECT_EQ(NavigatingState::DeliveryPriorityList().size(), 6u);
  EXPECT_EQ(NavigatingState::DeliveryPriorityList().front(), kShop);
}

// All entities get the same Name, so the search can tell them apart by class, actor flag and
// position only.
EntityInfo Delivery(const std::string& className, FVector at, bool actor = true) {
  EntityInfo e;
  e.Name = "Delivery";
  e.ClassName = className;
  e.IsActor = actor;
  e.Position = at;
  return e;
}

TEST(PriorityDeliveryTest, PriorityBeforeDistanceThenListOrder) {
  struct Case {
    const char* Name;
    std::vector<EntityInfo> Entities;
    int Expected;  // index, -1 for none
  };
  // Rank decides first, so a shop at 29000 beats a boss at 500. Within one rank the list order
  // decides and not the distance: the shop at 20000 wins over the one at 100.
  const Case cases[] = {
      {"shop far, boss near", {Delivery(kBoss, {500, 0, 0}), Delivery(kShop, {29000, 0, 0})}, 1},
      {"two shops: the first listed", {Delivery(kShop, {20000, 0, 0}), Delivery(kShop, {100, 0, 0})}, 0},
      {"exactly 30000 is in", {Delivery(kEvent, {30000, 0, 0})}, 0},
      {"beyond 30000 is out", {Delivery(kShop, {30001, 0, 0}), Delivery(kEvent, {0, 100, 0})}, 1},
      {"a suffix is another class", {Delivery("BP_RougeLikeDelivery_Shop_C_X", {100, 0, 0})}, -1},
      {"not an actor", {Delivery(kShop, {100, 0, 0}, false)}, -1},
      {"nothing", {}, -1},
  };
  for (const Case& c : cases) {
    const EntityInfo* hit = FindPriorityDelivery(c.Entities, FVector{0, 0, 0}, 30000.0f);
    if (c.Expected < 0) {
      EXPECT_EQ(hit, nullptr) << c.Name;
    } else {
      // Compares addresses: the result points into the vector passed in and is valid only as long
      // as that vector is.
      EXPECT_EQ(hit, &c.Entities[static_cast<size_t>(c.Expected)]) << c.Name;
    }
  }
}

class TeleportTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    world_ = true;
  }
  // Game-shaped objects: names apart from their classes.
  std::uint64_t AddDelivery(std::int32_t key, const std::string& className, FVector at) {
    return game_shapes::AddDelivery(Memory(), key, className, at);
  }
  // The defaults give a mechanism the fire handler will choose; changing either one makes the
  // search pass over it.
  std::uint64_t AddFireMechanism(std::int32_t key, FVector at, bool ready = true, bool triggered = false) {
    return game_shapes::AddMechanism(Memory(), key, at, ready, triggered);
  }
  std::uint64_t AddTurret(std::int32_t key, FVector at) { return game_shapes::AddTurret(Memory(), key, at); }
  // The player stops once it stands within 300 of `target` (the walking "W" stays held).
  void StopAt(FVector target) {
    // The hook outlives this call, so target is captured by value. frozen_ stays true once set,
    // and a test that assigns onPause_ itself replaces this stop.
    onPause_ = [this, target](std::int64_t, bool) {
      if (StateContext::CalculateDistance(Player(), target) < 300.0f) frozen_ = true;
    };
  }
  void Fresh() {
    ClearEvents();
    log_->Clear();
  }
};

TEST_F(TeleportTest, NavigatingWithoutReaderOrPoint) {
  NavigatingState handler;
  context_.BattleApi = nullptr;
  handler.ExecuteAsync(context_, nullptr, Token());
  EXPECT_EQ(Lines(), (std::vector<std::string>{"[导航中]"}));
  context_.BattleApi = api_.get();
  Fresh();
  // Near enough, but a class outside the priority list does not count as a point.
  AddDelivery(1, "BP_RougeLikeDelivery_Shop_C_X", FVector{1000, 0, 0});
  handler.ExecuteAsync(context_, nullptr, Token());
  EXPECT_EQ(Lines(), (std::vector<std::string>{"[导航中]", "  ⚠ 未找到可导航的传送点"}));
  EXPECT_TRUE(Events().empty());
}

TEST_F(TeleportTest, NavigatingReachesTheHighestPriorityPoint) {
  AddDelivery(1, kBoss, FVector{0, 1500, 0});
  AddDelivery(2, kEvent, FVector{3000, 0, 0});
  StopAt(FVector{3000, 0, 0});
  NavigatingState handler;
  handler.ExecuteAsync(context_, MakeResult({"前往下一层"}), Token());
  const std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[导航中]");
  EXPECT_EQ(lines[1], "  → 找到目标: 事件");
  EXPECT_EQ(lines[2], "  → 开始导航，距离: 30.0米");
  EXPECT_EQ(lines.back(), "  ✓ 导航成功");
  EXPECT_EQ(LineCount("  → 按 F 键交互"), 11);
  EXPECT_TRUE(NothingHeld());
}

TEST_F(TeleportTest, NavigatingFailureAndCancellation) {
  // Within the search radius but beyond the navigation's too-far distance.
  AddDelivery(1, kShop, FVector{25000, 0, 0});
  NavigatingState handler;
  handler.ExecuteAsync(context_, nullptr, Token());
  EXPECT_EQ(Lines().back(), "  ✗ 导航失败");
  EXPECT_TRUE(NothingHeld());

  // A cancellation goes through to the state loop, which then calls Cleanup.
  Memory().SetEntities({});
  AddDelivery(1, kShop, FVector{5000, 0, 0});
  clock_.Advance(std::chrono::milliseconds(300));
  cancelAt_ = CancelAtPause(25, 3);
  EXPECT_THROW(handler.ExecuteAsync(context_, nullptr, Token()), OperationCanceledException);
  EXPECT_TRUE(NothingHeld());
  Fresh();
  // Nothing is held any more at this point, yet both releases are sent; Cleanup gives them even
  // when no key is down.
  handler.Cleanup(context_);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"  [清理] 停止移动"}));
  EXPECT_EQ(Events(), (std::vector<std::string>{"up W", "up LSHIFT"}));
}

TEST_F(TeleportTest, FireConfirmDialogOnly) {
  // A ready mechanism in range shows that the dialog ends the pass: the button is clicked and no
  // navigation starts.
  AddFireMechanism(1, FVector{2000, 0, 0});
  InteractingFireMechanismState handler;
  handler.ExecuteAsync(context_, MakeResult({TextAt{"提示", 10, 10}, TextAt{"确定", 640.7f, 500.2f}}), Token());
  EXPECT_EQ(Lines(), (std::vector<std::string>{"[簧火机关交互]", "  → 点击 [确定]"}));
  EXPECT_EQ(Events(), (std::vector<std::string>{"click 640,500", "wait 500"}));
  // A cancellation during its wait is not caught.
  cancelAt_ = CancelAtPause(500);
  EXPECT_THROW(handler.ExecuteAsync(context_, MakeResult({"确定"}), Token()), OperationCanceledException);
}

TEST_F(TeleportTest, FireNearestReadyMechanism) {
  frozen_ = true;
  config_.Battle.ApproachDistance = 4000;  // 3 x 4000 is capped at 10000
  // The two nearer mechanisms fail one condition each, so the search has to pass over them and go
  // out to the edge.
  AddFireMechanism(1, FVector{500, 0, 0}, false, false);  // not ready
  AddFireMechanism(2, FVector{600, 0, 0}, true, true);    // already triggered
  AddFireMechanism(3, FVector{10000, 0, 0});              // exactly at the radius
  AddFireMechanism(4, FVector{0, 10000, 0});              // as near: listed later
  AddFireMechanism(5, FVector{10001, 0, 0});
  InteractingFireMechanismState handler;
  handler.ExecuteAsync(context_, MakeResult({"战斗"}), Token());
  const std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[簧火机关交互]");
  EXPECT_EQ(lines[1], "  → 簧火机关距离: 100.0米");
  EXPECT_EQ(lines[2], "  → 开始导航，距离: 100.0米");
  // The player does not move: the 20 s time-out, the failure line, then 2000 ms.
  EXPECT_TRUE(HasLine("  ⚠ 导航超时（20秒）"));
  EXPECT_EQ(lines.back(), "  ✗ 簧火导航失败");
  EXPECT_EQ(Events().back(), "wait 2000");
  // The fourth mechanism lies along +Y, so choosing it would have turned the view to about 90
  // degrees. This is the check that separates the two, since both would log 100.0 m.
  EXPECT_NEAR(Rotation().Yaw, 0.0f, 0.5f);  // aimed along +X: the first of the two
  EXPECT_TRUE(NothingHeld());
}

TEST_F(TeleportTest, FireTurretPrefersATeleportPoint) {
  AddFireMechanism(1, FVector{500, 0, 0}, false, false);
  AddTurret(2, FVector{5000, 0, 0});
  // The nearest point has a suffixed class, so it is listed but not chosen. Four points are
  // counted and the three nearest listed, which leaves out the boss at 400 m; the one at 350 m
  // shows that this list ignores the 30000 limit of the choice.
  AddDelivery(3, "BP_RougeLikeDelivery_Shop_C_X", FVector{1000, 0, 0});
  AddDelivery(4, kBoss, FVector{40000, 0, 0});
  AddDelivery(5, kEvent, FVector{0, 2000, 0});
  AddDelivery(6, "BP_RougeLikeDelivery_Other_C", FVector{35000, 0, 0});
  StopAt(FVector{0, 2000, 0});
  InteractingFireMechanismState handler;
  handler.ExecuteAsync(context_, nullptr, Token());
  const std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 9),
            (std::vector<std::string>{
                "[簧火机关交互]", "  → 检测到炮台，查找附近传送点", "  → 发现 4 个传送点",
                "    - BP_RougeLikeDelivery_Shop_C_X 距离: 10.0米", "    - BP_RougeLikeDelivery_Event_C 距离: 20.0米",
                "    - BP_RougeLikeDelivery_Other_C 距离: 350.0米", "  → 优先导航到传送点: BP_RougeLikeDelivery_Event_C",
                "  → 簧火机关距离: 20.0米", "  → 开始导航，距离: 20.0米"}));
  EXPECT_EQ(lines.back(), "  ✓ 簧火交互完成");
  EXPECT_EQ(Events().back(), "wait 2000");
  EXPECT_TRUE(NothingHeld());
}

TEST_F(TeleportTest, FireTurretItselfWithoutATeleportPoint) {
  frozen_ = true;
  AddTurret(1, FVector{5000, 0, 0});
  // One unit beyond the 30000 limit: the point is counted in the log but the turret becomes the
  // target, 5000 units or 50.0 m away.
  AddDelivery(2, kShop, FVector{30001, 0, 0});
  InteractingFireMechanismState handler;
  cancelAt_ = CancelAtPause(1000);  // the navigation's start pause: caught by the pass
  EXPECT_NO_THROW(handler.ExecuteAsync(context_, nullptr, Token()));
  EXPECT_TRUE(HasLine("  → 发现 1 个传送点"));
  EXPECT_FALSE(HasLine("  → 优先导航到传送点: BP_RougeLikeDelivery_Shop_C"));
  EXPECT_TRUE(HasLine("  → 簧火机关距离: 50.0米"));
  EXPECT_EQ(Lines().back(), kFireCancelled);  // caught like any failure
  EXPECT_TRUE(NothingHeld());
}

TEST_F(TeleportTest, FireNothingFoundAndCleanup) {
  AddTurret(1, FVector{10001, 0, 0});
  InteractingFireMechanismState handler;
  // 确认 is not 确定, so no dialog is seen and the pass goes on to the search, where the turret is one
  // unit outside the 10000 radius.
  handler.ExecuteAsync(context_, MakeResult({"确认"}), Token());
  EXPECT_EQ(Lines(), (std::vector<std::string>{"[簧火机关交互]", "  ✗ 未找到簧火机关"}));
  EXPECT_TRUE(Events().empty());
  // Cancelled in the middle of the navigation: caught, released by the navigation.
  Memory().SetEntities({});
  AddFireMechanism(1, FVector{5000, 0, 0});
  clock_.Advance(std::chrono::milliseconds(300));
  cancelAt_ = CancelAtPause(25, 2);
  Fresh();
  EXPECT_NO_THROW(handler.ExecuteAsync(context_, nullptr, Token()));
  // Exactly one failure line: the cancellation skips the line for a failed navigation.
  EXPECT_EQ(LinesStarting("  ✗"), std::vector<std::string>{kFireCancelled});
  EXPECT_TRUE(NothingHeld());
  Fresh();
  handler.Cleanup(context_);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"  [清理] 停止移动"}));
  EXPECT_EQ(Events(), (std::vector<std::string>{"up W", "up LSHIFT"}));
  // Without reader nothing at all.
  Fresh();
  context_.BattleApi = nullptr;
  // The dialog text is there, yet nothing is clicked: the reader is checked before the dialog and
  // before the header, which NavigatingState does log without a reader.
  handler.ExecuteAsync(context_, MakeResult({"确定"}), Token());
  EXPECT_TRUE(Lines().empty());
}

}  // namespace
}  // namespace zelvo
