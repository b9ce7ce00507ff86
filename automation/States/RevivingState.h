#pragma once
// State Reviving: holds the revive key until the revive prompt is gone.

#include "automation/IStateHandler.h"

namespace zelvo::States {

class RevivingState final : public IStateHandler {
 public:
  void ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) override;
  void Cleanup(StateContext& context) override;
};

}  // namespace zelvo::States
