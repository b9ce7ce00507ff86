/*
 * Picks one card from the recognition result passed in, then drives the following screens through
 * WaitAndClickAsync. The trace card is preferred, then the ranged weapon card, and giving up is
 * the fallback.
 */
#include "automation/States/SelectingBuffState.h"

#include "automation/States/HandlerSupport.h"
#include "platform/log.h"

namespace zelvo::States {
namespace {

// Cards on the right half of the screen only (a fixed x, whatever the window size).
bool RightHalf(const OcrTextRegion& region) { return region.Center.X > 640.0f; }

}  // namespace

void SelectingBuffState::ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) {
  if (!ocr || !context.Controller) return;
  LogLine("[选择Buff]");

  const OcrTextRegion* choice = nullptr;
  const char* line = nullptr;
  for (const OcrTextRegion& region : ocr->Regions) {
    // Both words must occur in the same text region; two neighbouring regions with one word each
    // do not count.
    if (automation_detail::RegionContains(region, "行迹") && automation_detail::RegionContains(region, "获取") &&
        RightHalf(region)) {
      choice = &region;
      line = "  → 行迹获取量提高";
      break;
    }
  }
  // A separate second scan makes preference outrank screen order: a ranged weapon card listed
  // first still loses to a trace card listed later.
  if (!choice) {
    for (const OcrTextRegion& region : ocr->Regions) {
      if (automation_detail::RegionContains(region, "远程武器") && RightHalf(region)) {
        choice = &region;
        line = "  → 远程武器伤害提高";
        break;
      }
    }
  }
  if (choice) {
    LogLine(line);
    detail::ClickRegion(*context.Controller, *choice);
    context.DelayAsync(300, token);
  } else {
    LogLine("  → 放弃");
    context.WaitAndClickAsync("放弃", 2000, token);
  }

  if (context.WaitAndClickAsync("选择", 2000, token)) context.DelayAsync(300, token);
  // Tried even when the click on "选择" did not succeed.
  if (context.WaitAndClickAsync("确定", 2000, token)) context.DelayAsync(3000, token);
}

void SelectingBuffState::Cleanup(StateContext&) {}

}  // namespace zelvo::States
