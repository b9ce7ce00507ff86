#pragma once
// The machine's judgement of where the run stands: from one recognition result, the current
// state and the battle's entities near the camera, the state the run should be in, or none.
// Keeps nothing between calls; safe on several threads at once.

#include <functional>
#include <optional>

#include "automation/GameState.h"
#include "config/AppConfig.h"
#include "game_memory/BattleEntitiesAPI.h"
#include "game_window/WindowHelper.h"
#include "ocr/OcrEngine.h"

namespace zelvo {

// The two memory reads the decider makes.
class IBattleView {
 public:
  virtual ~IBattleView() = default;
  virtual EntityList GetBattleEntities() = 0;
  virtual FVector GetCameraLocation() = 0;
};

// The run's memory reader seen through IBattleView.
class BattleApiView final : public IBattleView {
 public:
  explicit BattleApiView(BattleEntitiesAPI& api) : api_(api) {}
  EntityList GetBattleEntities() override { return api_.GetBattleEntities(); }
  FVector GetCameraLocation() override { return api_.GetCameraLocation(); }

 private:
  BattleEntitiesAPI& api_;
};

class GameStateDecider {
 public:
  // `battle` null: no memory reader (only before a successful start-up). `windowSize` gives
  // the game window's client size.
  GameStateDecider(const BattleConfig& settings, IBattleView* battle, std::function<WindowSize()> windowSize);

  std::optional<GameState> Decide(const OcrEngine::OcrResult* ocr, GameState currentState) const;

  // The entity tests, cam being the camera location.
  bool IsFireMechanismNearby(const EntityInfo& entity, const FVector& cam) const;
  bool IsDeliveryNearby(const EntityInfo& entity, const FVector& cam) const;
  bool IsDeliveryInRange(const EntityInfo& entity, const FVector& cam) const;
  bool IsMonsterInRange(const EntityInfo& entity, const FVector& cam) const;

 private:
  const BattleConfig& settings_;
  IBattleView* battle_;
  std::function<WindowSize()> windowSize_;
};

}  // namespace zelvo
