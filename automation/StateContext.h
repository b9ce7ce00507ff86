#pragma once
// What every handler pass gets: the run's controller, memory reader and settings, access to
// the latest recognition result, transition requests, and the screen and movement services.
// One per run; used only on the run thread.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "automation/GameState.h"
#include "automation/OcrRecognizer.h"
#include "config/AppConfig.h"
#include "game_memory/GameRecords.h"
#include "platform/cancellation.h"
#include "platform/clock.h"
#include "platform/win32.h"

namespace zelvo {

class KeyboardMouseController;
class BattleEntitiesAPI;

class StateContext {
 public:
  // ---- shared objects, set once by the run's start-up; the context owns none of them ----
  KeyboardMouseController* Controller = nullptr;
  BattleEntitiesAPI* BattleApi = nullptr;
  AppConfig* Config = nullptr;
  // The latest stored recognition result (null when none).
  std::function<OcrResultPtr()> GetLatestOcr;
  // Records the state as pending unless one is pending, and cancels the running pass.
  std::function<void(GameState)> RequestTransition;
  HWND WindowHandle = nullptr;

  // ---- working state of the movement services, meaningful only during a navigation ----
  // `lastJumpTime` == kNoTime means no jump yet; compare against it before subtracting.
  static constexpr Clock::time_point kNoTime = Clock::time_point::min();
  std::int32_t interactCount = 0;
  std::int32_t resetCount = 0;
  float lastDistance = 0.0f;
  bool isSprinting = false;
  Clock::time_point navStart{};
  Clock::time_point lastStuckCheck{};
  Clock::time_point lastJumpTime{};
  FVector lastPosition{};

  // ---- transition requests ----
  // Writes "[状态请求] 请求转换到 <state>[，原因: <reason>]" and hands the request on.
  void RequestStateTransition(GameState newState, const std::optional<std::string>& reason = std::nullopt);
  void RequestForceExit(const std::optional<std::string>& reason);
  void RequestReturnToMainMenu(const std::optional<std::string>& reason);

  // ---- waits; a cancellation during a pause throws OperationCanceledException ----
  // A pause on the clock; negative lengths pause for 0 ms.
  void DelayAsync(int milliseconds, const CancellationToken& token);
  // True once no stored result shows `text` (no result counts as gone); false on time-out
  // or when the token is found cancelled at the top of a poll. Polls every 200 ms.
  bool WaitForTextDisappearAsync(const std::string& text, int timeoutMs, const CancellationToken& token);
  // Clicks a region showing one of `texts` (by text priority; for one text the first region
  // whose text is exactly it, else the first that contains it), pauses 500 ms and returns
  // true; false on time-out or cancellation found at a poll.
  bool WaitAndClickAsync(const std::string& text, int timeoutMs, const CancellationToken& token);
  bool WaitAndClickAsync(const std::vector<std::string>& texts, int timeoutMs, const CancellationToken& token);
  bool WaitAndClickAsync(std::initializer_list<std::string> texts, int timeoutMs, const CancellationToken& token);

  // Straight-line distance in game units; squares and sum in float, root in double.
  static float CalculateDistance(const FVector& a, const FVector& b);

  // A click coordinate from a region centre: truncated toward zero, saturated at the int
  // limits, NaN as 0.
  static int ToClickCoordinate(float value);

  // ---- movement services (automation/StateContextMovement.cpp) ----
  // Turns the camera toward `target` by relative mouse moves; the number of moves sent.
  int AdjustCameraToTargetAsync(const FVector& target, const CancellationToken& token);
  // Yaw and pitch (degrees) of the direction from `from` to `to`; roll 0.
  static FRotator CalculateRotationToTarget(const FVector& from, const FVector& to);
  // Folds an angle into -180..180 (both ends kept as they are).
  static float NormalizeAngle(float degrees);
  // Taps "F" when the player is within Movement.InteractDistance of `target`.
  bool TryInteractIfCloseAsync(const FVector& target, const std::string& label, const CancellationToken& token);
  // The simple double jump, or the full jump-and-glide toward `target`; the full one may
  // leave "W" and "LSHIFT" held for the caller to release (never the right button).
  void PerformDoubleJumpAsync(const FVector& target, bool tryInteract, bool forceFull, const CancellationToken& token);
  // Jumps when `target` lies higher than the player by more than the threshold: false when
  // it jumped.
  bool CheckHeightDiff(const FVector& target, bool tryInteract, const CancellationToken& token);
  // Walks (sprints, jumps) to `target`; true when it arrived (and, with `interact`, pressed
  // "F" there). Releases "W", "LSHIFT" and the right button once its passes have begun.
  bool NavigateToTargetAsync(const FVector& target, int timeoutSeconds, bool interact, const CancellationToken& token);
  // ---- end of movement services ----
};

}  // namespace zelvo
