/*
 * Turns numbers into log text through std::to_chars, which ignores the locale, and extracts the
 * text of an exception in flight.
 */
#include "automation/TextFormat.h"

#include <charconv>
#include <cmath>
#include <exception>

namespace zelvo::automation_detail {

std::string FormatFixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "∞" : "-∞";
  char buf[128];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  // A value whose digits overflow the buffer ends here, such as 1e200 with its 201 integer digits.
  if (res.ec != std::errc()) return "?";
  std::string text(buf, res.ptr);
  // Rounding can leave a sign on zero: -0.04 with one decimal becomes "-0.0", which is returned as
  // "0.0".
  if (text == "-0" || text.find_first_not_of("-0.") == std::string::npos) {
    if (!text.empty() && text[0] == '-') text.erase(0, 1);  // no "-0.0"
  }
  return text;
}

std::string FormatShortest(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "∞" : "-∞";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  if (res.ec != std::errc()) return "?";
  return std::string(buf, res.ptr);
}

std::string CurrentExceptionMessage() {
  try {
    // Rethrows the current exception to learn its type; with none being handled, this would call
    // std::terminate.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "未知错误";
  }
}

}  // namespace zelvo::automation_detail
