#pragma once
// State ForceExiting: leaves the run through the game's pause menu.

#include "automation/IStateHandler.h"

namespace zelvo::States {

class ForceExitingState final : public IStateHandler {
 public:
  void ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) override;
  void Cleanup(StateContext& context) override;
};

}  // namespace zelvo::States
