#pragma once
// Capture of a window's client area into a frame (B, G, R, A bytes, rows top-down).

#include <optional>

#include "platform/frame.h"
#include "platform/win32.h"

namespace zelvo {

class ScreenCapture {
 public:
  ScreenCapture() = delete;

  // The client area of the window as a new frame of exactly the client size; none for a
  // null, destroyed or minimised window, a failed rectangle query, or rectangles that do
  // not fit together.
  static std::optional<Frame> CaptureWindow(HWND window);

  // Asks the system for DPI awareness the first time it is called in the process.
  static void EnableDpiAwareness();

  // Copies a device-dependent bitmap of the given size into a new frame of that size,
  // rows top-down; none when the size is not positive or cannot be allocated.
  static std::optional<Frame> ConvertHBitmapToFrame(HBITMAP bitmap, int width, int height);
};

}  // namespace zelvo
