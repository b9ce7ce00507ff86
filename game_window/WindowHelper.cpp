/*
 * Thin wrappers over Win32 window and cursor calls; when a rectangle query fails, such as for a
 * destroyed window, callers get 1920 by 1080 instead of an error.
 */
#include "game_window/WindowHelper.h"

namespace zelvo {

WindowSize WindowHelper::GetWindowSize(HWND window) {
  RECT rect{};
  if (!::GetClientRect(window, &rect)) return WindowSize{1920, 1080};
  return WindowSize{static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top)};
}

RECT WindowHelper::GetWindowRect(HWND window) {
  RECT rect{};
  if (!::GetWindowRect(window, &rect)) return RECT{0, 0, 1920, 1080};
  return rect;
}

bool WindowHelper::SetCursorPos(int x, int y) { return ::SetCursorPos(x, y) != FALSE; }

}  // namespace zelvo
