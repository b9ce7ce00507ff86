#pragma once
// State InBattle: finds the nearest monster that can be fought, walks toward it or fights
// it with the skill cycle and right-button attacks, and searches when none is in range.

#include <cstdint>
#include <map>
#include <string>

#include "automation/IStateHandler.h"
#include "game_memory/GameRecords.h"
#include "platform/clock.h"

namespace zelvo::States {

class InBattleState final : public IStateHandler {
 public:
  InBattleState() = default;

  void ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) override;
  void Cleanup(StateContext& context) override;

  // Straight-line distance in game units (as StateContext::CalculateDistance).
  static float CalculateDistance(const FVector& a, const FVector& b);
  // A live monster or boss actor within `detectionRange` of the camera snapshot.
  static bool IsTargetableMonster(const EntityInfo& entity, const FVector& camera, float detectionRange);
  static bool IsBoss(const EntityInfo& entity);
  // The map key of a monster's approach count: Name + "_" + Id.
  static std::string StuckKey(const EntityInfo& entity);

  // Read-only views of the state kept across passes (tests and logs).
  const std::map<std::string, std::int32_t>& MonsterStuckCounts() const { return monsterStuckCounts; }
  std::int32_t ESkillCounter() const { return eSkillCounter; }
  bool HasSkillTime() const { return lastSkillTime != kNever; }

 private:
  static constexpr Clock::time_point kNever = Clock::time_point::min();

  void Approach(StateContext& context, EntityInfo target, float approachDistance, bool boss,
                const CancellationToken& token);
  void Fight(StateContext& context, EntityInfo target, const CancellationToken& token);
  void SearchWalk(StateContext& context, const FVector& camera, const CancellationToken& token);
  void UseSkill(StateContext& context, const CancellationToken& token);

  std::map<std::string, std::int32_t> monsterStuckCounts;
  std::int32_t eSkillCounter = 0;
  Clock::time_point lastSkillTime = kNever;
};

}  // namespace zelvo::States
