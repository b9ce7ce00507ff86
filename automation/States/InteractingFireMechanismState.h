#pragma once
// State InteractingFireMechanism: confirms the mechanism's dialog, or walks to the nearest
// ready fire mechanism (else a turret, preferring a teleport point then) and interacts.

#include "automation/IStateHandler.h"

namespace zelvo::States {

class InteractingFireMechanismState final : public IStateHandler {
 public:
  void ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) override;
  void Cleanup(StateContext& context) override;
};

}  // namespace zelvo::States
