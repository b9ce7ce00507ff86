#pragma once
// State SelectingBuff: picks a buff card by its text (or gives up), then confirms.

#include "automation/IStateHandler.h"

namespace zelvo::States {

class SelectingBuffState final : public IStateHandler {
 public:
  void ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) override;
  void Cleanup(StateContext& context) override;
};

}  // namespace zelvo::States
