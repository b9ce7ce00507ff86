#include "automation/States/MainMenuState.h"

#include <limits>
#include <mutex>

#include "automation/States/HandlerSupport.h"
#include "platform/guid.h"
#include "platform/log.h"

namespace zelvo::States {
namespace {

// The Id of the last result this handler acted on; one value for the whole process.
detail::LastResultId g_lastOcrResultId;

// y + offset without overflow.
int Offset(int y, int offset) {
  const long long v = static_cast<long long>(y) + offset;
  return v > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(v);
}

}  // namespace

void MainMenuState::ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) {
  if (!ocr || !context.Controller) return;
  if (!g_lastOcrResultId.TakeIfNew(ocr->Id)) {  // this screen was handled already
    context.DelayAsync(1000, token);
    return;
  }

  std::vector<std::string> texts;
  texts.reserve(ocr->Regions.size());
  for (const OcrTextRegion& region : ocr->Regions) texts.push_back(region.Text);
  LogLine("[主菜单] 识别到的文本: " + detail::Join(texts, ", "));

  const OcrTextRegion* target = detail::FirstContainingAny(*ocr, {"坠入深渊", "开始探索", "继续探索", "确定", "前往"});
  if (!target) return;
  const int x = StateContext::ToClickCoordinate(target->Center.X);
  const int y = Offset(StateContext::ToClickCoordinate(target->Center.Y), target->Text == "坠入深渊" ? 20 : 0);
  context.Controller->Click(x, y, 0.02, "left");
  context.DelayAsync(1000, token);
}

void MainMenuState::Cleanup(StateContext&) {}

}  // namespace zelvo::States
