// The battle handler over the simulated game: screen checks, targeting, the approach with its
// stuck escalation, the fight with the Q/E skill cycle and the attacks, the search walk,
// Cleanup, and that no pass leaves a key or button held.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "automation/States/InBattleState.h"
#include "platform/sim/processes.h"
#include "tests/automation/handlers_fixture.h"

namespace zelvo {
namespace {

using handlers_test::CancelAtPause;
using handlers_test::GameFixture;
using States::InBattleState;
using test::MakeResult;

// Chains run from the object's own class up to "Actor". The EMMonsterCharacter link matters:
// targeting rejects an entity whose chain lacks a MonsterCharacter class.
const std::vector<std::string> kWolfChain = {"BP_Mon_Wolf_C", "EMMonsterCharacter", "EMCharacter", "Pawn", "Actor"};
const std::vector<std::string> kBossChain = {"BP_Boss_Dragon_C", "EMMonsterCharacter", "EMCharacter", "Pawn", "Actor"};

// ---- predicates ----

EntityInfo Monster() {
  // This baseline meets every targeting condition at once, so a case that changes a single field
  // shows the effect of that field alone. The 1000 units lie well inside the 30000 range used
  // below.
  EntityInfo e;
  e.Name = "Wolf";
  e.ClassName = "BP_Mon_Wolf_C";
  e.ClassHierarchy = kWolfChain;
  e.IsActor = true;
  e.Position = FVector{1000, 0, 0};
  return e;
}

// Each case applies its change to a new baseline entity and checks the verdict. The range limit is
// inclusive: 30000 units away is accepted, 30001 is not.
TEST(InBattlePredicatesTest, TargetableMonster) {
  struct Case {
    const char* Name;
    std::function<void(EntityInfo&)> Change;
    bool Targetable;
  };
  const Case cases[] = {
      {"a live monster", [](EntityInfo&) {}, true},
      {"a boss class", [](EntityInfo& e) { e.ClassName = "BP_Boss_Dragon_C"; }, true},
      {"not an actor", [](EntityInfo& e) { e.IsActor = false; }, false},
      {"other class prefix", [](EntityInfo& e) { e.ClassName = "BP_Npc_Wolf_C"; }, false},
      {"prefix not at the start", [](EntityInfo& e) { e.ClassName = "X_BP_Mon_Wolf_C"; }, false},
      {"no MonsterCharacter in the chain", [](EntityInfo& e) { e.ClassHierarchy = {"BP_Mon_Wolf_C", "Pawn", "Actor"}; },
       false},
      {"empty name", [](EntityInfo& e) { e.Name.clear(); }, false},
      {"named None", [](EntityInfo& e) { e.Name = "None"; }, false},
      {"dead", [](EntityInfo& e) { e.IsDead = true; }, false},
      {"exactly at the detection range", [](EntityInfo& e) { e.Position = FVector{30000, 0, 0}; }, true},
      {"beyond the detection range", [](EntityInfo& e) { e.Position = FVector{30001, 0, 0}; }, false},
  };
  for (const Case& c : cases) {
    // Built anew for each case, because the changes would otherwise pile up and a later case could
    // fail for an earlier case's reason.
    EntityInfo e = Monster();
    c.Change(e);
    EXPECT_EQ(InBattleState::IsTargetableMonster(e, FVector{0, 0, 0}, 30000.0f), c.Targetable) << c.Name;
  }
}

// The three sources of a boss verdict are tried separately: the entity's name, its class name and
// a class further up its chain. The entity is rebuilt between them so that one cannot hide
// another.
TEST(InBattlePredicatesTest, Boss) {
  EntityInfo e = Monster();
  EXPECT_FALSE(InBattleState::IsBoss(e));
  e.Name = "WolfBoss";
  EXPECT_TRUE(InBattleState::IsBoss(e));
  e = Monster();
  e.ClassName = "BP_Boss_Dragon_C";
  EXPECT_TRUE(InBattleState::IsBoss(e));
  e = Monster();
  // Inserted just after the entity's own class, so ClassName still names a wolf and only the
  // inherited class can decide.
  e.ClassHierarchy.insert(e.ClassHierarchy.begin() + 1, "EMBossCharacter");
  EXPECT_TRUE(InBattleState::IsBoss(e));
  // A 3-4-5 triangle: sqrt(300² + 400²) = 500.
  EXPECT_FLOAT_EQ(InBattleState::CalculateDistance(FVector{0, 0, 0}, FVector{300, 400, 0}), 500.0f);
  e.Id = 17;
  // The key joins name and id, so two monsters with the same name keep separate stuck counts.
  EXPECT_EQ(InBattleState::StuckKey(e), "Wolf_17");
}

// ---- passes ----

class BattleTest : public GameFixture {
 protected:
  // The base SetUp comes first because it creates the simulated game that the world steps write
  // to.
  void SetUp() override {
    GameFixture::SetUp();
    world_ = true;  // the camera turns; aimed straight ahead, aims send nothing
  }
  // Passes share handler_, so the skill cycle, the skill time and the stuck counts carry over from
  // one call to the next. With the default null OCR result a pass still goes on to targeting.
  void Pass(OcrResultPtr ocr = nullptr) { handler_.ExecuteAsync(context_, std::move(ocr), Token()); }
  // Clears only what was recorded. The handler's state and requests_ stay, and so do the mouse
  // moves: movesApplied_ is an index into their list, so emptying it would make the world skip
  // later turns.
  void Fresh() {
    ClearEvents();
    log_->Clear();
  }
  // The skill lines without their time prefix.
  std::vector<std::string> SkillLines() const {
    std::vector<std::string> out;
    for (const std::string& l : Lines()) {
      // The prefix "[HH:mm:ss] " is 11 characters long, so the text proper starts at index 11.
      if (handlers_test::HasTimePrefix(l)) out.push_back(l.substr(11));
    }
    return out;
  }
  // One attack takes 500 ms: the aim's 50 ms pause, the right button held for 350 ms, then 100 ms
  // of rest.
  std::vector<std::string> Attack() const { return {"wait 50", "rdown", "wait 350", "rup", "wait 100"}; }

