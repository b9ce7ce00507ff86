#pragma once
// State ClosingUI: closes reward and result popups, once per recognition result.

#include "automation/IStateHandler.h"

namespace zelvo::States {

class ClosingUIState final : public IStateHandler {
 public:
  void ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) override;
  void Cleanup(StateContext& context) override;
};

}  // namespace zelvo::States
