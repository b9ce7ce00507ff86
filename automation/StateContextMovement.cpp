// The movement services of StateContext: camera aiming, interaction, jumps, the height
// check and navigation to a world point.

#include <chrono>
#include <cmath>
#include <string>

#include "automation/CameraMath.h"
#include "automation/HeldInput.h"
#include "automation/StateContext.h"
#include "automation/TextFormat.h"
#include "game_memory/BattleEntitiesAPI.h"
#include "game_window/KeyboardMouseController.h"
#include "game_window/WindowHelper.h"
#include "platform/log.h"

namespace zelvo {

using automation_detail::AimCounts;
using automation_detail::FormatFixed;
using automation_detail::kAimGain;
using automation_detail::ScopeExit;

namespace {

constexpr double kPi = 3.141592653589793;
// Game units, 100 to the metre: beyond 300 m the camera is not turned.
constexpr float kAimMaxCameraDistance = 30000.0f;
constexpr int kAimMaxSteps = 20;
constexpr float kAimTolerance = 0.5f;
constexpr double kTap = 0.1;  // seconds of every key tap

constexpr float kArrivalRadius = 350.0f;
constexpr float kResetJump = 1000.0f;
constexpr int kMaxResets = 3;
constexpr float kReaimChange = 100.0f;
constexpr float kStuckMove = 150.0f;
constexpr int kArrivalPresses = 10;
constexpr auto kProgressCheckAfter = std::chrono::seconds(30);
// Share of the starting distance that may be left after 30 seconds: from 10000 units the player
// must have come within 7000.
constexpr float kProgressRatio = 0.7f;
constexpr auto kStuckCheckEvery = std::chrono::seconds(2);
constexpr auto kHeightJumpGate = std::chrono::milliseconds(1000);

// Built on first use and kept until the program ends, so references into it stay valid for the
// callers below.
const AppConfig& DefaultConfig() {
  static const AppConfig config;
  return config;
}

const MovementConfig& Movement(const StateContext& context) {
  return context.Config ? context.Config->Movement : DefaultConfig().Movement;
}

// A distance in metres with one decimal ("12.5").
std::string Metres(float units) { return FormatFixed(units / 100.0f, 1); }

// More than `interval` has passed since `since`; a time stamp of kNoTime is long ago.
bool MoreThanSince(Clock::time_point since, Clock::duration interval) {
  if (since == StateContext::kNoTime) return true;
  // Now minus the interval is compared with the stamp, because subtracting a stamp as low as
  // kNoTime from now would overflow.
  return since < Now() - interval;
}

// Folds an angle with a loop of whole turns; far-off values are first brought near the range
// so the loop stays short, and non-finite ones come back as NaN.
float FoldAngle(float a) {
  // Taking 360 from infinity leaves infinity, so the loops below would never end without this
  // check.
  if (!std::isfinite(a)) return std::nanf("");
  // The remainder keeps its sign and is less than a whole turn, so at most one loop step is left.
  // Without it, a float so large that taking 360 away no longer changes it would loop forever.
  if (std::fabs(a) > 1.0e6f) a = std::fmod(a, 360.0f);
  while (a > 180.0f) a -= 360.0f;
  while (a < -180.0f) a += 360.0f;
  return a;
}

}  // namespace

// ---- camera aiming ----

FRotator StateContext::CalculateRotationToTarget(const FVector& from, const FVector& to) {
  const float dx = to.X - from.X;
  const float dy = to.Y - from.Y;
  FRotator rotation;
  // The two-argument arctangent picks the right quadrant and copes with dx = 0: dx 0 and dy 100
  // give a yaw of 90, and two equal points give 0.
  rotation.Yaw = static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * 180.0 / kPi);
  const float squares = dx * dx + dy * dy;
  const float horizontal = static_cast<float>(std::sqrt(static_cast<double>(squares)));
  const float dz = to.Z - from.Z;
  // The horizontal distance is never negative, so the pitch stays within -90..90: 100 units away
  // and 100 units up gives 45.
  rotation.Pitch =
      static_cast<float>(std::atan2(static_cast<double>(dz), static_cast<double>(horizontal)) * 180.0 / kPi);
  rotation.Roll = 0.0f;
  return rotation;
}

float StateContext::NormalizeAngle(float degrees) { return FoldAngle(degrees); }

