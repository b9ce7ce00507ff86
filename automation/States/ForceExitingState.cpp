#include "automation/States/ForceExitingState.h"

#include "automation/States/HandlerSupport.h"
#include "platform/log.h"

namespace zelvo::States {

void ForceExitingState::ExecuteAsync(StateContext& context, OcrResultPtr, const CancellationToken& token) {
  if (!context.Controller) return;
  LogLine(detail::TimePrefix() + "[强制退出深渊]");
  // Every failure, an interruption included, ends the pass normally with its line.
  try {
    LogLine("  → 按 ESC 打开菜单");
    context.Controller->SendKey("ESCAPE", 0.1);
    context.DelayAsync(1000, token);
    LogLine("  → 点击 [暂离]");
    const bool ok = context.WaitAndClickAsync("暂离", 10000, token);
    if (ok) {
      context.DelayAsync(500, token);
      LogLine("  ✓ 强制退出完成");
      context.DelayAsync(3000, token);
    }
  } catch (...) {
    LogLine("  ✗ 强制退出失败: " + automation_detail::CurrentExceptionMessage());
  }
}

void ForceExitingState::Cleanup(StateContext&) {}

}  // namespace zelvo::States