  InBattleState handler_;
};

TEST_F(BattleTest, NothingWithoutReaderOrController) {
  context_.BattleApi = nullptr;
  Pass(MakeResult({"复苏"}));
  // The reader is put back first, so the second pass lacks the controller alone.
  context_.BattleApi = api_.get();
  context_.Controller = nullptr;
  Pass(MakeResult({"复苏"}));
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(requests_.empty());
}

// The cancelled token is noticed before the OCR text or the monster has any effect: a single log
// line, no input.
TEST_F(BattleTest, AlreadyCancelled) {
  AddMonster(1, FVector{2000, 0, 0});
  cts_.Cancel();
  Pass(MakeResult({"复苏"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"[战斗中] 状态被取消，退出执行"}));
  EXPECT_TRUE(Events().empty());
}

TEST_F(BattleTest, ScreenChecks) {
  struct Case {
    const char* Name;
    std::initializer_list<const char*> Texts;
    std::vector<std::string> Lines;
    std::vector<GameState> Requests;
  };
  const std::vector<std::string> menu = {
      "[战斗中]", "  ⚠ 检测到主界面，退出战斗",
      "[状态请求] 请求转换到 MainMenu，原因: 返回主菜单: 战斗结束，检测到主界面"};
  const std::vector<std::string> revive = {"[战斗中]", "  ⚠ 检测到复苏界面",
                                           "[状态请求] 请求转换到 Reviving，原因: 角色死亡，需要复苏"};
  const Case cases[] = {
      {"abyss entry", {"战斗", "坠入深渊"}, menu, {GameState::MainMenu}},
      {"details and revive: the menu comes first", {"点击复苏", "探索详情"}, menu, {GameState::MainMenu}},
      {"revive", {"点击复苏"}, revive, {GameState::Reviving}},
      {"rebirth", {"重生"}, revive, {GameState::Reviving}},
  };
  // A monster within fighting distance, so a pass that went on after its screen check would send
  // input and fail the empty-events check.
  AddMonster(1, FVector{2000, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Fresh();
    // Fresh() does not clear the requests, and each case compares the whole list.
    requests_.clear();
    Pass(MakeResult(c.Texts));
    EXPECT_EQ(Lines(), c.Lines);
    EXPECT_EQ(requests_, c.Requests);
    EXPECT_TRUE(Events().empty());
  }
}

TEST_F(BattleTest, FightPass) {
  AddMonster(1, FVector{2000, 0, 0});
  Pass(MakeResult({"战斗"}));
  // A tap also holds its key for 100 ms in a pause that cannot be cancelled and so is not listed.
  // Z (100 + 50), F (100 + 50) and the aim (50) put the skill check 350 ms into the pass.
  std::vector<std::string> expected = {"tap Z", "wait 50", "tap F", "wait 50", "wait 50", "tap Q", "wait 100"};
  for (int i = 0; i < 3; ++i) {
    for (const std::string& e : Attack()) expected.push_back(e);
  }
  EXPECT_EQ(Events(), expected);
  const std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[战斗中]");
  // The log counts 100 units as a metre, so 2000 units read as 20.0米.
  EXPECT_EQ(lines[1], "  → 目标: Mon_Wolf (怪物) 距离: 20.0米 [靠近距离: 30米]");
  EXPECT_EQ(SkillLines(), (std::vector<std::string>{"→ 使用技能 Q"}));
  // Q is the first skill of the cycle and is counted as well, hence 1 although E was not used.
  EXPECT_EQ(handler_.ESkillCounter(), 1);
  EXPECT_TRUE(NothingHeld());
}

// Alpha and Beta are both 3000 units away, so the tie goes to the entry listed first. 3000 units
// are also exactly the 30米 limit, which still counts as close enough to fight.
TEST_F(BattleTest, NearestTargetFirstListedAmongEqualsAndExactApproachDistance) {
  AddMonster(1, FVector{0, 3000, 0}, "Alpha");
  AddMonster(2, FVector{3000, 0, 0}, "Beta");
  AddMonster(3, FVector{5000, 0, 0}, "Gamma");
  Pass();
  EXPECT_TRUE(HasLine("  → 目标: Alpha (怪物) 距离: 30.0米 [靠近距离: 30米]"));
  EXPECT_EQ(Count("rdown"), 3);  // exactly at the approach distance: fought
  // A fight sets an existing count to zero but creates no record for a monster that had none.
  EXPECT_TRUE(handler_.MonsterStuckCounts().empty());
}

// A cycle of six is one Q followed by five E, so seven passes show a whole cycle and the Q that
// opens the next one. Each pass makes three attacks whatever its skill, which gives 21.
TEST_F(BattleTest, SkillCycleWithTheDefaults) {
  AddMonster(1, FVector{2000, 0, 0});
  for (int i = 0; i < 7; ++i) {
    Pass();
    // Without this second the next skill check would come 1850 ms after the last skill; with it
    // the gap is 2850 ms, more than the default intervals.
    clock_.Advance(std::chrono::milliseconds(1000));
  }
  EXPECT_EQ(SkillLines(), (std::vector<std::string>{"→ 使用技能 Q", "→ 使用技能 E (1/6)", "→ 使用技能 E (2/6)",
                                                    "→ 使用技能 E (3/6)", "→ 使用技能 E (4/6)", "→ 使用技能 E (5/6)",
                                                    "✓ 技能循环完成，重置计数", "→ 使用技能 Q"}));
  EXPECT_EQ(Count("tap Q"), 2);
  EXPECT_EQ(Count("tap E"), 5);
  EXPECT_EQ(Count("tap Z"), 7);
  EXPECT_EQ(Count("rdown"), 21);
}

TEST_F(BattleTest, SkillOnlyStrictlyAfterTheInterval) {
  // A fight pass checks the skill 350 ms after it starts and sets the skill time 200 ms later;
  // it lasts 2050 ms, so the next pass's check comes 1850 ms after the last skill.
  struct Case {
    int Interval;
    bool SecondSkill;
  };
  for (const Case c : {Case{1850, false}, Case{1849, true}}) {
    SCOPED_TRACE(c.Interval);
    // The first pass uses Q and the second would use E, so both intervals get the same value and
    // the outcome hangs on the gap alone.
    config_.Battle.QSkillInterval = c.Interval;
    config_.Battle.ESkillInterval = c.Interval;
    // A new handler per interval starts the cycle at Q again with no skill time set.
    InBattleState handler;
    Memory().SetEntities({});
    AddMonster(1, FVector{2000, 0, 0});
    Fresh();
    handler.ExecuteAsync(context_, nullptr, Token());
    handler.ExecuteAsync(context_, nullptr, Token());
    EXPECT_EQ(Count("tap Q"), 1);
    // The gap is 1850 ms. An interval of 1850 is not yet exceeded, so the second pass uses no
    // skill; 1849 is exceeded by one millisecond and E follows.
    EXPECT_EQ(Count("tap E"), c.SecondSkill ? 1 : 0);
    // Without a skill the pass still taps Z and F and attacks.
    EXPECT_EQ(Count("tap Z"), 2);
    EXPECT_EQ(Count("rdown"), 6);
  }
}

// With a cycle length of one, Q alone brings the count to its limit, and the later passes use no
// skill until the count goes back to 0.
TEST_F(BattleTest, CycleOfOneUsesQOnlyUntilReset) {
  config_.Battle.ESkillCount = 1;
  AddMonster(1, FVector{2000, 0, 0});
  for (int i = 0; i < 3; ++i) {
    Pass();
    // Long enough that the interval cannot be what holds back a second skill.
    clock_.Advance(std::chrono::milliseconds(2000));
  }
  EXPECT_EQ(Count("tap Q"), 1);
  EXPECT_EQ(Count("tap E"), 0);
  // A search walk resets the cycle.
  Memory().SetEntities({});
  Pass();
  EXPECT_TRUE(HasLine("  → 没有怪物，重置技能状态 (E计数: 1 → 0, 清空技能计时)"));
  AddMonster(1, FVector{2000, 0, 0});
  Pass();
  // The events were not cleared, so this total includes the first Q.
  EXPECT_EQ(Count("tap Q"), 2);
}

// The player cannot move, so each pass adds to the same monster's count. Passes 1 and 2 run at it,
// passes 3 to 5 jump, and pass 6 asks for the forced exit and drops the record.
TEST_F(BattleTest, StuckEscalationToForcedExit) {
  frozen_ = true;
  AddMonster(7, FVector{5000, 0, 0});
  std::vector<std::string> approachLines;
  for (int pass = 1; pass <= 6; ++pass) {
    SCOPED_TRACE(pass);
    Fresh();
    Pass();
    EXPECT_TRUE(NothingHeld());  // also after the jumps, which leave W and LSHIFT to the pass
    if (pass <= 2) {
      EXPECT_TRUE(HasLine("  → 移动靠近 (尝试 " + std::to_string(pass) + "/3)"));
      const std::vector<std::string> input = Input();
      ASSERT_GE(input.size(), 4u);
      EXPECT_EQ(Slice(input, 0, 2), (std::vector<std::string>{"hold W", "hold LSHIFT"}));
      // The keys are released in the reverse of the order they were pressed.
      EXPECT_EQ(Slice(input, static_cast<int>(input.size()) - 2, 2), (std::vector<std::string>{"up LSHIFT", "up W"}));
      // An approach is limited to ten steps of 200 ms, and a target that stays out of reach uses
      // them all.
      EXPECT_EQ(Count("wait 200"), 10);
    } else if (pass <= 5) {
      // The text keeps saying 3 in passes 4 and 5 too, although the count itself goes on rising to
      // 5.
      EXPECT_TRUE(HasLine("  ⚠ 普通怪物被卡住3次"));
      EXPECT_TRUE(HasLine("  → 距离较远 (50.0米)，使用完整二段跳"));
      EXPECT_EQ(Count("rdown"), 1);
      EXPECT_EQ(Count("wait 200"), 0);
    } else {
      EXPECT_TRUE(HasLine("  ⚠ 普通怪物被卡住6次"));
      EXPECT_TRUE(HasLine("[状态请求] 请求转换到 ForceExiting，原因: 强制退出: 普通怪物被卡住6次"));
      // The pass that requests the exit sends no input of its own.
      EXPECT_TRUE(Events().empty());
    }
    // The sixth pass has already erased the record, so at() would throw there.
    if (pass < 6) {
      EXPECT_EQ(handler_.MonsterStuckCounts().at("Mon_Wolf_7"), pass);
    }
  }
  EXPECT_TRUE(handler_.MonsterStuckCounts().empty());
  EXPECT_EQ(requests_, (std::vector<GameState>{GameState::ForceExiting}));
}

TEST_F(BattleTest, FightResetsTheStuckCount) {
  frozen_ = true;
  const std::uint64_t wolf = AddMonster(7, FVector{5000, 0, 0});
  Pass();
  Pass();
  // Two failed approaches leave the count one short of the jump, so a count that survived the
  // fight would show in the last pass.
  EXPECT_EQ(handler_.MonsterStuckCounts().at("Mon_Wolf_7"), 2);
  Memory().SetActorPosition(wolf, FVector{2000, 0, 0});
  clock_.Advance(std::chrono::milliseconds(300));  // past the reader's entity cache
  Pass();
  EXPECT_EQ(handler_.MonsterStuckCounts().at("Mon_Wolf_7"), 0);
  Memory().SetActorPosition(wolf, FVector{5000, 0, 0});
  clock_.Advance(std::chrono::milliseconds(300));
  // The first pass logged the very same line, so the log is emptied to make the check below speak
  // for this pass only.
  log_->Clear();
  Pass();
  EXPECT_TRUE(HasLine("  → 移动靠近 (尝试 1/3)"));
}

// At 2500 units a normal monster would be fought, since its limit is 3000, but a boss has to be
// within 2000. Dragon is still approached, and no stuck count is kept for it.
TEST_F(BattleTest, BossIsApproachedWithoutCounting) {
  frozen_ = true;
  Memory().AddEntityActor(1, "Dragon", kBossChain, FVector{2500, 0, 0});
  AddMonster(2, FVector{4000, 0, 0}, "WolfBoss");  // a normal class named like a boss
  Pass();
  EXPECT_TRUE(HasLine("  → 目标: Dragon (Boss) 距离: 25.0米 [靠近距离: 20米]"));
  EXPECT_TRUE(HasLine("  → 移动靠近Boss (不计入卡住检测)"));
  EXPECT_TRUE(handler_.MonsterStuckCounts().empty());
  EXPECT_TRUE(NothingHeld());
}

// Sprinting covers 200 units in a 200 ms step, so the gap from 4000 to 3000 closes well before the
// tenth step.
TEST_F(BattleTest, ApproachEndsWhenCloseOrDead) {
  // Close enough: the player sprints toward the monster until within the approach distance.
  const std::uint64_t wolf = AddMonster(1, FVector{4000, 0, 0});
  Pass();
  const std::vector<std::string> close = LinesStarting("  ✓ 已接近目标 (");
  ASSERT_EQ(close.size(), 1u);
  // The distance reached depends on the pauses along the way, so only the text around it is
  // compared.
  EXPECT_NE(close[0].find("米 <= 30米)，停止移动"), std::string::npos);
  EXPECT_LT(Count("wait 200"), 10);
  EXPECT_TRUE(NothingHeld());

  // Dying on the way: the second step sees it dead.
  SetPlayer(FVector{0, 0, 0});
  // Ten steps with their aims cover roughly 2250 of the 5000 units still to go, so here only the
  // death can end the approach early.
  Memory().SetActorPosition(wolf, FVector{8000, 0, 0});
  clock_.Advance(std::chrono::milliseconds(300));
  Fresh();
  int steps = 0;
  onPause_ = [&](std::int64_t ms, bool cancellable) {
    // The hook runs before the pause is taken and logged, so the second step still appears in the
    // events and the check after it finds the monster dead.
    if (cancellable && ms == 200 && ++steps == 2) Memory().SetDead(wolf, true);
  };
  Pass();
  EXPECT_TRUE(HasLine("  ✓ 怪物已死亡，停止移动"));
  EXPECT_EQ(Count("wait 200"), 2);
  const std::vector<std::string> input = Input();
  EXPECT_EQ(Slice(input, static_cast<int>(input.size()) - 2, 2), (std::vector<std::string>{"up LSHIFT", "up W"}));
  EXPECT_TRUE(NothingHeld());
}

TEST_F(BattleTest, TargetDeadBeforeTheAttacks) {
  const std::uint64_t wolf = AddMonster(1, FVector{2000, 0, 0});
  int taps = 0;
  onPause_ = [&](std::int64_t ms, bool cancellable) {
    // Each tap holds its key in one uncancellable 100 ms pause: the first belongs to Z, the second
    // to F.
    if (!cancellable && ms == 100 && ++taps == 2) Memory().SetDead(wolf, true);  // during the F tap
  };
  Pass();
  // The pause after F still runs; the dead target is noticed before the aim, so neither a skill
  // nor an attack follows.
  EXPECT_EQ(Events(), (std::vector<std::string>{"tap Z", "wait 50", "tap F", "wait 50"}));
  EXPECT_EQ(Lines().size(), 2u);  // "[战斗中]" and the target line
}

// With no monster and no battle point the walk keeps its heading for three one-second steps,
// releases both keys and rests for 500 ms.
TEST_F(BattleTest, SearchWalkForward) {
  Pass();
  EXPECT_EQ(Events(), (std::vector<std::string>{"hold W", "hold LSHIFT", "wait 1000", "wait 1000", "wait 1000",
                                                "up LSHIFT", "up W", "wait 500"}));
  EXPECT_EQ(SkillLines(), (std::vector<std::string>{"检测到战斗文字但无怪物，向前移动触发"}));
  EXPECT_TRUE(NothingHeld());
}

// BossSkillPoint and NormalPoint are both nearer than the chosen point, so being nearest is not
// enough: the name decides which points qualify. Of those, BossPoint_Near at 5000 units beats
// BossPoint_Far at 9000.
TEST_F(BattleTest, SearchWalkTowardTheNearestBossBattlePoint) {
  const std::vector<std::string> pointChain = {"BP_BattlePoint_C", "Actor"};
  Memory().AddBattlePointActor(1, "BossSkillPoint", pointChain, FVector{1000, 0, 0});  // never used
  Memory().AddBattlePointActor(2, "NormalPoint", pointChain, FVector{0, -1000, 0});
  Memory().AddBattlePointActor(3, "BossPoint_Far", pointChain, FVector{0, 9000, 0});
  Memory().AddBattlePointActor(4, "BossPoint_Near", pointChain, FVector{0, 5000, 0});
  Memory().AddBattlePointActor(5, "BossPoint_Out", pointChain, FVector{30001, 0, 0});
  Pass();
  EXPECT_EQ(SkillLines(),
            (std::vector<std::string>{"检测到战斗文字但无怪物，调整视角朝向BattlePoint (BossPoint_Near, 距离 50.0米)"}));
  // The point lies straight along +Y, which is a yaw of 90 degrees. At 5 mouse counts a degree the
  // turn can land slightly off, hence the tolerance.
  EXPECT_NEAR(Rotation().Yaw, 90.0f, 0.5f);
  EXPECT_EQ(Count("hold LSHIFT"), 1);
}

TEST_F(BattleTest, SearchWalkStopsWhenAMonsterShowsUp) {
  // The monster appears at the walk's first pause, 20000 units away and so inside the detection
  // range. The walk looks for monsters after every second, which is why a single wait is expected.
  onPause_ = [&](std::int64_t ms, bool cancellable) {
    if (cancellable && ms == 1000) AddMonster(1, FVector{20000, 0, 0});
  };
  Pass();
  // Cleared so that the hook cannot add another monster during the second pass.
  onPause_ = nullptr;
  EXPECT_TRUE(HasLine("  ✓ 检测到怪物，停止移动"));
  EXPECT_EQ(Count("wait 1000"), 1);
  EXPECT_TRUE(NothingHeld());
  // The next pass goes for it.
  log_->Clear();
  frozen_ = true;
  Pass();
  EXPECT_TRUE(HasLine("  → 移动靠近 (尝试 1/3)"));
}

TEST_F(BattleTest, TheApproachReAimsOnEvenStepsOnly) {
  // Out of reach for all ten steps, straight ahead: each aim is its 50 ms cursor pause.
  frozen_ = true;
  AddMonster(1, FVector{8000, 0, 0});
  Pass();
  const std::vector<std::string> events = Events();
  // Index of the first event after LSHIFT goes down, where the approach loop starts, or -1 if it
  // was not pressed.
  const int from = [&] {
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i] == "hold LSHIFT") return static_cast<int>(i) + 1;
    }
    return -1;
  }();
  ASSERT_GE(from, 0);
  std::vector<std::string> loop;
  for (size_t i = static_cast<size_t>(from); i < events.size() && events[i] != "up LSHIFT"; ++i) loop.push_back(events[i]);
  const std::string step = "wait 200";
  const std::string aim = "wait 50";
  // Counting steps from 0, the aim follows the pause of steps 0, 2, 4, 6 and 8. Two steps
  // therefore give "step, aim, step", and the ten steps give that five times.
  EXPECT_EQ(loop, (std::vector<std::string>{step, aim, step, step, aim, step, step, aim, step, step, aim, step, step,
                                            aim, step}));
  EXPECT_TRUE(NothingHeld());
}

