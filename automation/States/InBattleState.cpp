#include "automation/States/InBattleState.h"

#include <chrono>
#include <cmath>

#include "automation/BattleObjects.h"
#include "automation/HeldInput.h"
#include "automation/States/HandlerSupport.h"
#include "game_memory/BattleEntitiesAPI.h"
#include "platform/log.h"

namespace zelvo::States {
namespace {

// In game units; at 100 units to the metre this is 300 m.
constexpr float kBattlePointRadius = 30000.0f;
// At 200 ms a step, one approach walks for about two seconds at most.
constexpr int kApproachSteps = 10;
constexpr int kSearchSteps = 3;
// For one ordinary monster, passes 1 and 2 walk, 3 to 5 try the double jump and 6 gives up the
// run. A fight in between starts the count again.
constexpr int kJumpAt = 3;
constexpr int kForceExitAt = 6;
constexpr double kTap = 0.1;

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// not scanned.
bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

bool AnyContains(const std::vector<std::string>& names, std::string_view needle) {
  for (const std::string& name : names) {
    if (automation_detail::Contains(name, needle)) return true;
  }
  return false;
}

bool IsBossBattlePoint(const BattlePointInfo& point) {
  return automation_detail::Contains(point.Name, "Boss") && !automation_detail::Contains(point.Name, "Skill");
}

// More than `ms` have passed since `since` (a time stamp of `never` is long ago).
bool MoreThanMsSince(Clock::time_point since, Clock::time_point never, int ms) {
  if (since == never) return true;
  // The comparison is strict: with an interval of 500, a stamp exactly 500 ms old is not yet due.
  return since < Now() - std::chrono::milliseconds(ms);
}

}  // namespace

float InBattleState::CalculateDistance(const FVector& a, const FVector& b) { return StateContext::CalculateDistance(a, b); }

bool InBattleState::IsTargetableMonster(const EntityInfo& entity, const FVector& camera, float detectionRange) {
  // The namespace is needed: inside the class the bare name means this method, which would call
  // itself without end.
  return zelvo::IsTargetableMonster(entity, camera, detectionRange);
}

// One sign is enough: the class name's prefix, the entity's name, or a class it descends from. The
// answer decides both the approach distance and whether stuck passes are counted.
bool InBattleState::IsBoss(const EntityInfo& entity) {
  return StartsWith(entity.ClassName, "BP_Boss_") || automation_detail::Contains(entity.Name, "Boss") ||
         AnyContains(entity.ClassHierarchy, "Boss");
}

// The Id keeps monsters of the same name apart, so two of them do not add to one count.
std::string InBattleState::StuckKey(const EntityInfo& entity) { return entity.Name + "_" + std::to_string(entity.Id); }

void InBattleState::ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) {
  if (!context.BattleApi || !context.Controller) return;
  if (token.IsCancellationRequested()) {
    LogLine("[战斗中] 状态被取消，退出执行");
    return;
  }
  LogLine("[战斗中]");

  if (ocr) {
    if (automation_detail::AnyRegionContains(*ocr, {"坠入深渊", "探索详情"})) {
      LogLine("  ⚠ 检测到主界面，退出战斗");
      context.RequestReturnToMainMenu("战斗结束，检测到主界面");
      return;
    }
    if (automation_detail::AnyRegionContains(*ocr, {"复苏", "重生"})) {
      LogLine("  ⚠ 检测到复苏界面");
      context.RequestStateTransition(GameState::Reviving, "角色死亡，需要复苏");
      return;
    }
  }

  // Every failure from here on, an interruption included, ends the pass normally with its
  // "✗ 战斗错误" line; held keys and buttons are released on the way out.
  try {
    const BattleConfig& battle = detail::Settings(context).Battle;
    const EntityList list = context.BattleApi->GetBattleEntities();
    const FVector camera = context.BattleApi->GetCameraLocation();

    const EntityInfo* target = list ? NearestEntity(*list, camera,
                                                    [&](const EntityInfo& e) {
                                                      return IsTargetableMonster(e, camera, battle.MonsterDetectionRange);
                                                    })
                                    : nullptr;
    if (!target) {
      SearchWalk(context, camera, token);
      return;
    }

    const float targetDistance = CalculateDistance(camera, target->Position);
    const bool boss = IsBoss(*target);
    const float approach = boss ? battle.BossApproachDistance : battle.ApproachDistance;
    LogLine("  → 目标: " + target->Name + " (" + (boss ? "Boss" : "怪物") + ") 距离: " + detail::Metres(targetDistance) +
            "米 [靠近距离: " + detail::Metres(approach, 0) + "米]");
    if (targetDistance > approach) {
      Approach(context, *target, approach, boss, token);
    } else {
      Fight(context, *target, token);
    }
  } catch (...) {
    LogLine("  ✗ 战斗错误: " + automation_detail::CurrentExceptionMessage());
  }
}

