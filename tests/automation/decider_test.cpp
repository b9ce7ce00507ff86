// The state decider as one table: region texts and centres, the battle's entities around the
// camera and the current state in; the decided state and the decider's lines out. The
// entities live in a simulated game process read by the real memory reader.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "automation/AutoAbyssStateMachine.h"
#include "automation/StateDecider.h"
#include "game_memory/BattleEntitiesAPI.h"
#include "platform/log.h"
#include "tests/automation/game_shapes.h"
#include "tests/automation/support/AutomationTestSupport.h"

namespace zelvo {
namespace {

using test::TextAt;

// Selects the Add call that Lay makes for an entity. Several kinds are near misses that differ
// from an accepted one in a single respect, so a row expecting no decision shows which respect
// matters. Lay's switch has no default: a value added here without a case there places nothing,
// and its row would run against an empty map.
enum class Kind {
  Monster,
  DeadMonster,
  UnnamedMonster,       // named "None"
  NotAMonsterCharacter, // a "BP_Mon_" class whose chain has no "MonsterCharacter"
  Mechanism,
  TriggeredMechanism,
  UnreadyMechanism,
  Turret,
  TurretByClassOnly,    // the turret's class, another name
  Delivery,
  OtherDelivery,        // a teleport class that is none of the six kinds
  DeliveryObject,       // a teleport point's entry that is not an actor
};
// The position in a row's list gives the entity its key in Lay, starting at 1. At is not used for
// DeliveryObject, whose entry is added without a position.
struct Entity {
  Kind What;
  FVector At;
};

// Filled by position in Rows, so the field order matters. The two flags come last and default to
// false; a row that sets NoReader has to spell out NoResult before it.
struct Row {
  const char* Name;
  std::vector<TextAt> Texts;
  std::vector<Entity> Entities;
  GameState Current;
  // Empty when Decide returns no state. That is not the same as "unchanged": a monster seen while
  // in battle gives no state, but the abyss entry text seen in the main menu gives MainMenu again.
  std::optional<GameState> Expected;
  std::vector<std::string> Lines;  // the decider's own lines, in order
  // Passes a null result to Decide, unlike an empty Texts, which still gives a result, only
  // without texts. The row using it has a monster nearby and still expects no state.
  bool NoResult = false;
  // Passes a null view to the decider. Navigation text alone is then enough for Navigating,
  // whereas with a reader it also needs a teleport point.
  bool NoReader = false;
};

// Camera at the origin; ApproachDistance 3000 (nearby: 9000), MonsterDetectionRange 30000.
const FVector kNear{1000, 0, 0};
const FVector kMid{20000, 0, 0};  // beyond 3 x ApproachDistance, within detection range
// Rows put a monster here, and a teleport point beside navigation text; neither leads to a state.
const FVector kFar{40000, 0, 0};  // beyond detection range
// The size reported to the decider. The 75 % rows turn on it: 0.75 x 1280 = 960 and 0.75 x 720 =
// 540, so a text at (960, 540) counts and one at (959, 540) does not.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr GameState kMenu = GameState::MainMenu;

// Compared as a whole line, so the two leading spaces belong to it; DeciderLines selects by the
// same prefix.
const char* const kNavIgnored = "  [StateDecider] 检测到导航文字但无传送点，忽略";
const char* const kMonsterLine = "  [StateDecider] 检测到怪物，进入战斗";

// Rows do not depend on each other, since the entities are laid anew and a new decider is built
// for each. A row with several triggers at once pins their precedence: the popup text beats
// revive, revive beats the buff screen, and a mechanism beats navigation and monsters, but with a
// confirm button on screen it gives ClosingUI. Limits are pinned from both sides, such as a
// mechanism at 9000 (accepted) and at 9001 (ignored).
std::vector<Row> Rows() {
  using S = GameState;
  return {
      {"no result", {}, {{Kind::Monster, kNear}}, kMenu, std::nullopt, {}, true},
      {"empty screen, nothing near", {}, {}, S::InBattle, std::nullopt, {}},
      {"abyss entry", {{"坠入深渊"}}, {}, S::InBattle, S::MainMenu, {}},
      {"entry while in the main menu", {{"乐土之国"}}, {}, kMenu, S::MainMenu, {}},
      {"popup before revive", {{"复苏"}, {"获得遗物"}}, {}, S::InBattle, S::ClosingUI, {}},
      {"revive", {{"点击复苏"}}, {{Kind::Monster, kNear}}, S::InBattle, S::Reviving, {}},
      {"relic before candle", {{"选择烛芯"}, {"放弃"}}, {}, kMenu, S::SelectingRelic, {}},
      {"relic by its last-explored text", {{"上次探索过的遗物"}}, {}, kMenu, S::SelectingRelic, {}},
      {"buff screen with its give-up button",
       {{"上次探索过深渊：第3层"}, {"行迹获取量提高"}, {"放弃"}, {"选择"}},
       {{Kind::Monster, kNear}},
       S::InBattle,
       S::SelectingBuff,
       {}},
      {"buff screen behind a revive", {{"复苏"}, {"上次探索过深渊"}}, {}, kMenu, S::Reviving, {}},
      {"buff screen under a popup", {{"上次探索过深渊"}, {"点击空白处关闭"}}, {}, kMenu, S::ClosingUI, {}},
      {"buff screen during a forced exit", {{"上次探索过深渊"}}, {}, S::ForceExiting, std::nullopt, {}},
      {"candle", {{"选择烛芯"}}, {{Kind::Monster, kNear}}, kMenu, S::SelectingCandle, {}},
      {"details", {{"探索详情"}}, {}, kMenu, S::ExploreDetails, {}},
      {"forced exit: popup", {{"探索完成"}}, {}, S::ForceExiting, S::ClosingUI, {}},
      {"forced exit: monster", {}, {{Kind::Monster, kNear}}, S::ForceExiting, std::nullopt, {}},
      {"forced exit: confirm", {{"确定"}}, {}, S::ForceExiting, std::nullopt, {}},
      {"mechanism with confirm", {{"确定"}}, {{Kind::Mechanism, kNear}}, S::InBattle, S::ClosingUI, {}},
      {"mechanism without confirm, monster and navigation about",
       {{"前往下一层"}, {"战斗"}},
       {{Kind::Mechanism, kNear}, {Kind::Monster, kNear}, {Kind::Delivery, kNear}},
       S::Navigating,
       S::InteractingFireMechanism,
       {}},
      {"mechanism too far", {}, {{Kind::Mechanism, FVector{9001, 0, 0}}}, S::InBattle, std::nullopt, {}},
      {"mechanism at exactly 3 x approach", {}, {{Kind::Mechanism, FVector{9000, 0, 0}}}, S::InBattle,
       S::InteractingFireMechanism, {}},
      {"mechanism already triggered", {}, {{Kind::TriggeredMechanism, kNear}}, S::InBattle, std::nullopt, {}},
      {"mechanism not ready", {}, {{Kind::UnreadyMechanism, kNear}}, S::InBattle, std::nullopt, {}},
      {"turret", {}, {{Kind::Turret, kNear}}, S::MainMenu, S::InteractingFireMechanism, {}},
      {"turret's class under another name", {}, {{Kind::TurretByClassOnly, kNear}}, S::MainMenu, std::nullopt, {}},
      {"teleport point of a seventh kind", {}, {{Kind::OtherDelivery, kNear}}, S::InBattle, std::nullopt, {}},
      {"navigation text beside a seventh kind", {{"前往"}}, {{Kind::OtherDelivery, kNear}}, S::InBattle,
       std::nullopt, {kNavIgnored}},
      {"teleport entry that is not an actor", {}, {{Kind::DeliveryObject, kNear}}, S::InBattle, std::nullopt, {}},
      {"navigation text beside a teleport entry that is not an actor", {{"前往"}}, {{Kind::DeliveryObject, kNear}},
       S::InBattle, std::nullopt, {kNavIgnored}},
      {"teleport point with no text", {}, {{Kind::Delivery, kNear}}, S::InBattle, S::Navigating,
       {"  [StateDecider] 检测到导航文字和传送点: "}},
      {"navigation text and a far teleport point",
       {{"前往下一层"}, {"下一层入口"}},
       {{Kind::Delivery, kMid}},
       S::InBattle,
       S::Navigating,
       {"  [StateDecider] 检测到导航文字和传送点: 前往下一层, 下一层入口"}},
      {"navigation text without teleport point, navigating", {{"前往"}}, {{Kind::Delivery, kFar}}, S::Navigating,
       std::nullopt, {kNavIgnored}},
      {"navigation text without teleport point hides monsters", {{"前往"}}, {{Kind::Monster, kNear}}, kMenu,
       std::nullopt, {kNavIgnored}},
      {"navigation text without teleport point, battle text", {{"前往"}, {"战斗开始"}}, {}, kMenu, S::InBattle,
       {kNavIgnored}},
      {"monster near an empty screen", {}, {{Kind::Monster, kMid}}, kMenu, S::InBattle, {kMonsterLine}},
      {"monster beyond detection range", {}, {{Kind::Monster, kFar}}, kMenu, std::nullopt, {}},
      {"dead monster", {}, {{Kind::DeadMonster, kNear}}, kMenu, std::nullopt, {}},
      {"monster named None", {}, {{Kind::UnnamedMonster, kNear}}, kMenu, std::nullopt, {}},
      {"monster class without MonsterCharacter in its chain", {}, {{Kind::NotAMonsterCharacter, kNear}}, kMenu,
       std::nullopt, {}},
      {"monster behind a choice screen", {{"选择"}}, {{Kind::Monster, kNear}}, S::Navigating, std::nullopt, {}},
      {"monster while in battle", {}, {{Kind::Monster, kNear}}, S::InBattle, std::nullopt, {}},
      {"battle text while in battle", {{"战斗"}}, {}, S::InBattle, std::nullopt, {}},
      {"dispel text", {{"驱散幽影"}}, {}, S::Navigating, S::InBattle, {}},
      {"continue at 75 %", {{"继续探索", 0.75f * kWidth, 0.75f * kHeight}}, {}, S::InBattle, S::MainMenu, {}},
      {"continue below 75 %", {{"继续探索", 0.75f * kWidth - 1, 0.75f * kHeight}}, {}, S::InBattle, std::nullopt,
       {}},
      {"continue at 75 % in the main menu", {{"继续探索", 1200, 700}}, {}, kMenu, std::nullopt, {}},
      {"start exploring in the main menu", {{"开始探索"}}, {}, kMenu, std::nullopt, {}},
      {"start exploring in battle", {{"开始探索"}}, {{Kind::Monster, kNear}}, S::InBattle, S::MainMenu, {}},
      {"start exploring beside navigation text", {{"开始探索"}, {"前往"}}, {}, S::Reviving, std::nullopt,
       {kNavIgnored}},
      {"confirm dialog", {{"确定"}}, {}, S::InBattle, S::ClosingUI, {}},
      {"no reader: navigation text", {{"前往"}}, {}, kMenu, S::Navigating,
       {"  [StateDecider] 检测到导航文字: 前往"}, false, true},
      {"no reader: battle text", {{"战斗"}}, {}, kMenu, std::nullopt, {}, false, true},
      {"case and spaces matter", {{"复 苏"}, {"ok"}}, {}, kMenu, std::nullopt, {}},
  };
}

// The decider's own lines (the reader writes lines of its own, e.g. on an empty map).
std::vector<std::string> DeciderLines(const LogCapture& log) {
  std::vector<std::string> out;
  for (const std::string& l : log.Lines()) {
    // A backward search from position 0 can match only at the start, so this tests for the prefix.
    // Order is kept, which lets the result be compared directly with a row's Lines.
    if (l.rfind("  [StateDecider] ", 0) == 0) out.push_back(l);
  }
  return out;
}

// One simulated game and one reader serve all rows of the table, so whatever the reader remembers
// can carry over from row to row; Lay and the clock step in the test deal with that.
class DeciderTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = std::make_unique<test::SimGame>();
    // Takes the lines logged while the reader and its view are built, and ends with SetUp, before
    // the test starts a capture of its own.
    LogCapture quiet;
    reader_ = std::make_unique<BattleEntitiesAPI>(memsim::kGameProcessName);
    view_ = std::make_unique<BattleApiView>(*reader_);
  }
  void TearDown() override {
    // Released in reverse order of creation: the view was built on the reader, and the reader on
    // the simulated process.
    view_.reset();
    reader_.reset();
    game_.reset();
  }

