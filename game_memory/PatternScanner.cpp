#include "game_memory/PatternScanner.h"

#include <algorithm>

namespace zelvo {

PatternScanner::PatternScanner(const std::vector<std::uint8_t>& bytes, const std::vector<bool>& mask)
    : bytes_(bytes), mask_(mask.begin(), mask.end()) {
  // Longest run of fixed bytes; the first of equal length.
  std::size_t runStart = 0;
  for (std::size_t i = 0; i <= bytes_.size(); ++i) {
    if (i == bytes_.size() || !mask_[i]) {
      if (i - runStart > anchorLength_) {
        anchor_ = runStart;
        anchorLength_ = i - runStart;
      }
      runStart = i + 1;
    }
  }
  anchorLength_ = std::min(anchorLength_, kMaxAnchor);
  if (anchorLength_ < 2) return;
  lastPosition_.assign(kTableSize, 0);
  const std::uint8_t* a = bytes_.data() + anchor_;
  const std::size_t m1 = anchorLength_ - 1;
  // After a candidate at the last pair, the next window whose last pair can hash the same.
  std::size_t previousOfLast = 0;
  const std::uint32_t lastHash = Hash(a[m1 - 1], a[m1]);
  for (std::size_t p = 1; p <= m1; ++p) {
    const std::uint32_t h = Hash(a[p - 1], a[p]);
    if (h == lastHash && p < m1) previousOfLast = p;
    lastPosition_[h] = static_cast<std::uint8_t>(p);
  }
  shiftAfterCandidate_ = m1 - previousOfLast;
}

bool PatternScanner::MatchesAt(const std::uint8_t* at) const {
  const std::size_t n = bytes_.size();
  for (std::size_t j = 0; j < n; ++j) {
    if (mask_[j] && at[j] != bytes_[j]) return false;
  }
  return true;
}

}  // namespace zelvo
