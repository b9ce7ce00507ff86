/*
 * Each pass takes a fresh entity list and camera position, asks FindPriorityDelivery for one
 * teleport point and walks there. No target is remembered, so a failed walk is simply reported and
 * the next pass chooses again.
 */
#include "automation/States/NavigatingState.h"

#include <iterator>

#include "automation/BattleObjects.h"
#include "automation/States/HandlerSupport.h"
#include "game_memory/BattleEntitiesAPI.h"
#include "platform/log.h"

namespace zelvo::States {
namespace {

// Labels of DeliveryPriorityList's kinds, in its order.
const char* const kDeliveryLabels[] = {"商店", "事件", "战斗2", "战斗", "精英战斗", "Boss"};

}  // namespace

// The zelvo:: qualifier matters: the bare name would find this member and call itself without end.
const std::vector<std::string>& NavigatingState::DeliveryPriorityList() { return zelvo::DeliveryPriorityList(); }

std::string NavigatingState::GetDeliveryTypeName(const std::string& className) {
  const std::vector<std::string>& kinds = DeliveryPriorityList();
  // Kinds and labels are paired by index, so both must keep the same order; a kind equal to the
  // third entry yields "战斗2". The double bound keeps a longer kind list from reading past the
  // labels.
  for (size_t i = 0; i < kinds.size() && i < std::size(kDeliveryLabels); ++i) {
    if (className == kinds[i]) return kDeliveryLabels[i];
  }
  return className;
}

void NavigatingState::ExecuteAsync(StateContext& context, OcrResultPtr, const CancellationToken& token) {
  LogLine("[导航中]");
  if (!context.BattleApi || !context.Controller) return;

  const EntityList entities = context.BattleApi->GetBattleEntities();
  const FVector camera = context.BattleApi->GetCameraLocation();
  const float radius = DeliveryRadius(detail::Settings(context).Battle);
  const EntityInfo* hit = entities ? FindPriorityDelivery(*entities, camera, radius) : nullptr;
  if (!hit) {
    LogLine("  ⚠ 未找到可导航的传送点");
    return;
  }
  LogLine("  → 找到目标: " + GetDeliveryTypeName(hit->ClassName));
  const FVector target = hit->Position;
  const bool ok = context.NavigateToTargetAsync(target, 60, true, token);
  LogLine(ok ? "  ✓ 导航成功" : "  ✗ 导航失败");
}

void NavigatingState::Cleanup(StateContext& context) {
  if (!context.Controller) return;
  LogLine("  [清理] 停止移动");
  context.Controller->DoSendKeyUp("W");
  context.Controller->DoSendKeyUp("LSHIFT");
}

}  // namespace zelvo::States