void InBattleState::Approach(StateContext& context, EntityInfo target, float approachDistance, bool boss,
                             const CancellationToken& token) {
  KeyboardMouseController& controller = *context.Controller;
  automation_detail::HeldInput held(&controller);
  if (boss) {
    LogLine("  → 移动靠近Boss (不计入卡住检测)");
  } else {
    // The first approach creates the entry at 0 and makes it 1. Every approach pass counts, even
    // one that gained ground; only reaching fighting distance zeroes it.
    const std::int32_t n = ++monsterStuckCounts[StuckKey(target)];
    if (n >= kForceExitAt) {
      // All counts are dropped, not just this monster's, so that none carries over past the forced
      // exit.
      monsterStuckCounts.clear();
      LogLine("  ⚠ 普通怪物被卡住6次");
      context.RequestForceExit("普通怪物被卡住6次");
      return;
    }
    if (n >= kJumpAt) {
      LogLine("  ⚠ 普通怪物被卡住3次");
      // The full jump leaves W and LSHIFT held: released when this pass ends.
      held.Mark("W");
      held.Mark("LSHIFT");
      context.PerformDoubleJumpAsync(target.Position, false, true, token);
      return;
    }
    LogLine("  → 移动靠近 (尝试 " + std::to_string(n) + "/3)");
  }

  // The camera is turned before W goes down so that the walk starts towards the target.
  context.AdjustCameraToTargetAsync(target.Position, token);
  held.KeyDown("W");
  held.KeyDown("LSHIFT");
  for (int i = 0; i < kApproachSteps; ++i) {
    context.DelayAsync(200, token);
    // The copy would otherwise keep the position and life state read at the start of the pass.
    context.BattleApi->RefreshEntityPosition(target);
    if (target.IsDead) {
      LogLine("  ✓ 怪物已死亡，停止移动");
      break;
    }
    const float d = CalculateDistance(context.BattleApi->GetCameraLocation(), target.Position);
    if (d <= approachDistance) {
      LogLine("  ✓ 已接近目标 (" + detail::Metres(d) + "米 <= " + detail::Metres(approachDistance, 0) + "米)，停止移动");
      break;
    }
    // Steers on even steps only, about every 400 ms, to follow a moving target.
    if (i % 2 == 0) context.AdjustCameraToTargetAsync(target.Position, token);
  }
  held.KeyUp("LSHIFT");
  held.KeyUp("W");
}

void InBattleState::Fight(StateContext& context, EntityInfo target, const CancellationToken& token) {
  KeyboardMouseController& controller = *context.Controller;
  const BattleConfig& battle = detail::Settings(context).Battle;
  automation_detail::HeldInput held(&controller);

  // Looked up with find so that a monster never approached gets no entry merely by being fought.
  auto stuck = monsterStuckCounts.find(StuckKey(target));
  if (stuck != monsterStuckCounts.end()) stuck->second = 0;

  controller.SendKey("Z", kTap);
  context.DelayAsync(50, token);
  controller.SendKey("F", kTap);
  context.DelayAsync(50, token);

  // The taps and waits above take time, so the target is read again before the camera turns and a
  // skill is spent.
  context.BattleApi->RefreshEntityPosition(target);
  if (target.IsDead) return;
  context.AdjustCameraToTargetAsync(target.Position, token);

  UseSkill(context, token);

  // UseSkill comes once per pass, ahead of these attacks. A target that dies ends the round early,
  // and a count of 0 attacks not at all.
  for (int i = 0; i < battle.AttackCount; ++i) {
    context.BattleApi->RefreshEntityPosition(target);
    if (target.IsDead) return;
    context.AdjustCameraToTargetAsync(target.Position, token);
    // If a wait is interrupted while the button is down, the holder releases it on the way out.
    held.ButtonDown(-1, -1, "right");
    context.DelayAsync(battle.AttackInterval, token);
    held.ButtonUp("right");
    context.DelayAsync(battle.AttackRecoveryDelay, token);
  }
}

