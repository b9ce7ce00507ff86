/*
 * Turns system, C runtime and standard library error codes into trimmed message text. An error
 * code is routed by its category to the matching lookup, and on Windows both lookups read wide
 * text and convert it to UTF-8. There, a code without a usable text becomes "error " and its
 * number.
 */
#include "platform/error_text.h"

#include <cstring>

#ifdef _WIN32
#include "platform/win32.h"
#endif

namespace zelvo {
namespace {

#ifdef _WIN32
std::string Utf8(const wchar_t* text, int length) {
  if (length <= 0) return {};
  // The first call only measures. The length is passed explicitly, so no terminator is counted or
  // written.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}
#endif

}  // namespace

std::string TrimmedMessage(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return std::string(text);
}

std::string SystemErrorText(unsigned long code) {
#ifdef _WIN32
  wchar_t* buffer = nullptr;
  // The system allocates the buffer and stores its address through the cast pointer, so it must be
  // released with LocalFree. Inserts are ignored because no arguments are supplied for
  // placeholders.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 && buffer != nullptr ? Utf8(buffer, static_cast<int>(length)) : std::string();
  if (buffer != nullptr) LocalFree(buffer);
  text = TrimmedMessage(text);
  return text.empty() ? "error " + std::to_string(code) : text;
#else
  return TrimmedMessage(std::system_category().message(static_cast<int>(code)));
#endif
}

std::string ErrnoText(int error) {
#ifdef _WIN32
  wchar_t buffer[256] = {};
  if (_wcserror_s(buffer, 256, error) != 0) return "error " + std::to_string(error);
  return TrimmedMessage(Utf8(buffer, static_cast<int>(wcslen(buffer))));
#else
  return TrimmedMessage(std::generic_category().message(error));
#endif
}

std::string ErrorCodeText(const std::error_code& error) {
  if (error.category() == std::system_category()) return SystemErrorText(static_cast<unsigned long>(error.value()));
  if (error.category() == std::generic_category()) return ErrnoText(error.value());
  return error.message();
}

}  // namespace zelvo
