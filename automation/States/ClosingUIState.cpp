/*
 * Closes a popup with one click per recognition result. A known popup text leads to a click in the
 * window's top-right corner, a lone confirmation text to a click on that text, and neither to a
 * short wait.
 */
#include "automation/States/ClosingUIState.h"

#include <algorithm>
#include <mutex>

#include "automation/States/HandlerSupport.h"
#include "game_window/WindowHelper.h"
#include "platform/guid.h"
#include "platform/log.h"

namespace zelvo::States {
namespace {

// The Id of the last result this handler acted on; one value for the whole process.
detail::LastResultId g_lastOcrResultId;

}  // namespace

void ClosingUIState::ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) {
  if (!ocr || !context.Controller) return;
  // The Id is remembered before anything is clicked, so a pass that is interrupted later does not
  // act on the same result again.
  if (!g_lastOcrResultId.TakeIfNew(ocr->Id)) {
    context.DelayAsync(500, token);
    return;
  }
  LogLine("[关闭UI]");

  // The pointers lead into ocr->Regions, which must stay alive and unchanged while they are used.
  std::vector<const OcrTextRegion*> matches;
  for (const OcrTextRegion& region : ocr->Regions) {
    if (automation_detail::RegionContainsAny(
            region, {"点击空白", "探索完成", "探索成功", "激活套装", "获得烛芯", "获得遗物", "点击任意"})) {
      matches.push_back(&region);
    }
  }
  if (matches.empty()) {
    if (const OcrTextRegion* confirm = detail::FirstContaining(*ocr, "确定")) {
      detail::ClickRegion(*context.Controller, *confirm);
      context.DelayAsync(500, token);
    } else {
      context.DelayAsync(200, token);
    }
    return;
  }

  std::vector<std::string> firstThree;
  for (size_t i = 0; i < std::min<size_t>(3, matches.size()); ++i) firstThree.push_back(matches[i]->Text);
  const std::string shown = detail::Join(firstThree, ", ");
  LogLine("  → 检测到: " + shown);
  // Only the first three matches are searched here; a completion text among them adds 1.5 s before
  // the click.
  if (automation_detail::Contains(shown, "探索完成")) context.DelayAsync(1500, token);

  const WindowSize size = WindowHelper::GetWindowSize(context.WindowHandle);
  // At a width of 1920 this is the point (1910, 10).
  context.Controller->Click(size.Width - 10, 10, 0.02, "left");  // the client area's top-right corner
  context.DelayAsync(500, token);
  LogLine("  ✓ 已点击右上角");
}

void ClosingUIState::Cleanup(StateContext&) {}

}  // namespace zelvo::States