// The first monster is 29000 units from the starting camera but 34000 from the moved one; the
// second is 33000 and 28000. With a range of 30000, each case gives the opposite answer if the
// wrong camera is used.
TEST_F(BattleTest, TheSearchWalkMeasuresFromThePassesCamera) {
  // The pass starts with the camera at the origin; during the walk the player and the camera
  // move to (-5000, 0, 0) and a monster shows up.
  struct Case {
    const char* Name;
    FVector Monster;
    bool Found;
  };
  const Case cases[] = {
      {"within range of the pass's camera, beyond the moved one", {29000, 0, 0}, true},
      {"beyond range of the pass's camera, within the moved one", {-33000, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Memory().SetEntities({});
    SetPlayer(FVector{0, 0, 0});
    // Lets the reader's entity cache run out, so the previous case's monster is not still seen.
    clock_.Advance(std::chrono::seconds(1));
    Fresh();
    frozen_ = true;
    bool shown = false;
    onPause_ = [&](std::int64_t ms, bool cancellable) {
      // Moves the camera and adds the monster once, at the first walking pause; the later pauses
      // leave the world as it is.
      if (!cancellable || ms != 1000 || shown) return;
      shown = true;
      SetPlayer(FVector{-5000, 0, 0});
      AddMonster(1, c.Monster);
    };
    Pass();
    onPause_ = nullptr;
    EXPECT_EQ(HasLine("  ✓ 检测到怪物，停止移动"), c.Found);
    EXPECT_EQ(Count("wait 1000"), c.Found ? 1 : 3);
    EXPECT_TRUE(NothingHeld());
  }
}

TEST_F(BattleTest, FailuresAndCancellationsEndThePassWithNothingHeld) {
  // At the Nth pause of that length (0: before the pass) the token is cancelled, or from then
  // on the camera's location throws when it is read.
  enum class Failure { Cancelled, CameraRead };
  // The distance picks the branch under test: 2000 units lead to the fight, 6000 to the approach
  // or the jump, and 90000 are beyond detection and lead to the search walk.
  struct Case {
    const char* Name;
    FVector At;
    std::int64_t PauseMs;
    int Nth;
    Failure What;
    bool Stuck = false;  // two approach passes first, so this one jumps
  };
  const Case cases[] = {
      {"cancelled during an attack", {2000, 0, 0}, 350, 2, Failure::Cancelled},
      {"cancelled during the approach", {6000, 0, 0}, 200, 4, Failure::Cancelled},
      {"cancelled during the search walk", {90000, 0, 0}, 1000, 2, Failure::Cancelled},
      {"cancelled during the stuck jump", {6000, 0, 0}, 300, 2, Failure::Cancelled, true},
      {"the camera snapshot read throws", {6000, 0, 0}, 0, 0, Failure::CameraRead},
      {"the camera read throws during the approach", {6000, 0, 0}, 200, 2, Failure::CameraRead},
      {"the camera read throws during the stuck jump", {6000, 0, 0}, 300, 1, Failure::CameraRead, true},
  };
  frozen_ = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new handler starts with no stuck counts, so the two extra passes of a Stuck case make the
    // tested pass exactly the third, the one that jumps.
    InBattleState handler;
    Memory().SetEntities({});
    AddMonster(1, c.At);
    clock_.Advance(std::chrono::milliseconds(300));
    if (c.Stuck) {
      handler.ExecuteAsync(context_, nullptr, Token());
      handler.ExecuteAsync(context_, nullptr, Token());
    }
    Fresh();

    std::string expected = std::string("  ✗ 战斗错误: ") + OperationCanceledException().what();
    CancellationToken token = Token();
    bool heldWhenItFailed = false;
    if (c.What == Failure::Cancelled) {
      // Installed after the preparing passes, whose own pauses would otherwise be counted towards
      // Nth.
      token = TokenCancelledAtPause(c.PauseMs, c.Nth);
    } else {
      const std::uint64_t at = Memory().Camera() + layout::kCameraLocation;
      const std::string message = "摄像机位置读取失败";
      expected = "  ✗ 战斗错误: " + message;
      auto fail = [=, this, &heldWhenItFailed] {
        sim::SetReadHook([=, this, &heldWhenItFailed](std::uint64_t address, std::size_t size) {
          // Lets through reads that do not cover the first byte of the camera location. A larger
          // block read that spans this address fails too.
          if (address > at || at >= address + size) return;
          // Sampled at the moment of the failure, before the exception unwinds the pass and its
          // guards release the keys.
          heldWhenItFailed = !NothingHeld();
          throw std::runtime_error(message);
        });
      };
      // Shared, so that copies of the hook made by std::function count on the same number.
      auto seen = std::make_shared<int>(0);
      // A length of 0 arms the failure before the pass starts. The hook below then has no effect,
      // because its count starts at 1 and Nth is 0.
      if (c.PauseMs == 0) fail();
      onPause_ = [=](std::int64_t ms, bool cancellable) {
        if (cancellable && ms == c.PauseMs && ++*seen == c.Nth) fail();
      };
    }
    EXPECT_NO_THROW(handler.ExecuteAsync(context_, nullptr, token));
    onPause_ = nullptr;
    // Removed within the loop body, because the hook refers to heldWhenItFailed, which ends with
    // this iteration, and the next case has to read the camera again.
    sim::SetReadHook(nullptr);
    // Caught like any failure, with its line; the pass's guards have released what it held.
    EXPECT_EQ(LinesStarting("  ✗"), std::vector<std::string>{expected});
    if (c.What != Failure::Cancelled) {
      EXPECT_EQ(heldWhenItFailed, c.PauseMs != 0) << "a read part-way fails with W and LSHIFT held";
    }
    EXPECT_TRUE(NothingHeld());
  }
}

TEST_F(BattleTest, Cleanup) {
  // A fresh handler only releases.
  handler_.Cleanup(context_);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"  [清理] 停止战斗动作"}));
  // The releases are sent even though nothing was pressed, so Cleanup does not depend on knowing
  // what a pass left behind.
  EXPECT_EQ(Events(), (std::vector<std::string>{"up W", "up LSHIFT", "rup"}));

  // After a fight (cycle started, skill time set) and an approach (one count).
  frozen_ = true;
  const std::uint64_t wolf = AddMonster(1, FVector{2000, 0, 0});
  Pass();
  // Moved beyond the 3000 unit limit, so the next pass has to approach and records one stuck
  // count.
  Memory().SetActorPosition(wolf, FVector{5000, 0, 0});
  clock_.Advance(std::chrono::milliseconds(300));
  Pass();
  Fresh();
  handler_.Cleanup(context_);
  // The reset lines appear only for state that was set; the fresh handler above logged just the
  // first of them.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"  [清理] 停止战斗动作", "  [清理] 重置E技能计数 (1 → 0)",
                                               "  [清理] 重置技能计时", "  [清理] 清空怪物卡住计数 (1个记录)",
                                               "  [清理] 战斗状态完全重置"}));
  EXPECT_EQ(handler_.ESkillCounter(), 0);
  EXPECT_FALSE(handler_.HasSkillTime());
  EXPECT_TRUE(handler_.MonsterStuckCounts().empty());

  // Without a controller nothing is released.
  Fresh();
  context_.Controller = nullptr;
  handler_.Cleanup(context_);
  // The handler's state was already reset by the previous call, so this shows only that no release
  // line is logged without a controller.
  EXPECT_TRUE(Lines().empty());
}

}  // namespace
}  // namespace zelvo
