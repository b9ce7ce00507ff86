#pragma once
// Keys and mouse buttons posted to the game window as window messages, camera turns as
// relative mouse moves injected as system input. Before an operation the game window is
// brought to the front if another window is in front, and the user's cursor is put back
// afterwards. Safe for concurrent callers.
//
// Coordinates are client pixels of the game window; a negative x means the centre of the
// client area as measured when the controller was made.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace zelvo {

class KeyboardMouseController {
 public:
  // lParam of WM_KEYDOWN and WM_CHAR, and of WM_KEYUP: repeat count 1, scan code 0x1E.
  static constexpr LPARAM kKeyDownLParam = 0x001E0001;
  static constexpr LPARAM kKeyUpLParam = static_cast<LPARAM>(static_cast<std::int32_t>(0xC01E0001u));

  KeyboardMouseController(HWND window, int width, int height);
  ~KeyboardMouseController();
  KeyboardMouseController(const KeyboardMouseController&) = delete;
  KeyboardMouseController& operator=(const KeyboardMouseController&) = delete;

  const HWND WindowHandle;
  // Client size when the controller was made; only the centre rule uses it.
  const int Width;
  const int Height;
  // True for a new controller: operations then skip the focus switch.
  std::atomic<bool> BackgroundMode{true};

  // Virtual-key code of a key name: the table (names upper-cased), else the keyboard
  // layout's key for a one-character name, else 0.
  static int GetKeyByStr(const std::string& name);

  // A tap (seconds <= 0.1: down, char, up, then the pause) or a hold (down, the pause, up).
  void SendKey(const std::string& name, double seconds);
  // Focuses the game, presses the key and leaves it down.
  void SendKeyDown(const std::string& name);
  void DoSendKeyUp(const std::string& name);

  // Buttons: "left", "middle"; any other name is the right button.
  void Click(int x, int y, double delaySeconds = 0.02, const std::string& button = "left");
  // "left" or the right button (any other name, "middle" included).
  void MouseDown(int x, int y, const std::string& button);
  void MouseUp(int x, int y, const std::string& button);

  // One relative mouse move as system input, to whichever window is in front.
  void SendMouseMove(int dx, int dy);

  // The system calls themselves. (On Windows the first name is the system's macro for
  // its wide entry; this member takes its name consistently everywhere.)
  BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  BOOL SetForegroundWindow(HWND window);

  // Releases every key and mouse button that this controller still holds down; what fails
  // to post stays held for the next call.
  void ReleaseAll();
  // Virtual-key codes held down now, in the order they were pressed.
  std::vector<int> HeldKeys() const;
  // Buttons held down now: VK_LBUTTON, VK_RBUTTON (VK_MBUTTON if posted directly).
  std::vector<int> HeldButtons() const;

  // Releases whatever is still held; the controller stays usable.
  void Dispose();

 private:
  struct HeldButton {
    int Button;
    LPARAM Position;
  };

  void Operate(const std::function<void()>& action, bool blockInput);
  LPARAM MakeMousePosition(int x, int y);
  void MoveCursorToClient(int x, int y);
  void DoSendKey(int vk, double seconds);
  void DoSendKeyDown(int vk);
  void DoClick(int x, int y, double delaySeconds, const std::string& button);
  void DoMouseDown(int x, int y, const std::string& button);
  void DoMouseUp(int x, int y, const std::string& button);
  // Posts to the game window.
  void Post(UINT message, WPARAM wParam, LPARAM lParam);
  // Remembers the keys and buttons that a message to the game window presses or releases;
  // a release counts only once posted.
  void Track(UINT message, WPARAM wParam, LPARAM lParam, bool posted);

  // Serialises focus switches (and the operations they wrap) between threads.
  std::mutex focusMutex_;
  mutable std::mutex heldMutex_;
  std::vector<int> heldKeys_;
  std::vector<HeldButton> heldButtons_;
};

}  // namespace zelvo
