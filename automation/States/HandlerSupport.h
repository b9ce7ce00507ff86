#pragma once
// Small helpers shared by the state handlers.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "automation/StateContext.h"
#include "automation/TextFormat.h"
#include "automation/TextMatch.h"
#include "game_window/KeyboardMouseController.h"
#include "ocr/OcrEngine.h"
#include "platform/clock.h"
#include "platform/guid.h"

namespace zelvo::States::detail {

// The Id of the last recognition result a handler class acted on; one per class, kept for
// the whole process and shared by its runs. Starts as a fresh random Id.
class LastResultId {
 public:
  // True, and `id` remembered, unless `id` is the one acted on last.
  bool TakeIfNew(const Guid& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (id == last_) return false;
    last_ = id;
    return true;
  }

 private:
  std::mutex mutex_;
  Guid last_ = Guid::NewGuid();
};

// The run's settings, or the defaults when the context has none.
inline const AppConfig& Settings(const StateContext& context) {
  static const AppConfig defaults;
  return context.Config ? *context.Config : defaults;
}

// "[HH:mm:ss] " of the local time.
inline std::string TimePrefix() {
  std::string prefix = "[";
  prefix += LocalTimeHms();
  prefix += "] ";
  return prefix;
}

// A distance in game units as metres with `decimals` digits.
inline std::string Metres(float units, int decimals = 1) {
  return automation_detail::FormatFixed(units / 100.0f, decimals);
}

// Clicks a region's centre (truncated to whole client pixels), 0.02 s after the click.
inline void ClickRegion(KeyboardMouseController& controller, const OcrTextRegion& region) {
  controller.Click(StateContext::ToClickCoordinate(region.Center.X), StateContext::ToClickCoordinate(region.Center.Y),
                   0.02, "left");
}

// The first region that contains `needle`; null when none.
inline const OcrTextRegion* FirstContaining(const OcrEngine::OcrResult& ocr, std::string_view needle) {
  for (const OcrTextRegion& region : ocr.Regions) {
    if (automation_detail::RegionContains(region, needle)) return &region;
  }
  return nullptr;
}

// The first region that contains any of `needles`; null when none.
inline const OcrTextRegion* FirstContainingAny(const OcrEngine::OcrResult& ocr,
                                               std::initializer_list<std::string_view> needles) {
  for (const OcrTextRegion& region : ocr.Regions) {
    if (automation_detail::RegionContainsAny(region, needles)) return &region;
  }
  return nullptr;
}

inline std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

}  // namespace zelvo::States::detail
