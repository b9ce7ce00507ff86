#include "game_window/ScreenCapture.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace zelvo {
namespace {

std::atomic<bool> g_dpiAwarenessRequested{false};

// Larger images than this are not captured (a window rectangle gone wild).
constexpr std::uint64_t kMaxFrameBytes = 1ull << 30;

}  // namespace

void ScreenCapture::EnableDpiAwareness() {
  // A second SetProcessDPIAware would be harmless; exchange keeps it to one anyway.
  if (!g_dpiAwarenessRequested.exchange(true)) ::SetProcessDPIAware();
}

std::optional<Frame> ScreenCapture::CaptureWindow(HWND window) {
  if (window == nullptr) return std::nullopt;
  EnableDpiAwareness();

  RECT windowRect{};
  RECT clientRect{};
  if (!::GetWindowRect(window, &windowRect) || !::GetClientRect(window, &clientRect)) return std::nullopt;
  // 64-bit arithmetic: the rectangles are the system's word, not ours.
  const std::int64_t ww = static_cast<std::int64_t>(windowRect.right) - windowRect.left;
  const std::int64_t wh = static_cast<std::int64_t>(windowRect.bottom) - windowRect.top;
  const std::int64_t cw = static_cast<std::int64_t>(clientRect.right) - clientRect.left;
  const std::int64_t ch = static_cast<std::int64_t>(clientRect.bottom) - clientRect.top;
  if (cw <= 0 || ch <= 0) return std::nullopt;

  // The client area lies at (border, top) in the window image: equal side frames, a bottom
  // frame as wide as a side frame, the rest of the height being the title bar.
  const std::int64_t border = (ww - cw) / 2;
  const std::int64_t top = wh - ch - border;
  // Rectangles taken while the window changed may not fit together; never crop outside
  // the window image.
  if (border < 0 || top < 0 || border + cw > ww || top + ch > wh || ww > INT32_MAX || wh > INT32_MAX) {
    return std::nullopt;
  }

  HDC windowDc = ::GetWindowDC(window);
  HDC memoryDc = ::CreateCompatibleDC(windowDc);
  HBITMAP bitmap = ::CreateCompatibleBitmap(windowDc, static_cast<int>(ww), static_cast<int>(wh));
  HGDIOBJ previous = ::SelectObject(memoryDc, bitmap);
  ::PrintWindow(window, memoryDc, PW_RENDERFULLCONTENT);
  ::SelectObject(memoryDc, previous);
  ::DeleteDC(memoryDc);
  ::ReleaseDC(window, windowDc);

  std::optional<Frame> full = ConvertHBitmapToFrame(bitmap, static_cast<int>(ww), static_cast<int>(wh));
  ::DeleteObject(bitmap);
  if (!full) return std::nullopt;

  try {
    Frame frame(static_cast<int>(cw), static_cast<int>(ch));
    const std::size_t rowBytes = static_cast<std::size_t>(cw) * 4;
    for (int y = 0; y < frame.Height; ++y) {
      std::memcpy(frame.Row(y), full->At(static_cast<int>(border), static_cast<int>(top) + y), rowBytes);
    }
    return frame;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<Frame> ScreenCapture::ConvertHBitmapToFrame(HBITMAP bitmap, int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 > kMaxFrameBytes) return std::nullopt;
  std::optional<Frame> frame;
  try {
    frame.emplace(width, height);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;

  HDC screenDc = ::GetDC(nullptr);
  ::GetDIBits(screenDc, bitmap, 0, static_cast<UINT>(height), frame->Pixels.data(), &info, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screenDc);
  return frame;
}

}  // namespace zelvo
