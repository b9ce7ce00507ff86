#include "automation/States/NavigatingState.h"

#include "automation/States/HandlerSupport.h"
#include "game_memory/BattleEntitiesAPI.h"
#include "platform/log.h"

namespace zelvo::States {
namespace {

constexpr float kDeliveryRadius = 30000.0f;

struct DeliveryKind {
  const char* ClassName;
  const char* Label;
};

const DeliveryKind kDeliveryKinds[] = {
    {"BP_RougeLikeDelivery_Shop_C", "商店"},
    {"BP_RougeLikeDelivery_Event_C", "事件"},
    {"BP_RougeLikeDelivery_Battle_2_C", "战斗2"},
    {"BP_RougeLikeDelivery_Battle_C", "战斗"},
    {"BP_RougeLikeDelivery_EliteBattle_C", "精英战斗"},
    {"BP_RougeLikeDelivery_Boss_C", "Boss"},
};

}  // namespace

const std::vector<std::string>& NavigatingState::DeliveryPriorityList() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> names;
    for (const DeliveryKind& kind : kDeliveryKinds) names.emplace_back(kind.ClassName);
    return names;
  }();
  return list;
}

std::string NavigatingState::GetDeliveryTypeName(const std::string& className) {
  for (const DeliveryKind& kind : kDeliveryKinds) {
    if (className == kind.ClassName) return kind.Label;
  }
  return className;
}

const EntityInfo* NavigatingState::FindPriorityDelivery(const std::vector<EntityInfo>& entities,
                                                        const FVector& camera) {
  for (const std::string& className : DeliveryPriorityList()) {
    for (const EntityInfo& entity : entities) {
      if (entity.IsActor && entity.ClassName == className &&
          StateContext::CalculateDistance(camera, entity.Position) <= kDeliveryRadius) {
        return &entity;
      }
    }
  }
  return nullptr;
}

void NavigatingState::ExecuteAsync(StateContext& context, OcrResultPtr, const CancellationToken& token) {
  LogLine("[导航中]");
  if (!context.BattleApi || !context.Controller) return;

  const EntityList entities = context.BattleApi->GetBattleEntities();
  const FVector camera = context.BattleApi->GetCameraLocation();
  const EntityInfo* hit = entities ? FindPriorityDelivery(*entities, camera) : nullptr;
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
