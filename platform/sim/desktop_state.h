#pragma once
// The simulated desktop's state, shared by the desktop's own API (desktop.cpp) and its
// user32 / gdi32 functions (user32.cpp, gdi32.cpp). Everything is guarded by one mutex;
// hook procedures and BeforeNextCall actions run outside it.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/desktop.h"

namespace zelvo::sim::detail {

// A minimised window's rectangle, as the system reports it.
inline constexpr int kMinimizedX = -32000;
inline constexpr int kMinimizedY = -32000;
inline constexpr int kMinimizedWidth = 160;
inline constexpr int kMinimizedHeight = 28;

struct WindowState {
  HWND Handle = nullptr;
  std::string Title;
  int X = 0;
  int Y = 0;
  int ClientWidth = 0;
  int ClientHeight = 0;
  int FrameLeft = 0;
  int FrameTop = 0;
  int FrameRight = 0;
  int FrameBottom = 0;
  Color FrameColor;
  Color TitleColor;
  int TitleHeight = 0;
  bool Minimized = false;
  std::vector<std::uint8_t> Client;  // ClientHeight rows of ClientWidth * 4 bytes
  std::vector<PostedMessage> Messages;
  std::set<int> Keys;
  std::set<int> Buttons;

  int WindowWidth() const { return FrameLeft + ClientWidth + FrameRight; }
  int WindowHeight() const { return FrameTop + ClientHeight + FrameBottom; }
};

struct BitmapState {
  int Width = 0;
  int Height = 0;
  int BitsPixel = 32;  // 32 or 1 (monochrome)
  std::vector<std::uint8_t> Pixels;  // BGRA, rows top-down, also for monochrome bitmaps
  HDC SelectedInto = nullptr;
  bool Stock = false;
};

enum class DcKind { Screen, Window, Client, Memory };

struct DcState {
  DcKind Kind = DcKind::Screen;
  HWND Window = nullptr;  // for Window and Client
  HBITMAP Selected = nullptr;  // for Memory
};

struct HookState {
  HHOOK Handle = nullptr;
  HOOKPROC Proc = nullptr;
};

inline constexpr std::size_t kUserCallCount = static_cast<std::size_t>(UserCall::SetWindowsHookEx) + 1;

struct Desktop {
  std::mutex Mutex;
  std::map<HWND, WindowState> Windows;
  std::vector<HWND> WindowOrder;
  std::map<HDC, DcState> Dcs;
  std::map<HBITMAP, BitmapState> Bitmaps;
  std::vector<HookState> Hooks;  // in the order installed
  std::vector<MouseMove> Moves;
  std::vector<std::string> Log;
  std::array<bool, kUserCallCount> Faults{};
  std::array<std::vector<std::function<void()>>, kUserCallCount> Pending;

  int ScreenWidth = 1920;
  int ScreenHeight = 1080;
  POINT Cursor{960, 540};
  HWND ForegroundWindow = nullptr;
  bool Blocked = false;
  std::thread::id BlockingThread;
  bool DpiAware = false;
  int DpiAwareCalls = 0;

  std::uintptr_t NextWindow = 0x00050010;
  std::uintptr_t NextDc = 0x01010000;
  std::uintptr_t NextBitmap = 0x05050000;
  std::uintptr_t NextHook = 0x00090001;
  HBITMAP StockBitmap = nullptr;
};

Desktop& D();

// Runs the actions queued by BeforeNextCall for this call (call it before taking the lock).
void RunPending(UserCall call);
bool FaultOnLocked(const Desktop& d, UserCall call);

WindowState* FindWindowLocked(Desktop& d, HWND window);
std::string WindowNameLocked(const Desktop& d, HWND window);
void LogLocked(Desktop& d, std::string line);

// Appends a message to the window's log and updates the keys and buttons down in it.
void DeliverLocked(WindowState& w, UINT message, WPARAM wParam, LPARAM lParam);
// The whole window image (frame, title bar, client), or the client alone.
std::vector<std::uint8_t> RenderLocked(const WindowState& w, bool clientOnly, int& width, int& height);

// Feeds a key event to the hooks (outside the lock) and, unless swallowed, to the
// foreground window. `injected` marks events from SendInput.
bool FeedKey(int vk, bool down, bool system, bool injected);
// CallNextHookEx: the next hook of the chain being called on this thread; 0 past its end.
LRESULT CallNextHook(int code, WPARAM wParam, LPARAM lParam);

std::string Hex(std::uint64_t value);
// A message's name for the call log (WM_KEYDOWN, ...), else its hex value.
std::string MessageName(UINT message);

}  // namespace zelvo::sim::detail
