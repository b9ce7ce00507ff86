/*
 * Clicks the give-up text if the given result holds it, then waits for the confirm button. The
 * confirm step is tried either way, so a pass that starts on the confirm dialog can still finish
 * it.
 */
#include "automation/States/SelectingRelicState.h"

#include "automation/States/HandlerSupport.h"
#include "platform/log.h"

namespace zelvo::States {

void SelectingRelicState::ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) {
  if (!ocr || !context.Controller) return;
  LogLine("[选择遗物] → 放弃");
  if (const OcrTextRegion* giveUp = detail::FirstContaining(*ocr, "放弃")) {
    detail::ClickRegion(*context.Controller, *giveUp);
    context.DelayAsync(1000, token);
  }
  if (context.WaitAndClickAsync("确定", 2000, token)) context.DelayAsync(2000, token);
}

void SelectingRelicState::Cleanup(StateContext&) {}

}  // namespace zelvo::States
