#pragma once
// State SelectingRelic: gives the relic up and confirms.

#include "automation/IStateHandler.h"

namespace zelvo::States {

class SelectingRelicState final : public IStateHandler {
 public:
  void ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) override;
  void Cleanup(StateContext& context) override;
};

}  // namespace zelvo::States
