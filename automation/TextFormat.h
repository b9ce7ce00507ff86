#pragma once
// Locale-independent number texts for log lines.

#include <string>

namespace zelvo::automation_detail {

// Fixed-point with `decimals` digits after the point ("1200", "12.5").
std::string FormatFixed(double value, int decimals);
// The shortest text that reads back as the same float ("300", "0.1").
std::string FormatShortest(float value);
// The message of the exception being handled (call inside a catch block).
std::string CurrentExceptionMessage();

}  // namespace zelvo::automation_detail
