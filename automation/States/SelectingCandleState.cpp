/*
 * Clicks the first available candle option by fixed preference, then presses the select button.
 * The option comes from the recognition result passed in, while the button is awaited afterwards.
 */
#include "automation/States/SelectingCandleState.h"

#include "automation/States/HandlerSupport.h"
#include "platform/log.h"

namespace zelvo::States {
namespace {

// Options on the right half of the screen only (a fixed x, whatever the window size).
const OcrTextRegion* FirstOnRight(const OcrEngine::OcrResult& ocr, std::string_view needle) {
  for (const OcrTextRegion& region : ocr.Regions) {
    // The comparison is strict, so a centre at exactly x = 640 is rejected.
    if (automation_detail::RegionContains(region, needle) && region.Center.X > 640.0f) return &region;
  }
  return nullptr;
}

}  // namespace

void SelectingCandleState::ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) {
  if (!ocr || !context.Controller) return;
  LogLine("[选择烛芯]");

  struct Option {
    const char* Text;
    const char* Line;
  };
  static constexpr Option kOptions[] = {
      {"噬影蝶", "  → 噬影蝶"},
      {"浮海月", "  → 浮海月"},
      {"放弃", "  → 放弃"},
  };
  // The outer loop runs over the options, not the regions, so table order decides: "浮海月" is
  // clicked only if "噬影蝶" is absent on the right, wherever the two stand in the result.
  for (const Option& option : kOptions) {
    if (const OcrTextRegion* region = FirstOnRight(*ocr, option.Text)) {
      LogLine(option.Line);
      detail::ClickRegion(*context.Controller, *region);
      context.DelayAsync(300, token);
      break;
    }
  }

  // Runs even if no option matched and nothing was clicked.
  if (context.WaitAndClickAsync("选择", 2000, token)) context.DelayAsync(2000, token);
}

void SelectingCandleState::Cleanup(StateContext&) {}

}  // namespace zelvo::States
