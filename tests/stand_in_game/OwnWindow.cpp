/*
 * Runs a window painted in fixed colours on its own thread, because Windows delivers a window's
 * messages to the thread that created it. The constructor starts Run and waits until it signals
 * that creation has succeeded or failed. The destructor posts WM_CLOSE, which leads through
 * WM_DESTROY to the quit message that ends Run's loop, and then joins the thread.
 */
#include "tests/stand_in_game/OwnWindow.h"

#include <stdexcept>

namespace zelvo::standin {
namespace {

void Paint(HWND window, HDC dc) {
  RECT client;
  GetClientRect(window, &client);
  RECT left = client;
  left.right = client.right / 2;
  RECT right = client;
  right.left = client.right / 2;
  RECT block{30, 40, 50, 50};
  HBRUSH red = CreateSolidBrush(RGB(220, 30, 30));
  HBRUSH blue = CreateSolidBrush(RGB(30, 30, 220));
  HBRUSH green = CreateSolidBrush(RGB(30, 200, 30));
  FillRect(dc, &left, red);
  FillRect(dc, &right, blue);
  // Drawn last, over the red half. Right and bottom edges are exclusive: 50 - 30 gives 20 wide, 50
  // - 40 gives 10 high.
  FillRect(dc, &block, green);
  DeleteObject(red);
  DeleteObject(blue);
  DeleteObject(green);
}

LRESULT CALLBACK OwnWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    Paint(window, dc);
    EndPaint(window, &paint);
    return 0;
  }
  if (message == WM_PRINTCLIENT) {  // PrintWindow asks for the client area this way
    Paint(window, reinterpret_cast<HDC>(wParam));
    return 0;
  }
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

OwnWindow::OwnWindow(int clientWidth, int clientHeight, int x, int y, bool framed) {
  ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this, clientWidth, clientHeight, x, y, framed] { Run(clientWidth, clientHeight, x, y, framed); });
  WaitForSingleObject(ready_, 10000);
  if (window_ == nullptr) {
    // A throwing constructor gets no destructor call, so the thread is joined and the event closed
    // here.
    thread_.join();
    CloseHandle(ready_);
    throw std::runtime_error("own window: not created");
  }
}

OwnWindow::~OwnWindow() {
  // Posted, because only the creating thread may destroy a window.
  if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
  if (thread_.joinable()) thread_.join();
  CloseHandle(ready_);
}

void OwnWindow::Run(int clientWidth, int clientHeight, int x, int y, bool framed) {
  // A class name can be registered once per process, so later windows reuse the result.
  static const bool registered = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = OwnWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windowClass.lpszClassName = L"ZelvoTestWindow";
    return RegisterClassW(&windowClass) != 0;
  }();
  if (registered) {
    const DWORD style = framed ? WS_OVERLAPPEDWINDOW : WS_POPUP;
    RECT rect{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&rect, style, FALSE, 0);
    window_ = CreateWindowExW(0, L"ZelvoTestWindow", L"Zelvo test window", style, x, y, rect.right - rect.left,
                              rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  if (window_ != nullptr) {
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
  }
  // Signalled on failure too, or the constructor would wait out its timeout.
  SetEvent(ready_);
  if (window_ == nullptr) return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace zelvo::standin
