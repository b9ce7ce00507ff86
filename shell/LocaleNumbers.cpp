/*
 * Converts int and float values to and from text using a QLocale's signs and decimal point.
 * Formatting first builds a plain C-style number, then Localize swaps in the locale's symbols.
 * Parsing runs the other way: trim, take a sign, collect ASCII digits, and, for floats, rebuild a
 * C-style string for std::from_chars. Text that does not parse raises NumberFormatError, as does
 * an integer out of range, whereas a float that is too large becomes infinity.
 */
#include "shell/LocaleNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace zelvo::shell {
namespace {

constexpr QChar kMinusSign(0x2212);

[[noreturn]] void ThrowFormat(const QString& text) {
  throw NumberFormatError("The input string '" + text.toStdString() + "' was not in a correct format.");
}

bool IsBlank(QChar c) { return c == QLatin1Char(' ') || (c.unicode() >= 0x09 && c.unicode() <= 0x0D); }

QString Trimmed(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

// Consumes a leading sign at `pos`; returns true when it is a minus.
bool TakeSign(const QString& s, qsizetype& pos, const QLocale& locale) {
  auto take = [&](const QString& sign) {
    if (!sign.isEmpty() && s.mid(pos, sign.size()) == sign) {
      pos += sign.size();
      return true;
    }
    return false;
  };
  // At most one sign is consumed. The ASCII hyphen and U+2212 are accepted in every locale, so a
  // typed or pasted minus works; in "--5" the second one is left for the caller to reject.
  if (take(locale.negativeSign()) || take(QStringLiteral("-")) || take(QString(kMinusSign))) return true;
  if (!take(locale.positiveSign())) take(QStringLiteral("+"));
  return false;
}

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Swaps the characters of a C-locale number for the locale's own symbols.
QString Localize(const std::string& plain, const QLocale& locale) {
  QString out;
  for (char c : plain) {
    switch (c) {
      case '-': out += locale.negativeSign(); break;
      case '+': out += locale.positiveSign(); break;
      case '.': out += locale.decimalPoint(); break;
      case 'e': out += locale.exponential(); break;
      default: out += QLatin1Char(c); break;
    }
  }
  return out;
}

}  // namespace

QString FormatInt(int value, const QLocale& locale) {
  return Localize(std::to_string(value), locale);
}

QString FormatFloat(float value, const QLocale& locale) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value < 0 ? locale.negativeSign() + QStringLiteral("∞") : QStringLiteral("∞");
  // Zero is handled apart so that -0.0f keeps its sign.
  if (value == 0.0f) return std::signbit(value) ? locale.negativeSign() + QStringLiteral("0") : QStringLiteral("0");

  // Shortest round-trip digits, as d.ddde±XX.
  char buf[64];
  // For 1234.5f this gives "1.2345e+03": digits becomes "12345" and exponent 3, so four digits go
  // before the point and the result is "1234.5".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  std::size_t ePos = sci.find('e');
  std::string digits = sci.substr(0, ePos);
  if (digits.size() > 1) digits.erase(1, 1);  // drop the point
  int exponent = std::atoi(sci.c_str() + ePos + 1);

  // Appends only (GCC 12 warns falsely about inserting at the front of a string).
  std::string plain = negative ? "-" : "";
  // Plain notation covers exponents -5 to 14: 1e-5f prints as "0.00001", while 1e-6f prints as
  // "1e-06" and 1e15f as "1e+15".
  if (exponent >= -5 && exponent < 15) {
    if (exponent >= 0) {
      std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= intDigits) {
        // Fewer digits than integer places: pad with zeros, so 1200 (digits "12", exponent 3) gets
        // two.
        plain.append(digits).append(intDigits - digits.size(), '0');
      } else {
        plain.append(digits, 0, intDigits).append(".").append(digits, intDigits);
      }
    } else {
      plain.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
    }
  } else {
    plain.append(digits, 0, 1);
    if (digits.size() > 1) plain.append(".").append(digits, 1);
    char exp[16];
    std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    plain.append(exp);
  }
  return Localize(plain, locale);
}

int ParseInt(const QString& text, const QLocale& locale) {
  QString s = Trimmed(text);
  qsizetype pos = 0;
  bool negative = TakeSign(s, pos, locale);
  if (pos >= s.size()) ThrowFormat(text);
  long long value = 0;
  bool overflow = false;
  for (; pos < s.size(); ++pos) {
    if (!IsDigit(s[pos])) ThrowFormat(text);
    // After overflow the loop still checks the remaining characters, so "99999999999x" is reported
    // as a format error rather than a range error.
    if (!overflow) {
      value = value * 10 + (s[pos].unicode() - '0');
      // The limit is one above the int maximum so that "-2147483648" gets through; the positive
      // value is caught by the range test after the loop.
      if (value > 2147483648LL) overflow = true;
    }
  }
  if (negative) value = -value;
  if (overflow || value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) {
    throw NumberFormatError("Value was either too large or too small for an Int32.");
  }
  return static_cast<int>(value);
}

