#pragma once
// Finds a byte pattern with wildcards in a buffer: the longest run of fixed bytes is located
// with a skip table over byte pairs, and every occurrence is then checked in full.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zelvo {

class PatternScanner {
 public:
  // `mask[i]` true: bytes[i] must match. Sizes must be equal.
  PatternScanner(const std::vector<std::uint8_t>& bytes, const std::vector<bool>& mask);

  std::size_t Length() const { return bytes_.size(); }

  // Calls onMatch(i) in ascending order for every i with i + Length() <= size at which the
  // pattern matches.
  template <typename OnMatch>
  void Scan(const std::uint8_t* data, std::size_t size, OnMatch&& onMatch) const;

 private:
  bool MatchesAt(const std::uint8_t* at) const;
  static std::uint32_t Hash(std::uint8_t previous, std::uint8_t current) {
    return (static_cast<std::uint32_t>(previous) << 4 ^ current) & (kTableSize - 1);
  }

  static constexpr std::uint32_t kTableSize = 4096;
  static constexpr std::size_t kMaxAnchor = 255;  // positions fit the table's bytes

  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> mask_;
  std::size_t anchor_ = 0;        // start of the longest fixed run in the pattern
  std::size_t anchorLength_ = 0;  // its length (0: the pattern is all wildcards)
  // For each pair hash, the largest position p in [1, anchorLength_ - 1] of the anchor whose
  // pair (p - 1, p) has that hash, or 0.
  std::vector<std::uint8_t> lastPosition_;
  std::size_t shiftAfterCandidate_ = 1;
};

template <typename OnMatch>
void PatternScanner::Scan(const std::uint8_t* data, std::size_t size, OnMatch&& onMatch) const {
  const std::size_t n = bytes_.size();
  if (n == 0 || size < n) return;
  const std::size_t last = size - n;  // last possible match start
  if (anchorLength_ == 0) {
    for (std::size_t i = 0; i <= last; ++i) onMatch(i);
    return;
  }
  const std::uint8_t* anchor = bytes_.data() + anchor_;
  if (anchorLength_ == 1) {
    const std::uint8_t* p = data + anchor_;
    const std::uint8_t* stop = data + anchor_ + last + 1;  // one past the last anchor start
    while (p < stop) {
      const void* hit = std::memchr(p, anchor[0], static_cast<std::size_t>(stop - p));
      if (hit == nullptr) break;
      const auto* q = static_cast<const std::uint8_t*>(hit);
      const std::size_t i = static_cast<std::size_t>(q - data) - anchor_;
      if (MatchesAt(data + i)) onMatch(i);
      p = q + 1;
    }
    return;
  }
  // s: start of the anchor in the window, from anchor_ to anchor_ + last. Pairs that do not
  // occur in the anchor are skipped with a constant stride, so the loads do not wait for
  // each other.
  const std::size_t m1 = anchorLength_ - 1;
  const std::size_t eEnd = anchor_ + last + m1;  // largest window end
  const std::uint8_t* table = lastPosition_.data();
  std::size_t s = anchor_;
  for (;;) {
    std::size_t e = s + m1;
    std::uint8_t p;
    for (;;) {
      if (e > eEnd) return;
      p = table[Hash(data[e - 1], data[e])];
      if (p != 0) break;
      e += m1;
    }
    s = e - p;  // align the pair with its last place in the anchor
    if (p != m1) continue;
    if (data[s] == anchor[0] && std::memcmp(data + s, anchor, anchorLength_) == 0) {
      const std::size_t i = s - anchor_;
      if (MatchesAt(data + i)) onMatch(i);
    }
    s += shiftAfterCandidate_;
  }
}

}  // namespace zelvo
