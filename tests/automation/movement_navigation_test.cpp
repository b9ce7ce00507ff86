// Navigation to a world point: start guards, the sprint, walk and near bands, arrival with
// and without interaction, the give-ups, stuck jumps, cancellation and the final release. The
// player walks in a small simulated world: "W" moves it along the camera's heading.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "tests/automation/handlers_fixture.h"

namespace zelvo {
namespace {

using handlers_test::CancelAtPause;
using handlers_test::GameFixture;

const std::vector<std::string> kFinalRelease = {"up W", "up LSHIFT", "rup"};

class NavigationTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    world_ = true;
  }
  bool EndsWithFinalRelease() const {
    const std::vector<std::string> input = Input();
    return input.size() >= 3 && std::equal(kFinalRelease.begin(), kFinalRelease.end(), input.end() - 3);
  }
  // Nothing held, the player at the origin facing +X, no events and no lines.
  void StartOver() {
    controller_->ReleaseAll();
    SetPlayer(FVector{0, 0, 0});
    SetRotation(FRotator{0, 0, 0});
    ClearEvents();
    log_->Clear();
  }
  int IndexOf(const std::vector<std::string>& events, const std::string& e, size_t from = 0) const {
    for (size_t i = from; i < events.size(); ++i) {
      if (events[i] == e) return static_cast<int>(i);
    }
    return -1;
  }
};

TEST_F(NavigationTest, WithoutReaderOrControllerFalseAndSilent) {
  context_.BattleApi = nullptr;
  EXPECT_FALSE(context_.NavigateToTargetAsync(FVector{5000, 0, 0}, 60, true, Token()));
  context_.BattleApi = api_.get();
  context_.Controller = nullptr;
  EXPECT_FALSE(context_.NavigateToTargetAsync(FVector{5000, 0, 0}, 60, true, Token()));
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(sim::CallLog().empty());
}

TEST_F(NavigationTest, StartGuards) {
  // Interacting and already closer than InteractDistance: two presses of F, 200 ms apart.
  EXPECT_TRUE(context_.NavigateToTargetAsync(FVector{300, 0, 0}, 60, true, Token()));
  EXPECT_EQ(Events(), (std::vector<std::string>{"tap F", "wait 200", "tap F"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"  → 开始导航，距离: 3.0米"}));

  // Not interacting and below NormalMoveDistance: done at once.
  ClearEvents();
  log_->Clear();
  EXPECT_TRUE(context_.NavigateToTargetAsync(FVector{999, 0, 0}, 60, false, Token()));
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(Lines(), (std::vector<std::string>{"  → 开始导航，距离: 10.0米"}));

  // Exactly InteractDistance goes through the passes (and ends with the release).
  ClearEvents();
  EXPECT_TRUE(context_.NavigateToTargetAsync(FVector{350, 0, 0}, 60, true, Token()));
  EXPECT_TRUE(EndsWithFinalRelease());
  EXPECT_EQ(LineCount("  → 按 F 键交互"), 11);
  EXPECT_TRUE(NothingHeld());
}

TEST_F(NavigationTest, SprintThenNearBandThenArrival) {
  EXPECT_TRUE(context_.NavigateToTargetAsync(FVector{5000, 0, 0}, 60, false, Token()));
  const std::vector<std::string> lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "  → 开始导航，距离: 50.0米");
  EXPECT_EQ(LineCount("  → 开始移动（冲刺）"), 1);
  EXPECT_EQ(LineCount("  → 取消冲刺，普通移动"), 1);
  EXPECT_EQ(LinesStarting("  ✓ 到达目标位置（距离 ").size(), 1u);
  EXPECT_GE(LinesStarting("  距离目标: ").size(), 3u);
  EXPECT_TRUE(LinesStarting("  ⚠").empty());
  EXPECT_LE(Player().X, 5000.0f);
  EXPECT_GE(Player().X, 4650.0f);

  // The sprint start: "4", 300 ms, W held, 300 ms, LSHIFT held.
  const std::vector<std::string> events = Events();
  const int four = IndexOf(events, "tap 4");
  ASSERT_GE(four, 0);
  EXPECT_EQ(Slice(events, four, 5),
            (std::vector<std::string>{"tap 4", "wait 300", "hold W", "wait 300", "hold LSHIFT"}));
  // Cancelling the sprint in the near band also releases the right button, then W is held
  // again in every walking pass.
  const int cancel = IndexOf(events, "up LSHIFT");
  ASSERT_GT(cancel, four);
  EXPECT_EQ(Slice(events, cancel, 4),
            (std::vector<std::string>{"up LSHIFT", "up W", "rup", "hold W"}));
  EXPECT_TRUE(EndsWithFinalRelease());
  EXPECT_TRUE(NothingHeld());
}

