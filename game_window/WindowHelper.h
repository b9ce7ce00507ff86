#pragma once
// Window geometry with fixed fall-backs, and the system cursor.

#include "platform/win32.h"

namespace zelvo {

struct WindowSize {
  int Width = 0;
  int Height = 0;
};

class WindowHelper {
 public:
  WindowHelper() = delete;

  // Client width and height; 1920 x 1080 when the client rectangle cannot be had.
  static WindowSize GetWindowSize(HWND window);

  // Screen rectangle of the window, frame included; (0, 0, 1920, 1080) when it cannot be
  // had.
  static RECT GetWindowRect(HWND window);

  // Moves the system cursor to a point in screen coordinates.
  static bool SetCursorPos(int x, int y);
};

}  // namespace zelvo
