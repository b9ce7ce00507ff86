/*
 * Tries to leave the result screen with stronger means on each pass. Every pass clicks at most one
 * known button and taps SPACE three times; the first two then add a 2.5 s long press, and the
 * third a column of clicks up the screen, after which the count starts over. The counter lives in
 * the handler, so the escalation depends on the same instance being used from pass to pass.
 */
#include "automation/States/ExploreDetailsState.h"

#include <initializer_list>
#include <string_view>

#include "automation/HeldInput.h"
#include "automation/States/HandlerSupport.h"
#include "game_window/WindowHelper.h"
#include "platform/log.h"

namespace zelvo::States {
namespace {

struct ResultButton {
  std::initializer_list<std::string_view> Keywords;
  const char* Label;
};

// The result screen's buttons, in priority order.
const ResultButton kResultButtons[] = {
    {{"烛芯", "[烛芯]"}, "烛芯"},
    {{"余烬", "[余烬]"}, "余烬"},
    {{"遗物", "[遗物]"}, "遗物"},
    {{"结束奇遇", "结束"}, "游戏结束"},
    {{"炮台轰击", "开始游戏"}, "开始游戏"},
    {{"获得"}, "获得"},
};

}  // namespace

void ExploreDetailsState::ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) {
  if (!ocr || !context.Controller) return;
  KeyboardMouseController& controller = *context.Controller;
  // Whatever the pass holds (SPACE, the left button) is released however it ends.
  automation_detail::HeldInput held(&controller);
  LogLine(detail::TimePrefix() + "[探索详情]");

  // The outer loop runs over the buttons, so their order beats the order of the regions: with "获得"
  // recognised first and "遗物" second, "遗物" is clicked. The break keeps it to one click per pass.
  for (const ResultButton& button : kResultButtons) {
    if (const OcrTextRegion* region = detail::FirstContainingAny(*ocr, button.Keywords)) {
      LogLine(std::string("  → 点击 [") + button.Label + "]");
      detail::ClickRegion(controller, *region);
      context.DelayAsync(500, token);
      break;
    }
  }

  const WPARAM space = static_cast<WPARAM>(KeyboardMouseController::GetKeyByStr("SPACE"));
  for (int i = 0; i < 3; ++i) {
    held.KeyDown("SPACE");
    context.DelayAsync(100, token);
    controller.PostMessage(controller.WindowHandle, WM_KEYUP, space, KeyboardMouseController::kKeyUpLParam);
    // The key-up was posted straight to the window, past the holder, so the holder must be told
    // that SPACE is no longer its to release.
    held.Forget("SPACE");
  }
  context.DelayAsync(100, token);

  // Counts passes, whether or not a long-press text is found: 1 and 2 press long, 3 goes on to the
  // column of clicks.
  longPressAttempts += 1;
  if (longPressAttempts < 3) {
    if (const OcrTextRegion* region = detail::FirstContaining(*ocr, "长按")) {
      LogLine("  → 点击并长按 [长按] 文字（2.5秒）- 尝试 " + std::to_string(longPressAttempts) + "/3");
      const int x = StateContext::ToClickCoordinate(region->Center.X);
      const int y = StateContext::ToClickCoordinate(region->Center.Y);
      held.ButtonDown(x, y, "left");
      context.DelayAsync(2500, token);
      held.ButtonUp("left");
    } else {
      LogLine("  → 未找到 [长按] 文字，使用空格键关闭 - 尝试 " + std::to_string(longPressAttempts) + "/3");
      held.KeyDown("SPACE");
      context.DelayAsync(2500, token);
      held.KeyUp("SPACE");
    }
    return;
  }

  LogLine("  → 长按尝试" + std::to_string(longPressAttempts) + "次未退出，执行滑动操作");
  const WindowSize size = WindowHelper::GetWindowSize(context.WindowHandle);
  const int x = (2 * size.Width) / 3;
  const int y0 = size.Height - 50;
  const int yEnd = size.Height / 2;
  // In a 1920 x 1080 window x is 1280, y runs from 1030 to 540 and the step is 49, giving eleven
  // clicks. Integer division can end the column up to 9 pixels below yEnd: at height 768 the step
  // is 33 and the last click is at 388, not 384.
  const int step = (y0 - yEnd) / 10;
  LogLine("  → 快速点击操作：从窗口2/3位置(" + std::to_string(x) + ", " + std::to_string(y0) + ")向上点击到(" +
          std::to_string(x) + ", " + std::to_string(yEnd) + ")");
  for (int i = 0; i <= 10; ++i) {
    const int y = y0 - i * step;
    LogLine("    点击位置: (" + std::to_string(x) + ", " + std::to_string(y) + ")");
    controller.Click(x, y, 0.02, "left");
    context.DelayAsync(50, token);
  }
  context.DelayAsync(500, token);
  // Reached only when no wait above was interrupted; otherwise the count stays at 3 or more and
  // the next pass repeats the clicks.
  longPressAttempts = 0;
}

// Resetting here makes the next visit to the screen begin with long presses again.
void ExploreDetailsState::Cleanup(StateContext&) {
  if (longPressAttempts > 0) {
    LogLine("  [清理] 重置长按尝试计数器 (" + std::to_string(longPressAttempts) + " → 0)");
    longPressAttempts = 0;
  }
}

}  // namespace zelvo::States
