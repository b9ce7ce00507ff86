#include "automation/States/InteractingFireMechanismState.h"

#include <algorithm>

#include "automation/BattleObjects.h"
#include "automation/States/HandlerSupport.h"
#include "game_memory/BattleEntitiesAPI.h"
#include "platform/log.h"

namespace zelvo::States {
void InteractingFireMechanismState::ExecuteAsync(StateContext& context, OcrResultPtr ocr,
                                                 const CancellationToken& token) {
  if (!context.BattleApi || !context.Controller) return;
  LogLine("[簧火机关交互]");

  if (ocr) {
    if (const OcrTextRegion* confirm = detail::FirstContaining(*ocr, "确定")) {
      LogLine("  → 点击 [确定]");
      detail::ClickRegion(*context.Controller, *confirm);
      context.DelayAsync(500, token);
      return;
    }
  }

  try {
    const EntityList list = context.BattleApi->GetBattleEntities();
    static const std::vector<EntityInfo> kNone;
    const std::vector<EntityInfo>& entities = list ? *list : kNone;
    const FVector camera = context.BattleApi->GetCameraLocation();

    const BattleConfig& settings = detail::Settings(context).Battle;

    // The decider's tests: what brought the run here is found here.
    const EntityInfo* target = NearestEntity(
        entities, camera, [&](const EntityInfo& e) { return IsReachableFireMechanism(e, camera, settings); });
    if (!target) {
      const EntityInfo* turret = NearestEntity(
          entities, camera, [&](const EntityInfo& e) { return IsReachableTurret(e, camera, settings); });
      if (turret) {
        LogLine("  → 检测到炮台，查找附近传送点");
        struct Listed {
          const EntityInfo* Entity;
          float Distance;
        };
        std::vector<Listed> deliveries;
        for (const EntityInfo& e : entities) {
          if (e.IsActor && automation_detail::Contains(e.ClassName, "RougeLikeDelivery")) {
            deliveries.push_back(Listed{&e, StateContext::CalculateDistance(camera, e.Position)});
          }
        }
        std::stable_sort(deliveries.begin(), deliveries.end(),
                         [](const Listed& a, const Listed& b) { return a.Distance < b.Distance; });
        if (!deliveries.empty()) {
          LogLine("  → 发现 " + std::to_string(deliveries.size()) + " 个传送点");
          for (size_t i = 0; i < std::min<size_t>(3, deliveries.size()); ++i) {
            LogLine("    - " + deliveries[i].Entity->ClassName + " 距离: " + detail::Metres(deliveries[i].Distance) +
                    "米");
          }
        }
        if (const EntityInfo* hit = FindPriorityDelivery(entities, camera, DeliveryRadius(settings))) {
          LogLine("  → 优先导航到传送点: " + hit->ClassName);
          target = hit;
        } else {
          target = turret;
        }
      }
    }
    if (!target) {
      LogLine("  ✗ 未找到簧火机关");
      return;
    }

    const FVector position = target->Position;
    LogLine("  → 簧火机关距离: " + detail::Metres(StateContext::CalculateDistance(camera, position)) + "米");
    const bool ok = context.NavigateToTargetAsync(position, 20, true, token);
    LogLine(ok ? "  ✓ 簧火交互完成" : "  ✗ 簧火导航失败");
    context.DelayAsync(2000, token);
  } catch (...) {
    LogLine("  ✗ 簧火机关检测失败: " + automation_detail::CurrentExceptionMessage());
  }
}

void InteractingFireMechanismState::Cleanup(StateContext& context) {
  if (!context.Controller) return;
  LogLine("  [清理] 停止移动");
  context.Controller->DoSendKeyUp("W");
  context.Controller->DoSendKeyUp("LSHIFT");
}

}  // namespace zelvo::States