// One Q, then E until the counter reaches ESkillCount. Since Q itself takes the counter to 1, a
// count of 4 gives Q, E, E, E and then starts over. At most one skill is used per call.
void InBattleState::UseSkill(StateContext& context, const CancellationToken& token) {
  const BattleConfig& battle = detail::Settings(context).Battle;
  // The interval belongs to the skill about to be used and runs from the last skill of either
  // kind, so the Q after a finished cycle waits QSkillInterval from the last E.
  const int interval = eSkillCounter == 0 ? battle.QSkillInterval : battle.ESkillInterval;
  // Returns rather than waits, so the caller goes straight on to its attacks.
  if (!MoreThanMsSince(lastSkillTime, kNever, interval)) return;
  if (eSkillCounter == 0) {
    LogLine(detail::TimePrefix() + "→ 使用技能 Q");
    context.Controller->SendKey("Q", kTap);
    context.DelayAsync(100, token);
    lastSkillTime = Now();
    eSkillCounter += 1;
  } else if (eSkillCounter > 0 && eSkillCounter < battle.ESkillCount) {
    LogLine(detail::TimePrefix() + "→ 使用技能 E (" + std::to_string(eSkillCounter) + "/" +
            std::to_string(battle.ESkillCount) + ")");
    context.Controller->SendKey("E", kTap);
    context.DelayAsync(100, token);
    lastSkillTime = Now();
    eSkillCounter += 1;
    if (eSkillCounter >= battle.ESkillCount) {
      LogLine(detail::TimePrefix() + "✓ 技能循环完成，重置计数");
      eSkillCounter = 0;
    }
  }
}

void InBattleState::SearchWalk(StateContext& context, const FVector& camera, const CancellationToken& token) {
  KeyboardMouseController& controller = *context.Controller;
  const BattleConfig& battle = detail::Settings(context).Battle;
  automation_detail::HeldInput held(&controller);

  // Without a target the cycle is abandoned: the next fight opens with Q and no waiting time.
  if (eSkillCounter > 0 || lastSkillTime != kNever) {
    LogLine("  → 没有怪物，重置技能状态 (E计数: " + std::to_string(eSkillCounter) + " → 0, 清空技能计时)");
    eSkillCounter = 0;
    lastSkillTime = kNever;
  }

  const std::vector<BattlePointInfo> points = context.BattleApi->GetBattlePoints();
  const FVector player = context.BattleApi->GetPlayerLocation();
  const BattlePointInfo* best = nullptr;
  float bestDistance = 0.0f;
  for (const BattlePointInfo& point : points) {
    if (!IsBossBattlePoint(point)) continue;
    const float d = CalculateDistance(player, point.Position);
    // Written as a negated test so that a distance that is not a number is rejected too.
    if (!(d <= kBattlePointRadius)) continue;
    // The first point wins when two are equally near.
    if (!best || d < bestDistance) {
      best = &point;
      bestDistance = d;
    }
  }
  if (best) {
    LogLine(detail::TimePrefix() + "检测到战斗文字但无怪物，调整视角朝向" + "BattlePoint (" + best->Name + ", 距离 " +
            detail::Metres(bestDistance) + "米)");
    context.AdjustCameraToTargetAsync(best->Position, token);
  } else {
    LogLine(detail::TimePrefix() + "检测到战斗文字但无怪物，向前移动触发");
  }

  held.KeyDown("W");
  held.KeyDown("LSHIFT");
  // Walks up to three seconds, looking for a monster after each one. A null list counts as none
  // found and the walk goes on.
  for (int i = 0; i < kSearchSteps; ++i) {
    context.DelayAsync(1000, token);
    const EntityList list = context.BattleApi->GetBattleEntities();
    bool found = false;
    if (list) {
      for (const EntityInfo& entity : *list) {
        if (IsTargetableMonster(entity, camera, battle.MonsterDetectionRange)) {
          found = true;
          break;
        }
      }
    }
    if (found) {
      LogLine("  ✓ 检测到怪物，停止移动");
      break;
    }
  }
  held.KeyUp("LSHIFT");
  held.KeyUp("W");
  context.DelayAsync(500, token);
}

void InBattleState::Cleanup(StateContext& context) {
  // The releases are sent whether or not the keys are down. Without a controller they are skipped,
  // but the counters below are still reset.
  if (context.Controller) {
    LogLine("  [清理] 停止战斗动作");
    context.Controller->DoSendKeyUp("W");
    context.Controller->DoSendKeyUp("LSHIFT");
    context.Controller->MouseUp(-1, -1, "right");
  }
  bool reset = false;
  if (eSkillCounter > 0) {
    LogLine("  [清理] 重置E技能计数 (" + std::to_string(eSkillCounter) + " → 0)");
    eSkillCounter = 0;
    reset = true;
  }
  if (lastSkillTime != kNever) {
    LogLine("  [清理] 重置技能计时");
    lastSkillTime = kNever;
    reset = true;
  }
  // Left in place, old counts would let a monster met again go straight to the jump or the forced
  // exit.
  if (!monsterStuckCounts.empty()) {
    LogLine("  [清理] 清空怪物卡住计数 (" + std::to_string(monsterStuckCounts.size()) + "个记录)");
    monsterStuckCounts.clear();
    reset = true;
  }
  if (reset) LogLine("  [清理] 战斗状态完全重置");
}

}  // namespace zelvo::States
