#pragma once
// The simulated desktop's windows and input: top-level windows with a screen rectangle, a
// client rectangle and a client pixel buffer (BGRA); device contexts and bitmaps; a message
// log per window with the keys and mouse buttons held down in it; the cursor; the
// foreground window; the input-blocking state; relative mouse input; low-level keyboard
// hooks fed by injected keys. The user32 and gdi32 functions of platform/sim/win32_user.h
// act on this model. Tests and the simulated game drive it through the functions below.
// Everything here is thread-safe.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/frame.h"
#include "platform/win32.h"

namespace zelvo::sim {

// A BGRA colour.
struct Color {
  std::uint8_t B = 0;
  std::uint8_t G = 0;
  std::uint8_t R = 0;
  std::uint8_t A = 255;
};

// A new top-level window. The window rectangle is the client area grown by the four frame
// widths; FrameTop includes the title bar.
struct WindowOptions {
  std::string Title;
  int X = 0;  // screen position of the window rectangle's top-left corner
  int Y = 0;
  int ClientWidth = 1920;
  int ClientHeight = 1080;
  int FrameLeft = 0;
  int FrameTop = 0;
  int FrameRight = 0;
  int FrameBottom = 0;
  Color FrameColor{40, 40, 40, 255};
  Color TitleColor{200, 120, 30, 255};  // the title-bar rows of the frame's top
  int TitleHeight = 0;                  // rows of FrameTop drawn in TitleColor, from the top
  Color ClientColor{0, 0, 0, 255};
  bool Foreground = true;  // becomes the foreground window

  // A window without frame or title bar: window rectangle = client rectangle on screen.
  static WindowOptions Borderless(int clientWidth, int clientHeight);
  // An 8-pixel frame on every side and a 31-pixel title bar above the client area.
  static WindowOptions Framed(int clientWidth, int clientHeight);
};

HWND NewWindow(const WindowOptions& options);
// The window disappears: its handle becomes invalid for every call from now on.
void RemoveWindow(HWND window);
bool WindowExists(HWND window);
// Minimised: the client area is empty, the window rectangle lies off screen.
void MinimizeWindow(HWND window, bool minimized = true);
// Moves the window rectangle's top-left corner.
void MoveWindowTo(HWND window, int x, int y);
// Changes the client size (the frame widths stay); the client pixels keep their overlap.
void ResizeClient(HWND window, int clientWidth, int clientHeight);
std::vector<HWND> Windows();

// Client pixels.
void PaintClient(HWND window, const Frame& frame, int x = 0, int y = 0);  // clipped
void FillClient(HWND window, Color color);
void FillClientRect(HWND window, const RECT& rect, Color color);  // client coordinates
std::optional<Frame> ClientPixels(HWND window);
// The whole window image that PrintWindow renders: frame, title bar, client pixels.
std::optional<Frame> WindowImage(HWND window);

// One message posted to a window.
struct PostedMessage {
  HWND Window = nullptr;
  UINT Message = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  std::thread::id Thread;
  Clock::time_point Time;
};
// Messages that reached the window (posted, or keys delivered to it as the foreground
// window), oldest first.
std::vector<PostedMessage> Messages(HWND window);
// The messages from index `from` of that list on (a reader that keeps its place).
std::vector<PostedMessage> MessagesFrom(HWND window, std::size_t from);
void ClearMessages(HWND window);
// Keys and mouse buttons down in the window now, from the key and button messages it got.
// Keys by virtual-key code; buttons as VK_LBUTTON, VK_RBUTTON, VK_MBUTTON.
std::set<int> KeysDown(HWND window);
std::set<int> ButtonsDown(HWND window);

// Screen, cursor, foreground window, input blocking.
void SetScreenSize(int width, int height);  // 1920 x 1080 after Reset
POINT CursorPos();
// The user moves the mouse: false (and nothing moves) while input is blocked.
bool MoveUserCursor(int x, int y);
HWND Foreground();
// Another application comes to the front (null: no foreground window).
void SetForeground(HWND window);
bool InputBlocked();
// Lifetime count of SetProcessDPIAware calls in this process (not cleared by Reset).
int SetProcessDpiAwareCalls();

// Relative mouse moves inserted by SendInput, with the window in front at the time.
struct MouseMove {
  HWND Target = nullptr;
  LONG Dx = 0;
  LONG Dy = 0;
  std::thread::id Thread;
  Clock::time_point Time;
};
std::vector<MouseMove> MouseMoves();
// The moves from index `from` of that list on.
std::vector<MouseMove> MouseMovesFrom(std::size_t from);
void ClearMouseMoves();

// A key pressed or released on the keyboard: the low-level keyboard hooks see it first
// (called on this thread, newest hook first); unless a hook swallows it, it reaches the
// foreground window as WM_KEYDOWN / WM_KEYUP (WM_SYSKEYDOWN / WM_SYSKEYUP with system =
// true). Returns whether it passed the hooks. Dropped (false) while input is blocked.
bool InjectKey(int vk, bool down, bool system = false);
std::size_t HookCount();

// Live resources, so tests can check that nothing leaks: window and screen device contexts
// taken and not released, memory device contexts not deleted, bitmaps not deleted.
std::size_t LiveDeviceContexts();
std::size_t LiveBitmaps();

// The input and focus calls made on the desktop, in order, as text, e.g.
// "BlockInput 1", "GetCursorPos 960 540" (the position answered), "SetForegroundWindow game",
// "SetCursorPos 110 220", "PostMessageA game WM_KEYDOWN 0x57 0x1e0001" (PostMessageW for the
// wide entry), "SendInput move 5 -3".
// Windows are named by their title. Note() adds a line of the caller's own (for example a
// pause).
std::vector<std::string> CallLog();
void ClearCallLog();
void Note(const std::string& line);

// Calls that can be switched into failing.
enum class UserCall {
  GetWindowRect,
  GetClientRect,
  ClientToScreen,
  GetDC,
  GetWindowDC,
  CreateCompatibleDC,
  CreateCompatibleBitmap,
  SelectObject,
  PrintWindow,
  GetDIBits,
  PostMessage,
  SendInput,
  SetForegroundWindow,
  SetCursorPos,
  GetCursorPos,
  BlockInput,
  SetWindowsHookEx,
};
// While on, the call fails as the system reports failure (FALSE, null or 0).
void SetFault(UserCall call, bool on);
// Runs `action` once, just before the next such call is answered (on the caller's
// thread, outside the desktop's lock): for example resize or remove a window in the middle
// of a capture.
void BeforeNextCall(UserCall call, std::function<void()> action);

// Tests: removes every window, device context, bitmap and hook, clears the logs, faults and
// blocking, puts the cursor at the screen's centre and the screen back to 1920 x 1080.
void ResetDesktop();

}  // namespace zelvo::sim