  // Replaces the whole scene. With the camera at the origin, the length of an entity's At is its
  // distance, so kMid lies exactly 20000 away.
  void Lay(const std::vector<Entity>& entities) {
    game_->ClearEntities();
    game_->Memory().SetCameraLocation(FVector{0, 0, 0});
    // Numbering restarts for each row, so key 1 can be a monster in one row and a turret in the
    // next.
    std::int32_t key = 1;
    for (const Entity& e : entities) {
      memsim::GameMemoryBuilder& m = game_->Memory();
      const std::int32_t k = key++;
      switch (e.What) {
        case Kind::Monster: game_shapes::AddMonster(m, k, e.At); break;
        case Kind::DeadMonster: game_shapes::AddMonster(m, k, e.At, "Wolf_Spawn03", true); break;
        case Kind::UnnamedMonster: game_shapes::AddMonster(m, k, e.At, "None"); break;
        case Kind::NotAMonsterCharacter:
          // The class name starts like a monster's, but the chain goes on with EMCharacter instead
          // of MonsterCharacter. The entity is alive and has a usable name, so only the chain can
          // rule it out.
          game_shapes::AddMonster(m, k, e.At, "Dummy_01", false, {"BP_Mon_Dummy_C", "EMCharacter", "Pawn", "Actor"});
          break;
        case Kind::Mechanism: game_shapes::AddMechanism(m, k, e.At); break;
        // This kind passes true, true and the unready one false, false, so each fails just one of
        // the two conditions and its row tests that condition alone.
        case Kind::TriggeredMechanism: game_shapes::AddMechanism(m, k, e.At, true, true); break;
        case Kind::UnreadyMechanism: game_shapes::AddMechanism(m, k, e.At, false, false); break;
        case Kind::Turret: game_shapes::AddTurret(m, k, e.At); break;
        case Kind::TurretByClassOnly:
          game_shapes::AddTurret(m, k, e.At, "Paotai_West", game_shapes::kTurretName);
          break;
        case Kind::Delivery: game_shapes::AddDelivery(m, k, game_shapes::kBattle, e.At); break;
        // Differs from the case above only in the kind of teleport point; at the same place that
        // one gives Navigating and this one gives nothing.
        case Kind::OtherDelivery: game_shapes::AddDelivery(m, k, game_shapes::kStartDelivery, e.At); break;
        case Kind::DeliveryObject: game_shapes::AddObjectEntry(m, k, game_shapes::kShop); break;
      }
    }
  }

