#include "game_window/WindowHelper.h"

namespace zelvo {

WindowSize WindowHelper::GetWindowSize(HWND) { return {1920, 1080}; }
RECT WindowHelper::GetWindowRect(HWND) { return RECT{0, 0, 1920, 1080}; }
bool WindowHelper::SetCursorPos(int, int) { return false; }

}  // namespace zelvo
