/*
 * Turns one recognition result, the current state and the entities near the camera into at most
 * one next state. Decide walks numbered rules from top to bottom and returns at the first that
 * settles the matter, so a rule's place is its priority and moving one changes behaviour. The
 * battle's memory is read only when no earlier text rule has returned. Entity reads that throw are
 * logged and count as nothing found, so the later text rules still get their turn.
 */
#include "automation/StateDecider.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "automation/BattleObjects.h"
#include "automation/StateContext.h"
#include "automation/TextFormat.h"
#include "automation/TextMatch.h"
#include "platform/log.h"

namespace zelvo {

using automation_detail::AnyRegionContains;
using automation_detail::RegionContains;
using automation_detail::RegionContainsAny;

namespace {

// A null list counts as no entities, so callers need no check of their own.
template <typename Test>
bool AnyEntity(const EntityList& entities, Test test) {
  if (!entities) return false;
  for (const EntityInfo& e : *entities) {
    if (test(e)) return true;
  }
  return false;
}

}  // namespace

// The settings are kept by reference and the battle view as a plain pointer, so both must outlive
// the decider. The window size is a callback because it is asked for only when rule 13 needs it,
// and then gives the size of that moment.
GameStateDecider::GameStateDecider(const BattleConfig& settings, IBattleView* battle,
                                   std::function<WindowSize()> windowSize)
    : settings_(settings), battle_(battle), windowSize_(std::move(windowSize)) {}

// The tests below are those the handlers pick their objects with (automation/BattleObjects.h).

bool GameStateDecider::IsFireMechanismNearby(const EntityInfo& e, const FVector& cam) const {
  return IsReachableFireMechanism(e, cam, settings_) || IsReachableTurret(e, cam, settings_);
}

// The limit is the smaller of the two distances: with an approach distance of 500 and a delivery
// radius of 3000 it is 1500, with 1200 it stays 3000. It is therefore never wider than the limit
// of IsDeliveryInRange.
bool GameStateDecider::IsDeliveryNearby(const EntityInfo& e, const FVector& cam) const {
  return IsNavigableDelivery(e, cam, std::min(3.0f * settings_.ApproachDistance, DeliveryRadius(settings_)));
}

bool GameStateDecider::IsDeliveryInRange(const EntityInfo& e, const FVector& cam) const {
  return IsNavigableDelivery(e, cam, DeliveryRadius(settings_));
}

bool GameStateDecider::IsMonsterInRange(const EntityInfo& e, const FVector& cam) const {
  return IsTargetableMonster(e, cam, settings_.MonsterDetectionRange);
}

// The current state alters the outcome in rules 4, 11, 12 and 13 only; the others look at texts
// and entities alone.
std::optional<GameState> GameStateDecider::Decide(const OcrEngine::OcrResult* ocr, GameState currentState) const {
  // 1. Nothing recognised at all.
  if (!ocr) return std::nullopt;
  const OcrEngine::OcrResult& r = *ocr;

  // 2. Main menu and the abyss entry.
  if (AnyRegionContains(r, {"坠入深渊", "构造之域", "乐土之国"})) return GameState::MainMenu;
  // 3. Reward, result and hint popups.
  if (AnyRegionContains(r, {"点击空白", "探索完成", "探索成功", "激活套装", "获得烛芯", "获得遗物", "点击任意"})) {
    return GameState::ClosingUI;
  }
  // 4. A forced exit is left only through the two rules above.
  if (currentState == GameState::ForceExiting) return std::nullopt;
  // 5. Revive, unless the same region is a relic reward.
  for (const OcrTextRegion& region : r.Regions) {
    if (RegionContains(region, "复苏") && !RegionContains(region, "获得遗物")) return GameState::Reviving;
  }
  // The buff choice, before the relic rule: its "上次探索过深渊" holds the relic's "上次探索过".
  if (AnyRegionContains(r, {"上次探索过深渊"})) return GameState::SelectingBuff;
  // 6. to 8. Choice screens.
  if (AnyRegionContains(r, {"上次探索过", "放弃", "选择1枚"})) return GameState::SelectingRelic;
  if (AnyRegionContains(r, {"探索详情"})) return GameState::ExploreDetails;
  if (AnyRegionContains(r, {"选择烛芯"})) return GameState::SelectingCandle;

  // 9. A ready mechanism or a turret near the camera, a teleport point nearby.
  bool deliveryNearby = false;
  if (battle_) {
    try {
      EntityList entities = battle_->GetBattleEntities();
      const FVector cam = battle_->GetCameraLocation();
      if (AnyEntity(entities, [&](const EntityInfo& e) { return IsFireMechanismNearby(e, cam); })) {
        // A dialog lying over the mechanism has to go first, so its text outranks the interaction.
        if (AnyRegionContains(r, {"确定"})) return GameState::ClosingUI;
        return GameState::InteractingFireMechanism;
      }
      deliveryNearby = AnyEntity(entities, [&](const EntityInfo& e) { return IsDeliveryNearby(e, cam); });
    } catch (...) {
      LogLine("  [StateDecider] 检测簧火机关失败: " + automation_detail::CurrentExceptionMessage());
      deliveryNearby = false;
    }
  }

  // 10. Navigation texts and teleport points.
  std::string navText;
  // Used beyond rule 10: the flag also holds a running navigation in rule 11 and blocks the
  // monster test of rule 12 and the menu of rule 13.
  bool hasNav = false;
  for (const OcrTextRegion& region : r.Regions) {
    if (RegionContainsAny(region, {"前往", "下一层"})) {
      if (hasNav) navText += ", ";
      navText += region.Text;
      hasNav = true;
    }
  }
  if (hasNav || deliveryNearby) {
    // Without a battle view deliveryNearby is still false, so a navigation text brought us here
    // and has to be enough by itself.
    if (!battle_) {
      LogLine("  [StateDecider] 检测到导航文字: " + navText);
      return GameState::Navigating;
    }
    try {
      // Entities and camera are read afresh rather than kept from rule 9. A text with no teleport
      // point in range does not return; it falls through to the rules below.
      EntityList entities = battle_->GetBattleEntities();
      const FVector cam = battle_->GetCameraLocation();
      if (AnyEntity(entities, [&](const EntityInfo& e) { return IsDeliveryInRange(e, cam); })) {
        LogLine("  [StateDecider] 检测到导航文字和传送点: " + navText);
        return GameState::Navigating;
      }
      LogLine("  [StateDecider] 检测到导航文字但无传送点，忽略");
    } catch (...) {
      LogLine("  [StateDecider] 检测传送点失败: " + automation_detail::CurrentExceptionMessage());
    }
  }

  // 11. Still travelling.
  if (hasNav && currentState == GameState::Navigating) return std::nullopt;

  // 12. Battle.
  if (battle_ && currentState != GameState::InBattle) {
    try {
      // The battle words suffice even when no monster can be read. A monster alone is weaker
      // evidence and counts only while no menu, choice or navigation text is on screen.
      if (AnyRegionContains(r, {"战斗", "驱散幽影"})) return GameState::InBattle;
      EntityList entities = battle_->GetBattleEntities();
      const FVector cam = battle_->GetCameraLocation();
      if (AnyEntity(entities, [&](const EntityInfo& e) { return IsMonsterInRange(e, cam); }) &&
          !AnyRegionContains(r, {"坠入深渊", "开始探索", "探索详情", "选择"}) && !hasNav) {
        LogLine("  [StateDecider] 检测到怪物，进入战斗");
        return GameState::InBattle;
      }
    } catch (...) {
      LogLine("  [StateDecider] 检测怪物失败: " + automation_detail::CurrentExceptionMessage());
    }
  }

  // 13. Main menu by its buttons.
  const bool mainText = AnyRegionContains(r, {"坠入深渊", "开始探索", "乐土之国"});
  bool continueButton = false;
  if (AnyRegionContains(r, {"继续探索"})) {
    const WindowSize size = windowSize_ ? windowSize_() : WindowSize{1920, 1080};
    const float w = static_cast<float>(size.Width);
    const float h = static_cast<float>(size.Height);
    for (const OcrTextRegion& region : r.Regions) {
      // The text counts as the menu's button only near the bottom-right corner: in a 1920 x 1080
      // window its centre must be at x >= 1440 and y >= 810.
      if (RegionContains(region, "继续探索") && region.Center.X >= 0.75f * w && region.Center.Y >= 0.75f * h) {
        continueButton = true;
        break;
      }
    }
  }
  if ((mainText || continueButton) && !hasNav && currentState != GameState::MainMenu) return GameState::MainMenu;

  // 14. A confirmation dialog.
  if (AnyRegionContains(r, {"确定"})) return GameState::ClosingUI;
  // 15.
  return std::nullopt;
}

}  // namespace zelvo
