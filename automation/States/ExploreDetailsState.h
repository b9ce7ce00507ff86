#pragma once
// State ExploreDetails: leaves the exploration-details screen, escalating from clicks and
// SPACE presses to long presses to a swipe of clicks.

#include <cstdint>

#include "automation/IStateHandler.h"

namespace zelvo::States {

class ExploreDetailsState final : public IStateHandler {
 public:
  void ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) override;
  void Cleanup(StateContext& context) override;

  // Passes made since the last swipe.
  std::int32_t LongPressAttempts() const { return longPressAttempts; }

 private:
  std::int32_t longPressAttempts = 0;
};

}  // namespace zelvo::States
