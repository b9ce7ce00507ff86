#pragma once
// System error texts in UTF-8 for log lines and dialogs. On Windows the C runtime's and the
// standard library's texts come in the ANSI code page (GBK on a Chinese system), so the
// texts are taken from the system's wide entries there, without their trailing line break.

#include <string>
#include <string_view>
#include <system_error>

namespace zelvo {

// Text of a system error code (GetLastError on Windows, an errno value elsewhere).
std::string SystemErrorText(unsigned long code);
// Text of a C runtime errno value.
std::string ErrnoText(int error);
// Text of an error code of the system or generic category (others: their own message).
std::string ErrorCodeText(const std::error_code& error);
// A message without the trailing line break (and spaces) that system and library texts end with.
std::string TrimmedMessage(std::string_view text);

}  // namespace zelvo
