/*
 * Gives handlers their transition requests, cancellable pauses and text-driven waits, plus two
 * numeric helpers. Requests funnel through one method that logs them and passes them to the run's
 * callback. The waits poll the latest stored recognition result against a deadline and do no
 * recognition themselves, so they see a change on screen only after a newer result has been
 * stored.
 */
#include "automation/StateContext.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "automation/TextMatch.h"
#include "game_window/KeyboardMouseController.h"
#include "platform/log.h"

namespace zelvo {

using automation_detail::RegionContains;

void StateContext::RequestStateTransition(GameState newState, const std::optional<std::string>& reason) {
  if (!RequestTransition) {
    LogLine("[状态请求] 警告: 无法转换状态，状态转换回调未设置");
    return;
  }
  std::string line = "[状态请求] 请求转换到 " + ToString(newState);
  if (reason && !reason->empty()) line += "，原因: " + *reason;
  LogLine(line);
  // The callback cancels the running pass but does not unwind it: the code after a request goes on
  // until its next wait throws or it returns.
  RequestTransition(newState);
}

void StateContext::RequestForceExit(const std::optional<std::string>& reason) {
  RequestStateTransition(GameState::ForceExiting, "强制退出: " + reason.value_or(""));
}

void StateContext::RequestReturnToMainMenu(const std::optional<std::string>& reason) {
  RequestStateTransition(GameState::MainMenu, "返回主菜单: " + reason.value_or(""));
}

void StateContext::DelayAsync(int milliseconds, const CancellationToken& token) {
  SleepMs(milliseconds > 0 ? milliseconds : 0, token);
}

bool StateContext::WaitForTextDisappearAsync(const std::string& text, int timeoutMs, const CancellationToken& token) {
  // Fixed once, so the polling pauses count against the time-out. With a time-out of 0 or less no
  // poll is made and the answer is false.
  const Clock::time_point deadline = Now() + std::chrono::milliseconds(timeoutMs);
  while (Now() < deadline && !token.IsCancellationRequested()) {
    OcrResultPtr result = GetLatestOcr ? GetLatestOcr() : nullptr;
    if (!result) return true;
    bool shown = false;
    for (const OcrTextRegion& region : result->Regions) {
      if (RegionContains(region, text)) {
        shown = true;
        break;
      }
    }
    if (!shown) return true;
    // Drops this holder's share before the pause, so a result replaced meanwhile is not kept alive
    // by the wait.
    result.reset();
    DelayAsync(200, token);
  }
  return false;
}

bool StateContext::WaitAndClickAsync(const std::string& text, int timeoutMs, const CancellationToken& token) {
  return WaitAndClickAsync(std::vector<std::string>{text}, timeoutMs, token);
}

bool StateContext::WaitAndClickAsync(std::initializer_list<std::string> texts, int timeoutMs,
                                     const CancellationToken& token) {
  return WaitAndClickAsync(std::vector<std::string>(texts), timeoutMs, token);
}

bool StateContext::WaitAndClickAsync(const std::vector<std::string>& texts, int timeoutMs,
                                     const CancellationToken& token) {
  const Clock::time_point deadline = Now() + std::chrono::milliseconds(timeoutMs);
  while (Now() < deadline && !token.IsCancellationRequested()) {
    OcrResultPtr result = GetLatestOcr ? GetLatestOcr() : nullptr;
    if (result && Controller) {
      // The order of the texts outranks the quality of the match: a region that merely contains
      // the first text is clicked even when another region is exactly the second.
      for (const std::string& text : texts) {
        // A region that is the text itself (the button) before one that only contains it
        // (a title such as "选择烛芯" above the button "选择").
        const OcrTextRegion* hit = nullptr;
        for (const OcrTextRegion& region : result->Regions) {
          if (region.Text == text) {
            hit = &region;
            break;
          }
          // Keeps the first containing region but goes on looking, since an exact match further
          // down still replaces it.
          if (!hit && RegionContains(region, text)) hit = &region;
        }
        if (!hit) continue;
        Controller->Click(ToClickCoordinate(hit->Center.X), ToClickCoordinate(hit->Center.Y), 0.02, "left");
        // The click has already been sent here, so a cancellation during this pause throws instead
        // of returning true.
        DelayAsync(500, token);
        return true;
      }
    }
    result.reset();
    DelayAsync(200, token);
  }
  return false;
}

float StateContext::CalculateDistance(const FVector& a, const FVector& b) {
  const float dx = b.X - a.X;
  const float dy = b.Y - a.Y;
  const float dz = b.Z - a.Z;
  float s = dx * dx + dy * dy;
  s = s + dz * dz;
  return static_cast<float>(std::sqrt(static_cast<double>(s)));
}

int StateContext::ToClickCoordinate(float value) {
  if (std::isnan(value)) return 0;
  // As a float, 2147483647 rounds up to 2147483648, so this catches exactly the values too large
  // for the cast, which would be undefined behaviour. The lower limit is itself a valid int.
  if (value >= 2147483647.0f) return std::numeric_limits<int>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

}  // namespace zelvo
