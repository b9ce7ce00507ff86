/*
 * Decides which entities of the battle map count as targets, using class or name, status flags and
 * distance from the camera. The tests keep no state and read only their arguments and constant
 * tables. The delivery kinds come from a single list that serves both as the filter in
 * IsNavigableDelivery and as the ranking in FindPriorityDelivery.
 */
#include "automation/BattleObjects.h"

#include <algorithm>
#include <string_view>

#include "automation/TextMatch.h"

namespace zelvo {
namespace {

constexpr float kMechanismRadiusLimit = 10000.0f;
constexpr float kDeliveryRadiusLimit = 30000.0f;
constexpr const char* kFireMechanismClass = "BP_OpenUIMechanism_Rouge_C";
constexpr const char* kTurretName = "BP_Paotai_Rouge01_C";

// rfind with start position 0 compares only at the beginning of the text instead of searching all
// of it.
bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

bool Within(const EntityInfo& entity, const FVector& camera, float radius) {
  // The radius is inclusive: an entity exactly on the limit passes.
  return StateContext::CalculateDistance(camera, entity.Position) <= radius;
}

}  // namespace

float FireMechanismRadius(const BattleConfig& settings) {
  // An ApproachDistance of 300 gives 900; 5000 would give 15000 and is cut to 10000.
  return std::min(3.0f * settings.ApproachDistance, kMechanismRadiusLimit);
}

float DeliveryRadius(const BattleConfig& settings) {
  return std::min(settings.MonsterDetectionRange, kDeliveryRadiusLimit);
}

bool IsReachableFireMechanism(const EntityInfo& entity, const FVector& camera, const BattleConfig& settings) {
  // Instances are named after their class with a suffix: the class tells what it is.
  return entity.ClassName == kFireMechanismClass && entity.IsMechanismReady && !entity.IsMechanismTriggered &&
         Within(entity, camera, FireMechanismRadius(settings));
}

bool IsReachableTurret(const EntityInfo& entity, const FVector& camera, const BattleConfig& settings) {
  return entity.IsActor && entity.Name == kTurretName && Within(entity, camera, FireMechanismRadius(settings));
}

const std::vector<std::string>& DeliveryPriorityList() {
  // The order is the ranking, so moving an entry changes which delivery is chosen. The local
  // static is built once, even if two threads make the first call together.
  static const std::vector<std::string> list = {
      "BP_RougeLikeDelivery_Shop_C",        "BP_RougeLikeDelivery_Event_C",      "BP_RougeLikeDelivery_Battle_2_C",
      "BP_RougeLikeDelivery_Battle_C",      "BP_RougeLikeDelivery_EliteBattle_C", "BP_RougeLikeDelivery_Boss_C",
  };
  return list;
}

bool IsNavigableDelivery(const EntityInfo& entity, const FVector& camera, float radius) {
  if (!entity.IsActor) return false;
  const std::vector<std::string>& kinds = DeliveryPriorityList();
  if (std::find(kinds.begin(), kinds.end(), entity.ClassName) == kinds.end()) return false;
  return Within(entity, camera, radius);
}

const EntityInfo* FindPriorityDelivery(const std::vector<EntityInfo>& entities, const FVector& camera, float radius) {
  // Kinds form the outer loop, so a shop delivery at the edge of the radius beats a boss delivery
  // right beside the camera. The result points into `entities` and is valid only while that vector
  // is unchanged.
  for (const std::string& className : DeliveryPriorityList()) {
    for (const EntityInfo& entity : entities) {
      if (entity.ClassName == className && IsNavigableDelivery(entity, camera, radius)) return &entity;
    }
  }
  return nullptr;
}

bool IsTargetableMonster(const EntityInfo& entity, const FVector& camera, float detectionRange) {
  if (!entity.IsActor) return false;
  // The class prefix alone isn't enough: the hierarchy must also hold a name containing
  // "MonsterCharacter". An entity with an empty hierarchy is therefore rejected.
  if (!StartsWith(entity.ClassName, "BP_Mon_") && !StartsWith(entity.ClassName, "BP_Boss_")) return false;
  bool monsterCharacter = false;
  for (const std::string& name : entity.ClassHierarchy) {
    if (automation_detail::Contains(name, "MonsterCharacter")) {
      monsterCharacter = true;
      break;
    }
  }
  if (!monsterCharacter) return false;
  // The text "None" is treated like an empty name.
  if (entity.Name.empty() || entity.Name == "None") return false;
  if (entity.IsDead) return false;
  return Within(entity, camera, detectionRange);
}

}  // namespace zelvo
