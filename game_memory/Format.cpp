/*
 * Both functions let std::to_chars write into a stack buffer and copy the used part into the
 * result.
 */
#include "game_memory/Format.h"

#include <charconv>
#include <cmath>

namespace zelvo {

std::string FormatFixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // 512 characters hold a sign, the largest double's 309 integer digits, the point and 201
  // decimals.
  char buffer[512];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "NaN";
  return std::string(buffer, end);
}

std::string Hex(std::uint64_t value) {
  char buffer[17];
  // Sixteen digits suffice for 64 bits, so this conversion cannot fail.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value, 16);
  (void)ec;
  std::string text(buffer, end);
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace zelvo