float ParseFloat(const QString& text, const QLocale& locale) {
  QString s = Trimmed(text);
  qsizetype pos = 0;
  bool negative = TakeSign(s, pos, locale);
  QString rest = s.mid(pos);
  const float sign = negative ? -1.0f : 1.0f;
  if (rest == QStringLiteral("∞") || rest.compare(QStringLiteral("Infinity"), Qt::CaseInsensitive) == 0) {
    return sign * std::numeric_limits<float>::infinity();
  }
  if (rest.compare(QStringLiteral("NaN"), Qt::CaseInsensitive) == 0) return std::numeric_limits<float>::quiet_NaN();

  const QString point = locale.decimalPoint();
  QString group = locale.groupSeparator();
  // Where the group separator is a no-break space, a plain space is taken for it too.
  const bool spaceGroups = group == QString(QChar(0x00A0)) || group == QString(QChar(0x202F));

  std::string intDigits;
  std::string fracDigits;
  std::string expDigits;
  bool expNegative = false;
  // Returns the length of the group separator at p, or 0 if there is none. p must be inside the
  // string.
  auto isGroupAt = [&](qsizetype p) {
    if (!group.isEmpty() && s.mid(p, group.size()) == group) return group.size();
    if (spaceGroups && s[p] == QLatin1Char(' ')) return qsizetype(1);
    return qsizetype(0);
  };

  while (pos < s.size()) {
    if (IsDigit(s[pos])) {
      intDigits += static_cast<char>(s[pos].unicode());
      ++pos;
    } else if (qsizetype g = intDigits.empty() ? 0 : isGroupAt(pos); g > 0 && s.mid(pos, point.size()) != point) {
      pos += g;
    } else {
      break;
    }
  }
  if (pos < s.size() && !point.isEmpty() && s.mid(pos, point.size()) == point) {
    pos += point.size();
    while (pos < s.size() && IsDigit(s[pos])) {
      fracDigits += static_cast<char>(s[pos].unicode());
      ++pos;
    }
  }
  // One side of the point may be empty, so "5." and ".5" both parse, but a lone point does not.
  if (intDigits.empty() && fracDigits.empty()) ThrowFormat(text);
  if (pos < s.size() && (s[pos] == QLatin1Char('e') || s[pos] == QLatin1Char('E'))) {
    ++pos;
    expNegative = TakeSign(s, pos, locale);
    while (pos < s.size() && IsDigit(s[pos])) {
      expDigits += static_cast<char>(s[pos].unicode());
      ++pos;
    }
    if (expDigits.empty()) ThrowFormat(text);
  }
  if (pos != s.size()) ThrowFormat(text);

  // Everything parsed: evaluate in the C form, rounding once, to float.
  std::string plain = (intDigits.empty() ? std::string("0") : intDigits);
  if (!fracDigits.empty()) plain += "." + fracDigits;
  if (!expDigits.empty()) plain += std::string("e") + (expNegative ? "-" : "") + expDigits;

  float value = 0.0f;
  auto res = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // In this case from_chars leaves value unchanged, so it cannot tell too large from too small.
  if (res.ec == std::errc::result_out_of_range) {
    // Beyond the float range one way or the other: decide by the decimal magnitude.
    std::string all = intDigits + fracDigits;
    std::size_t firstNonZero = all.find_first_not_of('0');
    if (firstNonZero == std::string::npos) return sign * 0.0f;
    // Position of the first non-zero digit relative to the point: 1 for "1e39", -2 for "0.001".
    // Adding the exponent gives 40 for "1e39", which is positive and therefore infinity.
    long long magnitude = static_cast<long long>(intDigits.size()) - static_cast<long long>(firstNonZero);
    long long exponent = 0;
    for (char c : expDigits) {
      exponent = exponent * 10 + (c - '0');
      // Stops early so that a very long exponent cannot overflow the long long.
      if (exponent > 1000000000LL) break;
    }
    if (expNegative) exponent = -exponent;
    if (magnitude + exponent > 0) return sign * std::numeric_limits<float>::infinity();
    double tiny = 0.0;
    // A double reaches much smaller values, and the cast then rounds to the nearest float,
    // possibly a subnormal or zero. What even a double cannot hold becomes a signed zero.
    if (std::from_chars(plain.data(), plain.data() + plain.size(), tiny).ec == std::errc()) {
      return sign * static_cast<float>(tiny);
    }
    return sign * 0.0f;
  }
  if (res.ec != std::errc() || res.ptr != plain.data() + plain.size()) ThrowFormat(text);
  // Multiplying by the sign keeps negative zero: "-0" gives -0.0f.
  return sign * value;
}

}  // namespace zelvo::shell
