#include "game_window/ScreenCapture.h"

namespace zelvo {

std::optional<Frame> ScreenCapture::CaptureWindow(HWND) { return std::nullopt; }
void ScreenCapture::EnableDpiAwareness() {}
std::optional<Frame> ScreenCapture::ConvertHBitmapToFrame(HBITMAP, int, int) { return std::nullopt; }

}  // namespace zelvo
