#include "platform/error_text.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zelvo {
namespace {

#ifdef _WIN32
std::string Utf8(const wchar_t* text, int length) {
  if (length <= 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}
#endif

// Without the trailing line break (and the spaces) that system texts end with.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

std::string SystemErrorText(unsigned long code) {
#ifdef _WIN32
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 && buffer != nullptr ? Utf8(buffer, static_cast<int>(length)) : std::string();
  if (buffer != nullptr) LocalFree(buffer);
  text = Trimmed(std::move(text));
  return text.empty() ? "error " + std::to_string(code) : text;
#else
  return Trimmed(std::system_category().message(static_cast<int>(code)));
#endif
}

std::string ErrnoText(int error) {
#ifdef _WIN32
  wchar_t buffer[256] = {};
  if (_wcserror_s(buffer, 256, error) != 0) return "error " + std::to_string(error);
  return Trimmed(Utf8(buffer, static_cast<int>(wcslen(buffer))));
#else
  return Trimmed(std::generic_category().message(error));
#endif
}

std::string ErrorCodeText(const std::error_code& error) {
  if (error.category() == std::system_category()) return SystemErrorText(static_cast<unsigned long>(error.value()));
  if (error.category() == std::generic_category()) return ErrnoText(error.value());
  return error.message();
}

}  // namespace zelvo
