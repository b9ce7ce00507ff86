#pragma once
// A framed top-level window of the test's own process on a thread of its own (with its message
// loop): another window to put in front of the game, and a window whose client area a test
// can capture (Wine renders only windows of the calling process).

#include <windows.h>

#include <thread>

namespace zelvo::standin {

class OwnWindow {
 public:
  // Client area: the left half red, the right half blue, a green 20 x 10 block at (30, 40).
  // Framed: a title bar and borders; otherwise a borderless popup.
  OwnWindow(int clientWidth, int clientHeight, int x = 400, int y = 300, bool framed = true);
  ~OwnWindow();
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;

  HWND Window() const { return window_; }

 private:
  void Run(int clientWidth, int clientHeight, int x, int y, bool framed);

  HWND window_ = nullptr;
  HANDLE ready_ = nullptr;
  std::thread thread_;
};

}  // namespace zelvo::standin
