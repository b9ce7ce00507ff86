#pragma once
// State SelectingCandle: picks a candle by its name (or gives up), then confirms.

#include "automation/IStateHandler.h"

namespace zelvo::States {

class SelectingCandleState final : public IStateHandler {
 public:
  void ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) override;
  void Cleanup(StateContext& context) override;
};

}  // namespace zelvo::States
