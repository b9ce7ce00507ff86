#pragma once
// State Navigating: walks to the teleport point of the highest-priority kind near the camera
// (FindPriorityDelivery within DeliveryRadius, automation/BattleObjects.h) and interacts there.

#include <string>
#include <vector>

#include "automation/IStateHandler.h"
#include "game_memory/GameRecords.h"

namespace zelvo::States {

class NavigatingState final : public IStateHandler {
 public:
  void ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) override;
  void Cleanup(StateContext& context) override;

  // The teleport points' class names, highest priority first.
  static const std::vector<std::string>& DeliveryPriorityList();
  // The label of a teleport point's class name ("商店", ...); any other text unchanged.
  static std::string GetDeliveryTypeName(const std::string& className);
};

}  // namespace zelvo::States