TEST_F(NavigationTest, WalkBandKeepsTheRightButton) {
  // A walk band between 800 and 1500: cancelling the sprint there releases only the keys.
  config_.Movement.NormalMoveDistance = 800;
  config_.Movement.SprintDistance = 1500;
  EXPECT_TRUE(context_.NavigateToTargetAsync(FVector{3000, 0, 0}, 60, false, Token()));
  const std::vector<std::string> events = Events();
  const int cancel = IndexOf(events, "up LSHIFT");
  ASSERT_GE(cancel, 0);
  EXPECT_EQ(Slice(events, cancel, 3),
            (std::vector<std::string>{"up LSHIFT", "up W", "hold W"}));
  EXPECT_EQ(Count("rup"), 1);  // only the final release
  EXPECT_EQ(LineCount("  → 取消冲刺，普通移动"), 1);
  EXPECT_TRUE(NothingHeld());
}

TEST_F(NavigationTest, ArrivalWithInteractionPressesElevenTimes) {
  // The character stops once it stands at the point (the walking "W" stays held).
  onPause_ = [&](std::int64_t, bool) {
    if (StateContext::CalculateDistance(Player(), FVector{3000, 0, 0}) < 300.0f) frozen_ = true;
  };
  EXPECT_TRUE(context_.NavigateToTargetAsync(FVector{3000, 0, 0}, 60, true, Token()));
  EXPECT_EQ(LineCount("  → 按 F 键交互"), 11);
  EXPECT_TRUE(LinesStarting("  ✓ 到达目标位置").empty());
  // Standing still at the point for more than 2 s triggers the full jump, which tries to
  // interact at its first checkpoint.
  EXPECT_GE(LinesStarting("  ⚠ 2秒位置未改变（变化 ").size(), 1u);
  EXPECT_GE(LinesStarting("  → 第一跳后距离 (").size(), 1u);
  EXPECT_GE(Count("tap F"), 12);
  EXPECT_TRUE(EndsWithFinalRelease());
  EXPECT_TRUE(NothingHeld());
}

