#pragma once
// Matching recognised texts: a region matches a searched text when its Text contains it as
// a substring, byte for byte (UTF-8, so code unit for code unit), case-sensitive.

#include <initializer_list>
#include <string>
#include <string_view>

#include "ocr/OcrEngine.h"

namespace zelvo::automation_detail {

inline bool Contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

inline bool RegionContains(const OcrTextRegion& region, std::string_view needle) {
  return Contains(region.Text, needle);
}

inline bool RegionContainsAny(const OcrTextRegion& region, std::initializer_list<std::string_view> needles) {
  for (std::string_view n : needles) {
    if (RegionContains(region, n)) return true;
  }
  return false;
}

// Some region contains at least one of the needles.
inline bool AnyRegionContains(const OcrEngine::OcrResult& ocr, std::initializer_list<std::string_view> needles) {
  for (const OcrTextRegion& r : ocr.Regions) {
    if (RegionContainsAny(r, needles)) return true;
  }
  return false;
}

}  // namespace zelvo::automation_detail