  std::unique_ptr<test::SimGame> game_;
  std::unique_ptr<BattleEntitiesAPI> reader_;
  std::unique_ptr<BattleApiView> view_;
};

TEST_F(DeciderTableTest, EveryRow) {
  VirtualClock clock;
  ScopedClock scoped(clock);
  // Left at its defaults, on which the distances in the table rest. A changed default for the
  // approach or detection distance moves the limits that the rows check.
  const BattleConfig settings;
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.Name);
    Lay(row.Entities);
    // Virtual time moves only when told to. Without this step the reader could answer with the
    // previous row's entities, and it has to come after Lay so that the next read sees the new
    // scene.
    clock.Advance(std::chrono::seconds(1));  // past the reader's 200 ms entity cache
    GameStateDecider decider(settings, row.NoReader ? nullptr : view_.get(), [] { return WindowSize{kWidth, kHeight}; });
    // Held until the end of the turn, because Decide gets only a raw pointer.
    OcrResultPtr ocr = row.NoResult ? nullptr : test::MakeResult(row.Texts);

    // Started after the scene and the decider are set up, so it holds what Decide causes to be
    // logged.
    LogCapture log;
    const std::optional<GameState> decided = decider.Decide(ocr.get(), row.Current);
    EXPECT_EQ(decided, row.Expected) << (decided ? ToString(*decided) : "none");
    // The lists must match exactly, so a row with empty Lines also checks that the decider logs
    // nothing of its own.
    EXPECT_EQ(DeciderLines(log), row.Lines);
  }
}