TEST_F(NavigationTest, GiveUps) {
  struct Case {
    const char* Name;
    FVector Target;
    int Timeout;
    bool Frozen;
    const char* Line;  // the give-up line
    bool Progress;     // the 30 s progress check's line may appear
  };
  const Case cases[] = {
      {"time-out", {5000, 0, 0}, 20, true, "  ⚠ 导航超时（20秒）", false},
      {"no progress after 30 s", {5000, 0, 0}, 60, true, "  ⚠ 导航30秒后距离仍为 50.0米（初始 50.0米），放弃", true},
      {"too far", {25000, 0, 0}, 60, false, "  ⚠ 距离过远: 250.0米", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartOver();
    frozen_ = c.Frozen;
    const Clock::time_point start = Now();
    EXPECT_FALSE(context_.NavigateToTargetAsync(c.Target, c.Timeout, true, Token()));
    EXPECT_TRUE(HasLine(c.Line));
    EXPECT_EQ(Lines().back(), c.Line);
    EXPECT_TRUE(EndsWithFinalRelease());
    EXPECT_TRUE(NothingHeld());
    if (c.Frozen) {
      // Standing still: a full jump every 2 s.
      EXPECT_GE(LinesStarting("  ⚠ 2秒位置未改变（变化 0.0米），执行二段跳").size(), 2u);
      EXPECT_GE(Now() - start, std::chrono::seconds(c.Timeout < 30 ? c.Timeout : 30));
    } else {
      // The start line, the first aim and the 1000 ms pause, then the first pass gives up.
      EXPECT_EQ(Lines().size(), 2u);
      EXPECT_EQ(Waits(), (std::vector<std::string>{"wait 50", "wait 1000"}));
    }
  }
}

TEST_F(NavigationTest, ElapsedExactlyTheTimeOutDoesNotTimeOut) {
  // Standing at the point, each pass is a press of F (100 ms), 300 ms and the 25 ms pause.
  // The start takes 50 + 1000 ms, stretched by 100 ms so that the passes begin at 1150,
  // 1575 and exactly 2000 ms: the third still runs, the fourth finds the time-out.
  frozen_ = true;
  config_.Movement.InteractDistance = 100;  // passes rather than the start guard
  onPause_ = [&](std::int64_t ms, bool cancellable) {
    if (cancellable && ms == 1000) clock_.Advance(std::chrono::milliseconds(100));
  };
  EXPECT_FALSE(context_.NavigateToTargetAsync(FVector{300, 0, 0}, 2, true, Token()));
  EXPECT_EQ(LineCount("  → 按 F 键交互"), 3);
  EXPECT_EQ(Lines().back(), "  ⚠ 导航超时（2秒）");
  EXPECT_TRUE(NothingHeld());
}

TEST_F(NavigationTest, RepeatedPositionResetsEndTheNavigation) {
  // Whenever the player gets within 1500 of the point the game puts it back at the start.
  onPause_ = [&](std::int64_t, bool) {
    if (Player().X >= 1500.0f) SetPlayer(FVector{0, 0, 0});
  };
  EXPECT_FALSE(context_.NavigateToTargetAsync(FVector{3000, 0, 0}, 60, true, Token()));
  EXPECT_EQ(LinesStarting("  ⚠ 检测到位置被重置（"),
            (std::vector<std::string>{"  ⚠ 检测到位置被重置（1/3）", "  ⚠ 检测到位置被重置（2/3）",
                                      "  ⚠ 检测到位置被重置（3/3）"}));
  EXPECT_EQ(Lines().back(), "  ⚠ 多次被重置位置，放弃");
  EXPECT_TRUE(EndsWithFinalRelease());
  EXPECT_TRUE(NothingHeld());
}

TEST_F(NavigationTest, HeightJumpOnTheWay) {
  // A point higher than the player: the first pass jumps (full, the camera is far), and the
  // next pass starts at once.
  EXPECT_TRUE(context_.NavigateToTargetAsync(FVector{3000, 0, 200}, 60, false, Token()));
  EXPECT_TRUE(HasLine("  → 二段跳（高度差 2.0米）"));
  EXPECT_TRUE(HasLine("  → 距离较远 (30.1米)，使用完整二段跳"));
  EXPECT_TRUE(EndsWithFinalRelease());
  EXPECT_TRUE(NothingHeld());
}

TEST_F(NavigationTest, CancelledTokenAtTheTopOfAPass) {
  // The token is cancelled during the controller's own pause of the height jump's second
  // tap; the next pass starts at once, finds it cancelled and returns false after the final
  // release, although nothing was held.
  config_.Movement.NormalMoveDistance = 100;
  int taps = 0;
  onPause_ = [&](std::int64_t ms, bool cancellable) {
    if (!cancellable && ms == 100 && ++taps == 2) cts_.Cancel();
  };
  EXPECT_FALSE(context_.NavigateToTargetAsync(FVector{800, 0, 100}, 60, false, Token()));
  const std::vector<std::string> input = Input();
  ASSERT_GE(input.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(input.end() - 5, input.end()),
            (std::vector<std::string>{"tap SPACE", "tap SPACE", "up W", "up LSHIFT", "rup"}));
}

TEST_F(NavigationTest, CancellationDuringAPauseReleasesAndThrows) {
  // Cancelled while sprinting (the first 25 ms pause after the sprint start).
  cancelAt_ = CancelAtPause(25);
  EXPECT_THROW(context_.NavigateToTargetAsync(FVector{5000, 0, 0}, 60, true, Token()), OperationCanceledException);
  EXPECT_TRUE(context_.isSprinting);  // left as it was
  EXPECT_TRUE(EndsWithFinalRelease());
  EXPECT_TRUE(NothingHeld());

  // Cancelled during the start pause: nothing was held and nothing is released.
  CancellationTokenSource second;
  cancelAt_ = nullptr;
  onPause_ = [&](std::int64_t ms, bool cancellable) {
    if (cancellable && ms == 1000) second.Cancel();
  };
  ClearEvents();
  EXPECT_THROW(context_.NavigateToTargetAsync(FVector{5000, 0, 0}, 60, true, second.Token()),
               OperationCanceledException);
  EXPECT_EQ(Count("up W"), 0);
}

TEST_F(NavigationTest, EachThresholdOfTheFirstPassOnBothSides) {
  // The player stands still at the origin, the point at (5000, 0, 0); during the start pause
  // the game puts the player at `x` (and lets `extraMs` pass); the first pass then acts on
  // that distance, and the end of its tail (the 25 ms pause) ends the navigation.
  struct Case {
    const char* Name;
    float X;
    std::int64_t ExtraMs;
    std::optional<bool> Result;  // none: the pass ran to its tail
    const char* Line;            // written by the pass, or (with !) not written
  };
  const Case cases[] = {
      {"arrival at 350", 4650, 0, true, "  ✓ 到达目标位置（距离 3.5米）"},
      {"351 is the near band", 4649, 0, std::nullopt, "!  ✓ 到达目标位置"},
      {"sprint beyond SprintDistance", 3999, 0, std::nullopt, "  → 开始移动（冲刺）"},
      {"SprintDistance itself walks", 4000, 0, std::nullopt, "!  → 开始移动（冲刺）"},
      {"too far beyond TooFarWarningDistance", -15001, 0, false, "  ⚠ 距离过远: 200.0米"},
      {"TooFarWarningDistance itself goes on", -15000, 0, std::nullopt, "!  ⚠ 距离过远"},
      {"after 30 s at 0.7 of the start distance", 1500, 30000, std::nullopt, "!  ⚠ 导航30秒后"},
      {"after 30 s just above 0.7 of it", 1499, 30000, false, "  ⚠ 导航30秒后距离仍为 35.0米（初始 50.0米），放弃"},
      {"re-aim at a change of 100", 100, 0, std::nullopt, "!  距离目标: "},
      {"re-aim beyond a change of 100", 101, 0, std::nullopt, "  距离目标: 4899 单位 (49.0米)"},
      {"moved 150 in 2 s", 150, 1000, std::nullopt, "!  ⚠ 2秒位置未改变"},
      {"moved 149 in 2 s", 149, 1000, std::nullopt, "  ⚠ 2秒位置未改变（变化 1.5米），执行二段跳"},
  };
  frozen_ = true;
  config_.Movement.InteractDistance = 200;  // the arrival radius is its own 350
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartOver();
    CancellationTokenSource pass;
    bool placed = false;
    onPause_ = [&](std::int64_t ms, bool cancellable) {
      if (!cancellable) return;
      if (ms == 1000 && !placed) {
        placed = true;
        SetPlayer(FVector{c.X, 0, 0});
        clock_.Advance(std::chrono::milliseconds(c.ExtraMs));
      } else if (ms == 25) {
        pass.Cancel();
      }
    };
    std::optional<bool> result;
    try {
      result = context_.NavigateToTargetAsync(FVector{5000, 0, 0}, 60, false, pass.Token());
    } catch (const OperationCanceledException&) {
    }
    onPause_ = nullptr;
    EXPECT_EQ(result, c.Result);
    const std::string line = c.Line;
    if (line[0] == '!') {
      EXPECT_TRUE(LinesStarting(line.substr(1)).empty()) << LinesStarting(line.substr(1)).front();
    } else {
      EXPECT_TRUE(HasLine(line)) << (Lines().empty() ? "" : Lines().back());
    }
    EXPECT_TRUE(NothingHeld());
  }
}