int StateContext::AdjustCameraToTargetAsync(const FVector& target, const CancellationToken& token) {
  if (!BattleApi || !Controller) return 0;
  int moves = 0;
  // The window's top-left corner shifted by half the client size.
  const WindowSize size = WindowHelper::GetWindowSize(WindowHandle);
  const RECT rect = WindowHelper::GetWindowRect(WindowHandle);
  const int cursorX = static_cast<int>(rect.left) + size.Width / 2;
  const int cursorY = static_cast<int>(rect.top) + size.Height / 2;
  WindowHelper::SetCursorPos(cursorX, cursorY);
  DelayAsync(50, token);

  // A closed loop: each step reads the camera afresh, measures the error that is left and sends
  // one bounded correction. It ends when both errors are under half a degree, when the target is
  // too far away, or after 20 moves, so a camera that doesn't respond can't hold the caller here.
  for (int step = 0; step < kAimMaxSteps; ++step) {
    const FVector camera = BattleApi->GetCameraLocation();
    if (CalculateDistance(camera, target) > kAimMaxCameraDistance) break;
    const FRotator current = BattleApi->GetCameraRotation();
    const FRotator wanted = CalculateRotationToTarget(camera, target);
    // Folded once more after the subtraction to turn the short way round: wanted 170 and current
    // -170 differ by 340, which folds to -20.
    const float yawError = NormalizeAngle(NormalizeAngle(wanted.Yaw) - NormalizeAngle(current.Yaw));
    const float pitchError = NormalizeAngle(wanted.Pitch) - NormalizeAngle(current.Pitch);
    if (std::fabs(yawError) < kAimTolerance && std::fabs(pitchError) < kAimTolerance) break;
    // Right for a positive yaw error; up (negative dy) for a target above the line of sight.
    const int dx = AimCounts(yawError, kAimGain);
    // The gain is negated because upward is negative: a pitch error of +10 degrees gives -50
    // counts. From 40 degrees on, the step is capped at 200 counts and later steps do the rest.
    const int dy = AimCounts(pitchError, -kAimGain);
    Controller->SendMouseMove(dx, dy);
    // Puts the cursor back on its starting point after each relative move, so the moves can't add
    // up and carry it away.
    WindowHelper::SetCursorPos(cursorX, cursorY);
    ++moves;
    DelayAsync(10, token);
  }
  return moves;
}

// ---- interaction and jumps ----

bool StateContext::TryInteractIfCloseAsync(const FVector& target, const std::string& label,
                                           const CancellationToken& token) {
  if (!BattleApi || !Controller) return false;
  const float d = CalculateDistance(BattleApi->GetPlayerLocation(), target);
  if (!(d <= Movement(*this).InteractDistance)) return false;  // NaN too
  LogLine("  → " + label + "距离 (" + Metres(d) + "米)，尝试交互");
  Controller->SendKey("F", kTap);
  DelayAsync(100, token);
  return true;
}

void StateContext::PerformDoubleJumpAsync(const FVector& target, bool tryInteract, bool forceFull,
                                          const CancellationToken& token) {
  if (!BattleApi || !Controller) return;
  // Measured from the camera, while the interaction check measures from the player, so the two
  // distances can differ for the same target.
  const float d = CalculateDistance(BattleApi->GetCameraLocation(), target);

  if (!forceFull && d < Movement(*this).SimpleJumpDistance) {
    LogLine("  → 距离较近 (" + Metres(d) + "米)，使用简单双跳");
    Controller->SendKey("SPACE", kTap);
    DelayAsync(300, token);
    Controller->SendKey("SPACE", kTap);
    if (tryInteract) {
      DelayAsync(200, token);
      TryInteractIfCloseAsync(target, "简单跳跃后", token);
    }
    return;
  }

  LogLine("  → 距离较远 (" + Metres(d) + "米)，使用完整二段跳");
  // Tilts the view up before the jump; the aiming below then starts from there and corrects it
  // toward the target.
  Controller->SendMouseMove(0, -500);
  DelayAsync(100, token);
  Controller->SendKey("4", kTap);
  DelayAsync(500, token);
  AdjustCameraToTargetAsync(target, token);

  // The right button is held for the glide only: it is released however the sequence ends.
  // "W" and "LSHIFT" stay held for the caller.
  bool rightHeld = true;
  auto releaseRight = [&] {
    if (!rightHeld) return;
    rightHeld = false;
    Controller->MouseUp(-1, -1, "right");
  };
  // Set up before the press, so the button is also released when the press itself or any later
  // wait throws.
  ScopeExit releaseOnExit([&] { releaseRight(); });
  Controller->MouseDown(-1, -1, "right");

  Controller->SendKey("SPACE", kTap);  // first jump
  DelayAsync(300, token);
  // An interaction ends the sequence early. At this point "W" has not been pressed yet; from the
  // second jump on, an early return leaves it held.
  if (tryInteract && TryInteractIfCloseAsync(target, "第一跳后", token)) {
    releaseRight();
    return;
  }

  Controller->SendKey("SPACE", kTap);  // second jump
  Controller->SendKeyDown("W");
  DelayAsync(300, token);
  if (tryInteract && TryInteractIfCloseAsync(target, "第二跳后", token)) {
    releaseRight();
    return;
  }

  Controller->SendKeyDown("LSHIFT");
  DelayAsync(500, token);
  AdjustCameraToTargetAsync(target, token);

  // The glide is followed for three rounds of at least 500 ms. Each tries the interaction first
  // and re-aims only if the player is still out of reach.
  for (int i = 1; i <= 3; ++i) {
    DelayAsync(500, token);
    if (tryInteract && TryInteractIfCloseAsync(target, "滑翔中(" + std::to_string(i) + "/3)", token)) {
      releaseRight();
      return;
    }
    AdjustCameraToTargetAsync(target, token);
  }
  releaseRight();
}