// A reader that fails every read.
class ThrowingView : public IBattleView {
 public:
  EntityList GetBattleEntities() override { throw std::runtime_error("读取失败"); }
  // Does not throw, so the failures in the log come from the entity list alone.
  FVector GetCameraLocation() override { return {}; }
};

// A failing reader is not treated like an absent one: with a null view the navigation text would
// give Navigating, but here the teleport block fails, the monster block fails after it, and the
// confirm text then decides for ClosingUI.
TEST(DeciderGuardsTest, AThrowingReaderIsLoggedInEachBlockAndTheDecisionGoesOn) {
  const BattleConfig settings;
  ThrowingView view;
  GameStateDecider decider(settings, &view, [] { return WindowSize{kWidth, kHeight}; });
  {
    LogCapture log;
    EXPECT_EQ(decider.Decide(test::MakeResult({"前往", "确定"}).get(), kMenu), GameState::ClosingUI);
    // Compares the full log without DeciderLines, as no real reader is there to add lines. The
    // order is that in which the blocks run.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"  [StateDecider] 检测簧火机关失败: 读取失败",
                                                     "  [StateDecider] 检测传送点失败: 读取失败",
                                                     "  [StateDecider] 检测怪物失败: 读取失败"}));
  }
  {
    // Without navigation text the teleport block is not reached; the battle text gives
    // InBattle before the reader is asked.
    LogCapture log;
    EXPECT_EQ(decider.Decide(test::MakeResult({"战斗"}).get(), kMenu), GameState::InBattle);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"  [StateDecider] 检测簧火机关失败: 读取失败"}));
  }
}

