#pragma once
// The objects of the battle map that the state decider and the state handlers look for: fire
// mechanisms, turrets, teleport points and monsters. The decider leads the run into a state
// only through the same test that the state's handler picks its object with, so a handler
// always finds what brought the run to it.

#include <string>
#include <vector>

#include "config/AppConfig.h"
#include "game_memory/GameRecords.h"

namespace zelvo {

// Around the camera, game units: mechanisms and turrets within 3 x ApproachDistance, at most
// 10000; teleport points within MonsterDetectionRange, at most 30000.
float FireMechanismRadius(const BattleConfig& settings);
float DeliveryRadius(const BattleConfig& settings);

// A ready, untriggered fire mechanism (by its class) within FireMechanismRadius.
bool IsReachableFireMechanism(const EntityInfo& entity, const FVector& camera, const BattleConfig& settings);
// A turret actor (by its own name) within FireMechanismRadius.
bool IsReachableTurret(const EntityInfo& entity, const FVector& camera, const BattleConfig& settings);
// A teleport point actor of one of the kinds of DeliveryPriorityList within `radius`.
bool IsNavigableDelivery(const EntityInfo& entity, const FVector& camera, float radius);
// A live, named monster or boss actor within `detectionRange` of the camera.
bool IsTargetableMonster(const EntityInfo& entity, const FVector& camera, float detectionRange);

// The teleport points' class names, highest priority first.
const std::vector<std::string>& DeliveryPriorityList();
// The first navigable teleport point of the highest-priority kind within `radius` (priority
// before distance, list order within a kind); null when none.
const EntityInfo* FindPriorityDelivery(const std::vector<EntityInfo>& entities, const FVector& camera, float radius);

// The entity nearest to the camera among those passing `accept`, the first listed among
// equal distances; null when none.
template <typename Accept>
const EntityInfo* NearestEntity(const std::vector<EntityInfo>& entities, const FVector& camera, Accept accept);

}  // namespace zelvo

#include "automation/StateContext.h"

namespace zelvo {

template <typename Accept>
const EntityInfo* NearestEntity(const std::vector<EntityInfo>& entities, const FVector& camera, Accept accept) {
  const EntityInfo* best = nullptr;
  float bestDistance = 0.0f;
  for (const EntityInfo& entity : entities) {
    if (!accept(entity)) continue;
    const float d = StateContext::CalculateDistance(camera, entity.Position);
    if (!best || d < bestDistance) {
      best = &entity;
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace zelvo
