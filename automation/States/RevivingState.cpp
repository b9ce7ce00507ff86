/*
 * Holds X down while waiting for the revive text to vanish, with a scope guard and Cleanup both
 * able to release the key.
 */
#include "automation/States/RevivingState.h"

#include "automation/HeldInput.h"
#include "automation/States/HandlerSupport.h"
#include "platform/log.h"

namespace zelvo::States {

void RevivingState::ExecuteAsync(StateContext& context, OcrResultPtr, const CancellationToken& token) {
  if (!context.Controller) return;
  KeyboardMouseController* controller = context.Controller;
  LogLine("[复苏中]");
  // X is released however the wait ends.
  automation_detail::ScopeExit releaseX([controller] { controller->DoSendKeyUp("X"); });
  // The guard already exists at this point, so X is also released if the key press itself throws.
  controller->SendKeyDown("X");
  const bool ok = context.WaitForTextDisappearAsync("复苏", 3000, token);
  LogLine(ok ? "  → 复苏完成" : "  → 复苏超时");
}

void RevivingState::Cleanup(StateContext& context) {
  if (!context.Controller) return;
  LogLine("  [清理] 释放 X 键");
  context.Controller->DoSendKeyUp("X");
}

}  // namespace zelvo::States