// The 3-4-5 triangle gives sqrt(90000 + 160000) = 500 in both directions. The last case shows that
// height counts and that a negative offset gives a positive distance. These results are exact in
// float, so plain equality works.
TEST(DistanceTest, CalculateDistance) {
  EXPECT_EQ(AutoAbyssStateMachine::CalculateDistance(FVector{0, 0, 0}, FVector{300, 400, 0}), 500.0f);
  EXPECT_EQ(AutoAbyssStateMachine::CalculateDistance(FVector{300, 400, 0}, FVector{0, 0, 0}), 500.0f);
  EXPECT_EQ(StateContext::CalculateDistance(FVector{1, 2, 3}, FVector{1, 2, 3}), 0.0f);
  EXPECT_EQ(StateContext::CalculateDistance(FVector{0, 0, 0}, FVector{0, 0, -1000}), 1000.0f);
}

TEST(GameStateTest, LogNamesAreTheDeclaredNames) {
  // The index in this list is the state's number, so a state inserted in the middle of the enum
  // shifts all later ones and fails the loop below. A state appended after Error goes unchecked
  // until it is added here.
  const std::vector<std::string> names = {"Initializing", "MainMenu",       "SelectingBuff", "SelectingCandle",
                                          "SelectingRelic", "Navigating",   "InBattle",      "Reviving",
                                          "ExploreDetails", "InteractingFireMechanism", "ClosingUI",
                                          "ForceExiting",   "Error"};
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    EXPECT_EQ(ToString(static_cast<GameState>(i)), names[static_cast<size_t>(i)]);
  }
  // The loop reaches states only by casting numbers; these two lines tie the enumerators
  // themselves to their values.
  EXPECT_EQ(static_cast<int>(GameState::InBattle), 6);
  EXPECT_EQ(static_cast<int>(GameState::Reviving), 7);
}

}  // namespace
}  // namespace zelvo
