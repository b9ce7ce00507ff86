#pragma once
// State MainMenu: clicks the main menu's entry buttons, once per recognition result.

#include "automation/IStateHandler.h"

namespace zelvo::States {

class MainMenuState final : public IStateHandler {
 public:
  void ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) override;
  void Cleanup(StateContext& context) override;
};

}  // namespace zelvo::States
