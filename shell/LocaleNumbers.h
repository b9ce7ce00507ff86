#pragma once
// Numbers of the settings editor in the user's regional format. The file keeps the
// locale-independent JSON form; the text boxes show and read the user's own.

#include <QLocale>
#include <QString>
#include <stdexcept>

namespace zelvo::shell {

// A text that does not parse as the number asked for; what() is the message for the user.
class NumberFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decimal digits, with the locale's minus sign when negative; no group separators.
QString FormatInt(int value, const QLocale& locale = QLocale());

// The shortest decimal text that reads back to the same 32-bit value, with the locale's
// decimal separator, minus sign and exponent symbol (0.5 is "0,5" where the separator is a
// comma; 30000 is "30000").
QString FormatFloat(float value, const QLocale& locale = QLocale());

// A 32-bit signed integer: white space before and after, an optional leading sign, decimal
// digits only (no group separators, no decimal point, no exponent). Throws NumberFormatError.
int ParseInt(const QString& text, const QLocale& locale = QLocale());

// A 32-bit float: white space before and after, an optional leading sign, the locale's
// decimal separator and group separators, an exponent. A magnitude beyond the float range
// gives an infinite value; the infinity and not-a-number symbols are accepted. Throws
// NumberFormatError.
float ParseFloat(const QString& text, const QLocale& locale = QLocale());

}  // namespace zelvo::shell