TEST_F(NavigationTest, NormalMoveDistanceItselfIsTheNearBand) {
  // Walk band 800 to 1500. The first pass sprints at 5000; the game then puts the player at
  // `x` for the second pass, whose sprint cancel releases the right button in the near band.
  config_.Movement.NormalMoveDistance = 800;
  config_.Movement.SprintDistance = 1500;
  frozen_ = true;
  for (const auto& [x, releasesButton] : {std::pair<float, bool>{4200, true}, {4199, false}}) {
    SCOPED_TRACE(x);
    StartOver();
    CancellationTokenSource pass;
    int tails = 0;
    onPause_ = [&](std::int64_t ms, bool cancellable) {
      if (!cancellable || ms != 25) return;
      if (++tails == 1) SetPlayer(FVector{x, 0, 0});
      if (tails == 2) pass.Cancel();
    };
    EXPECT_THROW(context_.NavigateToTargetAsync(FVector{5000, 0, 0}, 60, false, pass.Token()),
                 OperationCanceledException);
    onPause_ = nullptr;
    const std::vector<std::string> input = Input();
    const auto cancel = std::find(input.begin(), input.end(), "up LSHIFT");
    ASSERT_NE(cancel, input.end());
    EXPECT_EQ(std::vector<std::string>(cancel, std::min(input.end(), cancel + (releasesButton ? 4 : 3))),
              releasesButton ? (std::vector<std::string>{"up LSHIFT", "up W", "rup", "hold W"})
                             : (std::vector<std::string>{"up LSHIFT", "up W", "hold W"}));
    EXPECT_TRUE(NothingHeld());
  }
}

TEST_F(NavigationTest, ResetsItsWorkingFieldsAtTheStart) {
  context_.interactCount = 7;
  context_.resetCount = 2;
  context_.isSprinting = true;
  context_.lastJumpTime = Now();
  context_.lastPosition = FVector{9, 9, 9};
  frozen_ = true;
  EXPECT_FALSE(context_.NavigateToTargetAsync(FVector{25000, 0, 0}, 60, false, Token()));
  EXPECT_EQ(context_.interactCount, 0);
  EXPECT_EQ(context_.resetCount, 0);
  EXPECT_FALSE(context_.isSprinting);
  EXPECT_EQ(context_.lastJumpTime, StateContext::kNoTime);
  EXPECT_EQ(context_.lastPosition, (FVector{0, 0, 0}));
  EXPECT_FLOAT_EQ(context_.lastDistance, 25000.0f);
}

}  // namespace
}  // namespace zelvo