bool StateContext::CheckHeightDiff(const FVector& target, bool tryInteract, const CancellationToken& token) {
  if (!BattleApi) return true;
  // Within a second of the last jump the height is not even read and the answer is true, so the
  // caller goes on walking instead of jumping again. With kNoTime the gate is open.
  if (MoreThanSince(lastJumpTime, kHeightJumpGate)) {
    const float heightDiff = target.Z - BattleApi->GetPlayerLocation().Z;
    if (heightDiff > Movement(*this).HeightDiffJumpThreshold) {
      LogLine("  → 二段跳（高度差 " + Metres(heightDiff) + "米）");
      PerformDoubleJumpAsync(target, tryInteract, false, token);
      // Stamped after the jump sequence has ended, so its own pauses don't use up the one-second
      // gate.
      lastJumpTime = Now();
      // Makes the next pass in the sprint range aim and send its key presses again.
      isSprinting = false;
      return false;
    }
  }
  return true;
}

// ---- navigation ----

bool StateContext::NavigateToTargetAsync(const FVector& target, int timeoutSeconds, bool interact,
                                         const CancellationToken& token) {
  if (!BattleApi || !Controller) return false;
  const MovementConfig& movement = Movement(*this);

  const FVector p0 = BattleApi->GetPlayerLocation();
  const float start = CalculateDistance(p0, target);
  isSprinting = false;
  interactCount = 0;
  resetCount = 0;
  lastDistance = start;
  // Taken before the first aiming and the one-second pause, so both count toward the time-out and
  // the 30-second progress check.
  navStart = Now();
  lastStuckCheck = navStart;
  lastJumpTime = kNoTime;
  lastPosition = p0;

  LogLine("  → 开始导航，距离: " + Metres(start) + "米");

  // Close enough already: these returns come before the release guard is set up, which is fine
  // because no key is being held yet.
  if (interact) {
    if (start < movement.InteractDistance) {
      Controller->SendKey("F", kTap);
      DelayAsync(200, token);
      Controller->SendKey("F", kTap);
      return true;
    }
  } else if (start < movement.NormalMoveDistance) {
    return true;
  }

  AdjustCameraToTargetAsync(target, token);
  DelayAsync(1000, token);

  // From here on every ending releases W, LSHIFT and the right button, in this order.
  KeyboardMouseController* controller = Controller;
  // Each key-up has its own try block, so a failure in one does not keep the others from being
  // sent; an error from the last is swallowed by ScopeExit.
  ScopeExit finalRelease([controller] {
    try {
      controller->DoSendKeyUp("W");
    } catch (...) {
    }
    try {
      controller->DoSendKeyUp("LSHIFT");
    } catch (...) {
    }
    controller->MouseUp(-1, -1, "right");
  });

  const auto timeout = std::chrono::seconds(timeoutSeconds);
  // Each pass first looks for a reason to give up, then acts by distance: arrived, sprinting range
  // or walking range. The tail then re-aims, looks for a stuck player and pauses. The distance is
  // read once for the whole pass, so the tail works with the value from before the pass's own
  // moves.
  for (;;) {
    if (token.IsCancellationRequested()) return false;
    if (Now() - navStart > timeout) {
      LogLine("  ⚠ 导航超时（" + std::to_string(timeoutSeconds) + "秒）");
      return false;
    }
    // Once 30 seconds have passed this is tested on every pass, not just once, so a player who
    // later drifts back beyond 70% of the starting distance also ends the navigation.
    if (Now() - navStart > kProgressCheckAfter) {
      const float d0 = CalculateDistance(BattleApi->GetPlayerLocation(), target);
      if (d0 > start * kProgressRatio) {
        LogLine("  ⚠ 导航" + std::to_string(30) + "秒后距离仍为 " + Metres(d0) + "米（初始 " + Metres(start) +
                "米），放弃");
        return false;
      }
    }
    const float d = CalculateDistance(BattleApi->GetPlayerLocation(), target);
    if (d > movement.TooFarWarningDistance) {
      LogLine("  ⚠ 距离过远: " + Metres(d) + "米");
      return false;
    }
    // A sudden growth of more than 10 metres is taken as the game having moved the player back:
    // with 2000 remembered, 3100 counts and 2900 does not. The third such event ends the
    // navigation.
    if (lastDistance > 0.0f && d > lastDistance + kResetJump) {
      ++resetCount;
      LogLine("  ⚠ 检测到位置被重置（" + std::to_string(resetCount) + "/3）");
      if (resetCount >= kMaxResets) {
        LogLine("  ⚠ 多次被重置位置，放弃");
        return false;
      }
    }

    if (d <= kArrivalRadius) {
      // Lets go of the movement keys on arrival so the player does not run past the target while
      // "F" is being tapped.
      if (isSprinting) {
        Controller->DoSendKeyUp("W");
        Controller->DoSendKeyUp("LSHIFT");
        isSprinting = false;
      }
      if (!interact) {
        LogLine("  ✓ 到达目标位置（距离 " + Metres(d) + "米）");
        return true;
      }
      ++interactCount;
      Controller->SendKey("F", kTap);
      LogLine("  → 按 F 键交互");
      DelayAsync(300, token);
      // Each pass within the radius adds one tap, so this is reached on the eleventh. The count is
      // kept if the player slips out of the radius and comes back.
      if (interactCount > kArrivalPresses) return true;
    } else {
      if (!CheckHeightDiff(target, interact, token)) continue;  // it jumped: next pass at once
      if (d > movement.SprintDistance) {
        // The start sequence runs only on entering the sprint; later passes rely on the keys still
        // being held.
        if (!isSprinting) {
          AdjustCameraToTargetAsync(target, token);
          LogLine("  → 开始移动（冲刺）");
          Controller->SendKey("4", kTap);
          DelayAsync(300, token);
          Controller->SendKeyDown("W");
          DelayAsync(300, token);
          Controller->SendKeyDown("LSHIFT");
          isSprinting = true;
        }
      } else {
        const bool nearBand = d <= movement.NormalMoveDistance;
        if (isSprinting) {
          AdjustCameraToTargetAsync(target, token);
          LogLine("  → 取消冲刺，普通移动");
          Controller->DoSendKeyUp("LSHIFT");
          Controller->DoSendKeyUp("W");
          if (nearBand) Controller->MouseUp(-1, -1, "right");
          isSprinting = false;
        }
        // Sent on every walking pass, which also presses "W" again after the branch above has
        // released it.
        Controller->SendKeyDown("W");
      }
    }

    // Tail: re-aim, stuck check, pause.
    if (std::fabs(d - lastDistance) > kReaimChange) {
      AdjustCameraToTargetAsync(target, token);
      LogLine("  距离目标: " + FormatFixed(d, 0) + " 单位 (" + Metres(d) + "米)");
      lastDistance = d;
    }
    if (MoreThanSince(lastStuckCheck, kStuckCheckEvery)) {
      const FVector pos = BattleApi->GetPlayerLocation();
      const float moved = CalculateDistance(lastPosition, pos);
      // Less than 1.5 metres since the last check counts as stuck. The full jump is forced,
      // because a nearby target would otherwise get the simple one, which does not move toward it.
      if (moved < kStuckMove) {
        LogLine("  ⚠ " + std::to_string(2) + "秒位置未改变（变化 " + Metres(moved) + "米），执行二段跳");
        PerformDoubleJumpAsync(target, interact, true, token);
        DelayAsync(500, token);
        AdjustCameraToTargetAsync(target, token);
      }
      // This is the position from before any jump, so ground gained by the jump counts in the next
      // check.
      lastPosition = pos;
      // Read again after the jump and its pauses, so the next check has a full two seconds of
      // normal movement to judge.
      lastStuckCheck = Now();
    }
    DelayAsync(25, token);
  }
}

}  // namespace zelvo
