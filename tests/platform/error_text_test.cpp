#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/error_text.h"
#include "platform/win32.h"

namespace zelvo {
namespace {

// Whole UTF-8 sequences, no line break or carriage return anywhere.
bool CleanUtf8Line(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    if (extra == 9 || c == '\r' || c == '\n' || i + extra >= text.size() + (extra == 0 ? 1 : 0)) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// On Windows the texts come from the system's wide entries in UTF-8 (a Chinese system's own
// texts included), with the trailing CR LF taken off.
TEST(ErrorText, SystemAndRuntimeTextsAreWholeUtf8LinesWithoutTheLineBreak) {
#ifdef _WIN32
  const unsigned long codes[] = {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_PARTIAL_COPY, ERROR_INVALID_HANDLE};
#else
  const unsigned long codes[] = {EACCES, ENOENT, EIO, EBADF};
#endif
  for (unsigned long code : codes) {
    const std::string text = SystemErrorText(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_TRUE(CleanUtf8Line(text)) << code << ": " << text;
    EXPECT_NE(text.back(), ' ') << code;
    EXPECT_EQ(ErrorCodeText(std::error_code(static_cast<int>(code), std::system_category())), text);
  }
  for (int error : {EACCES, ENOENT, ENOSPC, EEXIST}) {
    const std::string text = ErrnoText(error);
    EXPECT_FALSE(text.empty()) << error;
    EXPECT_TRUE(CleanUtf8Line(text)) << error << ": " << text;
    EXPECT_EQ(ErrorCodeText(std::make_error_code(static_cast<std::errc>(error))), text);
  }
}

}  // namespace
}  // namespace zelvo
