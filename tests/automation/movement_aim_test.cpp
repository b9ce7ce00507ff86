// Camera aiming, interaction, the two jumps and the height check, against the real controller
// on the simulated desktop and the real memory reader over the simulated game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "automation/CameraMath.h"
#include "tests/automation/handlers_fixture.h"

namespace zelvo {
namespace {

using handlers_test::CancelAtPause;
using handlers_test::GameFixture;

// ---- pure functions ----

TEST(NormalizeAngleTest, FoldsIntoTheHalfTurns) {
  struct Case {
    float In;
    float Out;
  };
  // An odd number of half turns keeps its sign: 540 - 360 gives 180 and -540 + 360 gives -180.
  // Both ends of the range are therefore valid results and neither is folded onto the other.
  const Case cases[] = {{190, -170}, {-190, 170}, {540, 180}, {-540, -180}, {180, 180},  {-180, -180},
                        {0, 0},      {359.5f, -0.5f}, {-720, 0}, {900, 180}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(StateContext::NormalizeAngle(c.In), c.Out) << c.In;
}

TEST(NormalizeAngleTest, OutlandishReadingsDoNotHang) {
  // Rotations come from the game's memory: huge or non-finite values must come back at once.
  EXPECT_TRUE(std::isnan(StateContext::NormalizeAngle(std::numeric_limits<float>::infinity())));
  EXPECT_TRUE(std::isnan(StateContext::NormalizeAngle(-std::numeric_limits<float>::infinity())));
  EXPECT_TRUE(std::isnan(StateContext::NormalizeAngle(std::nanf(""))));
  // Near 1.0e30 neighbouring floats lie far more than 360 apart, so taking off 360 in a loop would
  // never change the value. Only the range is checked here.
  const float big = StateContext::NormalizeAngle(1.0e30f);
  EXPECT_GE(big, -180.0f);
  EXPECT_LE(big, 180.0f);
  // 3600090 is 10000 full turns plus 90, and a float still holds it exactly, so the remainder can
  // be checked exactly too.
  EXPECT_FLOAT_EQ(StateContext::NormalizeAngle(3600090.0f), 90.0f);
}

TEST(CalculateRotationToTargetTest, Directions) {
  struct Case {
    FVector To;
    float Yaw;
    float Pitch;
  };
  // Yaw grows from +X towards +Y and pitch is positive upwards. Straight up there is no horizontal
  // difference to take a heading from, and the expected yaw is 0.
  const Case cases[] = {
      {{100, 100, 0}, 45, 0}, {{-100, 0, 0}, 180, 0},   {{0, 0, 100}, 0, 90},   {{0, -100, 0}, -90, 0},
      {{100, 0, 100}, 0, 45}, {{100, 0, -100}, 0, -45}, {{0, 100, 0}, 90, 0},
  };
  for (const Case& c : cases) {
    const FRotator r = StateContext::CalculateRotationToTarget(FVector{0, 0, 0}, c.To);
    EXPECT_FLOAT_EQ(r.Yaw, c.Yaw) << c.To.ToString();
    EXPECT_FLOAT_EQ(r.Pitch, c.Pitch) << c.To.ToString();
    EXPECT_EQ(r.Roll, 0.0f);
  }
  // From a point other than the origin only the difference counts.
  const FRotator r = StateContext::CalculateRotationToTarget(FVector{500, 500, 50}, FVector{600, 600, 50});
  EXPECT_FLOAT_EQ(r.Yaw, 45.0f);
  EXPECT_FLOAT_EQ(r.Pitch, 0.0f);
}

// The count is the error in degrees times the factor, cut towards zero and limited to 200 either
// way: 45 x 5 = 225 becomes 200, and -0.5 x 5 = -2.5 becomes -2, where rounding down would give
// -3. The limit has to apply before the conversion to int, because converting an infinite or huge
// float is undefined. NaN has no direction and gives 0.
TEST(AimCountsTest, TruncatesAndClamps) {
  using automation_detail::AimCounts;
  EXPECT_EQ(AimCounts(20.0f, 5.0f), 100);
  EXPECT_EQ(AimCounts(-20.0f, 5.0f), -100);
  EXPECT_EQ(AimCounts(45.0f, 5.0f), 200);
  EXPECT_EQ(AimCounts(-45.0f, 5.0f), -200);
  EXPECT_EQ(AimCounts(0.5f, 5.0f), 2);
  EXPECT_EQ(AimCounts(-0.5f, 5.0f), -2);
  EXPECT_EQ(AimCounts(10.0f, -5.0f), -50);
  EXPECT_EQ(AimCounts(std::nanf(""), 5.0f), 0);
  EXPECT_EQ(AimCounts(1.0e30f, 5.0f), 200);
  EXPECT_EQ(AimCounts(-std::numeric_limits<float>::infinity(), 5.0f), -200);
}

// ---- aiming against the simulated game ----

class AimTest : public GameFixture {};

// One aim with the camera never turning (the world is off), so every step sends the same move:
// the first move shows the step's arithmetic.
TEST_F(AimTest, FirstStepFromTheErrors) {
  // Moves is both the return value and the number of input events. An error that never shrinks
  // uses up the limit of 20 steps. FirstMove is null where no move is expected.
  struct Case {
    const char* Name;
    FRotator Camera;  // pitch, yaw, roll
    FVector Target;
    int Moves;
    const char* FirstMove;
  };
  // Yaw errors take the short way round: from -160 to 180 is 340, which folds to -20 and gives
  // -100 counts. Vertical counts have the opposite sign to the pitch error, so a target 10 degrees
  // higher gives -50. Aiming stops only when both errors are below 0.5, so 0.5 in one axis alone
  // still sends 2 counts.
  const Case cases[] = {
      {"across the seam, positive", {0, 160, 0}, {-1000, 0, 0}, 20, "move 100,0"},
      {"across the seam, negative", {0, -160, 0}, {-1000, 0, 0}, 20, "move -100,0"},
      {"45 degrees clamps to 200", {0, 0, 0}, {1000, 1000, 0}, 20, "move 200,0"},
      {"target 10 degrees higher", {-10, 0, 0}, {1000, 0, 0}, 20, "move 0,-50"},
      {"target 10 degrees lower", {10, 0, 0}, {1000, 0, 0}, 20, "move 0,50"},
      {"0.49 in both stops at once", {-0.49f, -0.49f, 0}, {1000, 0, 0}, 0, nullptr},
      {"0.5 in yaw moves", {0, -0.5f, 0}, {1000, 0, 0}, 20, "move 2,0"},
      {"0.5 in pitch moves", {-0.5f, 0, 0}, {1000, 0, 0}, 20, "move 0,-2"},
      {"both at once", {-10, 170, 0}, {-1000, 0, 0}, 20, "move 50,-50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ClearEvents();
    sim::ClearMouseMoves();
    SetRotation(c.Camera);
    EXPECT_EQ(context_.AdjustCameraToTargetAsync(c.Target, Token()), c.Moves);
    const std::vector<std::string> input = Input();
    ASSERT_EQ(static_cast<int>(input.size()), c.Moves);
    // The case without moves leaves the list empty, and front() on an empty vector is undefined.
    if (c.FirstMove) {
      EXPECT_EQ(input.front(), c.FirstMove);
    }
  }
}

TEST_F(AimTest, ConvergesAndPutsTheCursorBackAfterEveryMove) {
  world_ = true;
  // The cursor point is the window's top-left corner shifted by half the client size.
  sim::MoveWindowTo(game_->Window(), 100, 50);
  ClearEvents();
  // The target lies at yaw 45, so the first move is limited to 200 counts. The second move of 25
  // means that about 5 degrees were left. The next step finds both errors below 0.5 and ends the
  // aim, so the result is 2.
  EXPECT_EQ(context_.AdjustCameraToTargetAsync(FVector{1000, 1000, 0}, Token()), 2);
  EXPECT_EQ(Events(), (std::vector<std::string>{"wait 50", "move 200,0", "wait 10", "move 25,0", "wait 10"}));
  EXPECT_NEAR(Rotation().Yaw, 45.0f, 0.5f);
  int placements = 0;
  for (const std::string& call : sim::CallLog()) {
    if (call.rfind("SetCursorPos", 0) == 0) {
      // The window's corner at 100,50 plus half the client size, 640,360, gives 740,410.
      EXPECT_EQ(call, "SetCursorPos 740 410");
      ++placements;
    }
  }
  EXPECT_EQ(placements, 3);  // before the first step and after each move
  EXPECT_EQ(sim::CursorPos().x, 740);
  EXPECT_EQ(sim::CursorPos().y, 410);
}

TEST_F(AimTest, TooFarFromTheCamera) {
  // The camera looks 90 degrees away from the target, so an aim that got past the distance check
  // would show up as moves.
  SetRotation(FRotator{0, 90, 0});
  // Beyond 30000 units: the cursor is placed, 50 ms pass, nothing moves.
  EXPECT_EQ(context_.AdjustCameraToTargetAsync(FVector{30001, 0, 0}, Token()), 0);
  EXPECT_EQ(Events(), (std::vector<std::string>{"wait 50"}));
  const std::vector<std::string> calls = sim::CallLog();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetCursorPos 640 360"), calls.end());
  // At exactly 30000 the aiming goes on.
  world_ = true;
  ClearEvents();
  EXPECT_GT(context_.AdjustCameraToTargetAsync(FVector{30000, 0, 0}, Token()), 0);
}

TEST_F(AimTest, WithoutReaderOrControllerNothingHappens) {
  StateContext bare;
  bare.Controller = controller_.get();
  EXPECT_EQ(bare.AdjustCameraToTargetAsync(FVector{1000, 1000, 0}, Token()), 0);
  bare.Controller = nullptr;
  bare.BattleApi = api_.get();
  EXPECT_EQ(bare.AdjustCameraToTargetAsync(FVector{1000, 1000, 0}, Token()), 0);
  // By now the reader is set and the controller is null, so this call and the jump below cover
  // only the missing controller.
  EXPECT_FALSE(bare.TryInteractIfCloseAsync(FVector{0, 0, 0}, "x", Token()));
  bare.PerformDoubleJumpAsync(FVector{0, 0, 0}, true, true, Token());
  // The call log also records cursor placements, so an empty one shows that the aim returned
  // before its first step of putting the cursor in place.
  EXPECT_TRUE(sim::CallLog().empty());
  EXPECT_TRUE(Lines().empty());
}

TEST_F(AimTest, CancelledDuringAStepPause) {
  // Each step moves first and then pauses for 10 ms, so cancelling at the second such pause leaves
  // exactly two moves and no third step.
  cancelAt_ = CancelAtPause(10, 2);
  EXPECT_THROW(context_.AdjustCameraToTargetAsync(FVector{1000, 1000, 0}, Token()), OperationCanceledException);
  EXPECT_EQ(Count("move 200,0"), 2);
}

// Both errors become NaN in NormalizeAngle, and AimCounts turns them into 0. A NaN error does not
// count as being on target either, so the step limit is what ends the aim, after 20 empty moves.
TEST_F(AimTest, GarbageRotationFromMemoryStaysBounded) {
  SetRotation(FRotator{std::numeric_limits<float>::infinity(), std::nanf(""), 0});
  EXPECT_EQ(context_.AdjustCameraToTargetAsync(FVector{1000, 0, 0}, Token()), 20);
  for (const std::string& e : Input()) EXPECT_EQ(e, "move 0,0");
}

// ---- interaction ----

class InteractTest : public GameFixture {};

TEST_F(InteractTest, PressesFWithinTheInteractDistance) {
  SetPlayer(FVector{0, 0, 0});
  EXPECT_TRUE(context_.TryInteractIfCloseAsync(FVector{350, 0, 0}, "测试", Token()));
  EXPECT_EQ(Events(), (std::vector<std::string>{"tap F", "wait 100"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"  → 测试距离 (3.5米)，尝试交互"}));
  ClearEvents();
  // The limit itself still interacts, one unit more does not. A NaN distance is refused as well,
  // without input or a pause.
  EXPECT_FALSE(context_.TryInteractIfCloseAsync(FVector{351, 0, 0}, "测试", Token()));
  EXPECT_FALSE(context_.TryInteractIfCloseAsync(FVector{std::nanf(""), 0, 0}, "测试", Token()));
  EXPECT_TRUE(Events().empty());
  // The distance includes height: 400 across and 300 up make 500, exactly the new limit, which the
  // line shows as 5.0 metres.
  config_.Movement.InteractDistance = 500;
  EXPECT_TRUE(context_.TryInteractIfCloseAsync(FVector{0, 400, 300}, "第一跳后", Token()));
  EXPECT_TRUE(HasLine("  → 第一跳后距离 (5.0米)，尝试交互"));
}

// ---- jumps ----

class JumpTest : public GameFixture {
 protected:
  // The camera has to turn so that an aim can reach its target and end. The player stands still so
  // that the distances in the expected lines stay fixed.
  void SetUp() override {
    GameFixture::SetUp();
    world_ = true;
    frozen_ = true;  // the camera turns, the player stays
  }
  // The jump's own input and pauses, without the aiming steps (their moves and 50/10 ms).
  std::vector<std::string> JumpEvents() const {
    std::vector<std::string> out;
    for (const std::string& e : Events()) {
      // These two lengths belong to the aim alone. A jump pause of 50 or 10 ms would be dropped
      // here unnoticed.
      if (e == "wait 50" || e == "wait 10") continue;
      // The upward swing of the full jump can be told from an aiming step by its size, as
      // AimCounts never goes beyond 200.
      if (e.rfind("move ", 0) == 0 && e != "move 0,-500") continue;
      out.push_back(e);
    }
    return out;
  }
};

TEST_F(JumpTest, SimpleDoubleJumpWhenTheCameraIsClose) {
  context_.PerformDoubleJumpAsync(FVector{1000, 0, 0}, false, false, Token());
  // This compares the unfiltered events, so it also shows that the simple jump does not aim: there
  // is no 50 ms pause and no move.
  EXPECT_EQ(Events(), (std::vector<std::string>{"tap SPACE", "wait 300", "tap SPACE"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"  → 距离较近 (10.0米)，使用简单双跳"}));
  EXPECT_TRUE(NothingHeld());

  // With interaction: 200 ms later the interaction is tried from the player's distance.
  ClearEvents();
  context_.PerformDoubleJumpAsync(FVector{300, 0, 0}, true, false, Token());
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"tap SPACE", "wait 300", "tap SPACE", "wait 200", "tap F", "wait 100"}));
  EXPECT_TRUE(HasLine("  → 简单跳跃后距离 (3.0米)，尝试交互"));
  ClearEvents();
  // At 1000 the 200 ms pause still takes place, but the player is beyond the interact distance and
  // F is not pressed.
  context_.PerformDoubleJumpAsync(FVector{1000, 0, 0}, true, false, Token());
  EXPECT_EQ(Events(), (std::vector<std::string>{"tap SPACE", "wait 300", "tap SPACE", "wait 200"}));
}

TEST_F(JumpTest, FullSequenceRunsThroughAndLeavesWAndShiftHeld) {
  // The right button goes down before the first jump and comes up last. The first of the four 500
  // ms pauses leads into the glide, and the other three belong to its three checkpoints. Without
  // interaction the checkpoints leave no trace in the events.
  const std::vector<std::string> full = {
      "move 0,-500", "wait 100", "tap 4",    "wait 500",    "rdown",    "tap SPACE", "wait 300", "tap SPACE",
      "hold W",      "wait 300", "hold LSHIFT", "wait 500", "wait 500", "wait 500",  "wait 500", "rup"};
  struct Case {
    const char* Name;
    FVector Target;
    bool ForceFull;
    const char* Line;
  };
  const Case cases[] = {
      {"at exactly the simple-jump distance", {1350, 0, 0}, false, "  → 距离较远 (13.5米)，使用完整二段跳"},
      {"forced when close", {500, 0, 0}, true, "  → 距离较远 (5.0米)，使用完整二段跳"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The previous case ends with W and LSHIFT held. They are released before the events are
    // cleared, so that their release does not count as part of this case.
    controller_->ReleaseAll();
    ClearEvents();
    log_->Clear();
    context_.PerformDoubleJumpAsync(c.Target, false, c.ForceFull, Token());
    EXPECT_EQ(JumpEvents(), full);
    EXPECT_EQ(Lines(), (std::vector<std::string>{c.Line}));
    // These are the Windows virtual-key codes of W and the left shift key. The jump leaves both
    // down, and only the right button is released.
    EXPECT_EQ(KeysDown(), (std::set<int>{0x57, 0xA0}));
    EXPECT_TRUE(ButtonsDown().empty());
    // The camera was aimed back at the target after the upward move.
    EXPECT_NEAR(Rotation().Pitch, 0.0f, 0.5f);
  }
}

TEST_F(JumpTest, InteractionAtACheckpointEndsTheSequence) {
  struct Case {
    const char* Name;
    int ReachAfterPause;  // the player arrives before the n-th cancellable pause of 300/500 ms
    const char* Label;
    std::vector<std::string> Tail;  // the events after "rdown", without aiming
  };
  // The pauses after "rdown" are 300, 300, 500, 500, 500 and 500 ms. Arriving at the second one is
  // noticed after the second jump. Arriving at the fifth, the third of 500 ms, is noticed at glide
  // checkpoint 2 of 3.
  const Case cases[] = {
      {"first jump", 0, "第一跳后", {"tap SPACE", "wait 300", "tap F", "wait 100", "rup"}},
      {"second jump", 2, "第二跳后",
       {"tap SPACE", "wait 300", "tap SPACE", "hold W", "wait 300", "tap F", "wait 100", "rup"}},
      {"second glide checkpoint", 5, "滑翔中(2/3)",
       {"tap SPACE", "wait 300", "tap SPACE", "hold W", "wait 300", "hold LSHIFT", "wait 500", "wait 500",
        "wait 500", "tap F", "wait 100", "rup"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    controller_->ReleaseAll();
    SetPlayer(FVector{0, 0, 0});
    ClearEvents();
    log_->Clear();
    const FVector target{2000, 0, 0};
    int seen = 0;
    bool afterDown = false;
    onPause_ = [&](std::int64_t ms, bool cancellable) {
      // Counting starts once the right button is down, because the 500 ms pause after "tap 4"
      // comes earlier and would shift the numbers by one.
      if (!ButtonsDown().empty()) afterDown = true;
      // The increment stands last, so only pauses that pass the other tests are counted. With
      // ReachAfterPause at 0 it never matches, since the first counted pause is already 1.
      if (afterDown && cancellable && (ms == 300 || ms == 500) && ++seen == c.ReachAfterPause) {
        SetPlayer(FVector{1800, 0, 0});
      }
    };
    if (c.ReachAfterPause == 0) {
      // Close at the first checkpoint already: the camera is far, the player near.
      Memory().SetPlayerLocation(FVector{1800, 0, 0});
    }
    context_.PerformDoubleJumpAsync(target, true, true, Token());
    // The callback refers to locals of this loop pass and must not outlive them.
    onPause_ = nullptr;
    std::vector<std::string> events = JumpEvents();
    const auto down = std::find(events.begin(), events.end(), "rdown");
    // Stops the test before down + 1 would step past the end.
    ASSERT_NE(down, events.end());
    EXPECT_EQ(std::vector<std::string>(down + 1, events.end()), c.Tail);
    EXPECT_TRUE(HasLine(std::string("  → ") + c.Label + "距离 (2.0米)，尝试交互"));
    EXPECT_TRUE(ButtonsDown().empty());
  }
}

TEST_F(JumpTest, CancellationNeverLeavesTheRightButtonHeld) {
  struct Case {
    const char* Name;
    std::int64_t PauseMs;
    int Nth;
    std::set<int> KeysLeft;  // left for the caller
  };
  // The count runs over the whole jump. For 500 ms the first pause follows "tap 4" and the second
  // follows "hold LSHIFT", so the third falls in the glide with both keys down. For 300 ms the
  // second comes after "hold W", which leaves W alone.
  const Case cases[] = {
      {"after the first jump", 300, 1, {}},
      {"after the second jump", 300, 2, {0x57}},
      {"gliding", 500, 3, {0x57, 0xA0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    controller_->ReleaseAll();
    ClearEvents();
    // A cancelled source stays cancelled, so each case needs its own.
    auto cts = std::make_shared<CancellationTokenSource>();
    auto hit = CancelAtPause(c.PauseMs, c.Nth);
    onPause_ = [&](std::int64_t ms, bool cancellable) {
      if (hit(ms, cancellable)) cts->Cancel();
    };
    EXPECT_THROW(context_.PerformDoubleJumpAsync(FVector{2000, 0, 0}, false, true, cts->Token()),
                 OperationCanceledException);
    onPause_ = nullptr;
    EXPECT_EQ(Events().back(), "rup");
    EXPECT_TRUE(ButtonsDown().empty());
    EXPECT_EQ(KeysDown(), c.KeysLeft);
  }
}

// ---- the height check ----

class HeightTest : public GameFixture {};

TEST_F(HeightTest, JumpsOnlyAboveTheThresholdAndAfterTheGate) {
  // No jump is on record, so the 1000 ms gate is open and the height alone decides.
  // CheckHeightDiff returns true when it did not jump and false when it did.
  context_.lastJumpTime = StateContext::kNoTime;
  context_.isSprinting = true;
  // Exactly the threshold: no jump.
  EXPECT_TRUE(context_.CheckHeightDiff(FVector{500, 0, 50}, false, Token()));
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(context_.isSprinting);

  // Above it: the simple jump (the camera is close), then the jump time and no sprint.
  EXPECT_FALSE(context_.CheckHeightDiff(FVector{500, 0, 51}, false, Token()));
  EXPECT_EQ(Events(), (std::vector<std::string>{"tap SPACE", "wait 300", "tap SPACE"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"  → 二段跳（高度差 0.5米）", "  → 距离较近 (5.0米)，使用简单双跳"}));
  // The time is taken after the jump, with its 300 ms pause already past, so the gate runs from
  // the jump's end and not from its first key press.
  EXPECT_EQ(context_.lastJumpTime, Now());
  EXPECT_FALSE(context_.isSprinting);

  // Within 1000 ms of the jump (exactly 1000 included) the height is not looked at.
  ClearEvents();
  clock_.Advance(std::chrono::milliseconds(1000));
  EXPECT_TRUE(context_.CheckHeightDiff(FVector{500, 0, 5000}, false, Token()));
  EXPECT_TRUE(Events().empty());
  clock_.Advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(context_.CheckHeightDiff(FVector{500, 0, 5000}, false, Token()));
}

// Both fields are written only once the jump has returned, so the exception skips them. The target
// is about 707 units away, which makes this the simple jump, with no key or button held at the
// pause.
TEST_F(HeightTest, CancelledJumpLeavesTheFieldsAlone) {
  context_.lastJumpTime = StateContext::kNoTime;
  context_.isSprinting = true;
  cancelAt_ = CancelAtPause(300);
  EXPECT_THROW(context_.CheckHeightDiff(FVector{500, 0, 500}, false, Token()), OperationCanceledException);
  EXPECT_EQ(context_.lastJumpTime, StateContext::kNoTime);
  EXPECT_TRUE(context_.isSprinting);
  EXPECT_TRUE(NothingHeld());
}

// An unknown height counts as no reason to jump: the result is true even with a difference of
// 5000, and the caller carries on as after a normal check.
TEST_F(HeightTest, WithoutReaderItDoesNotJump) {
  context_.BattleApi = nullptr;
  context_.lastJumpTime = StateContext::kNoTime;
  EXPECT_TRUE(context_.CheckHeightDiff(FVector{500, 0, 5000}, false, Token()));
  EXPECT_TRUE(Events().empty());
}

}  // namespace
}  // namespace zelvo
